/*
 * Swaps a stack's single temporary page, wrapping it in a scroll area on request.
 */
#include "widgets/state/StateStack.h"

#include <QtWidgets/QScrollArea>

void StateStack::showState(QWidget *state, QWidget *otherwise)
{
    if (m_state) {
        removeWidget(m_state);
        // Deferred, because the swap may be asked for from inside the old page, such as by a click
        // on its button.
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

void StateStack::showScrolledState(QWidget *state)
{
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    state->setAutoFillBackground(false);
    scroll->setWidget(state);
    showState(scroll);
}
