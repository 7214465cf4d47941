#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QStackedWidget>

// A screen's pages plus one state page (loading, empty, error…) that is made
// anew for each state: showing a state drops the one shown before.
class StateStack : public QStackedWidget {
    Q_OBJECT
public:
    explicit StateStack(QWidget *parent = nullptr) : QStackedWidget(parent) {}

    // Shows `state` (the stack takes it), or with none shows `otherwise`
    // (none: the current page stays). The earlier state page is deleted.
    void showState(QWidget *state, QWidget *otherwise = nullptr);
    // Shows a centred state inside a scroll area at least as tall as the
    // stack, so a short panel never cuts off its button.
    void showScrolledState(QWidget *state);
    QWidget *state() const { return m_state; }

private:
    QPointer<QWidget> m_state;
};
