#include "widgets/state/StateStack.h"

void StateStack::showState(QWidget *state, QWidget *otherwise)
{
    if (m_state) {
        removeWidget(m_state);
        m_state->deleteLater();
    }
    m_state = state;
    if (state) {
        addWidget(state);
        setCurrentWidget(state);
    } else if (otherwise) {
        setCurrentWidget(otherwise);
    }
}
