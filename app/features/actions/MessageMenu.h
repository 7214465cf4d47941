#pragma once

#include "features/actions/MessageActions.h"

#include <QCoro/QCoroTask>
#include <QtWidgets/QFrame>

#include <optional>

class QScrollArea;

// The menu of actions on one message: a row of quick reactions (and "+"),
// then the items. With a pointer position it floats with its corner there,
// kept 8 px inside the window; without one it rises from the window's bottom
// edge as a sheet. A click outside closes it without a choice.
class MessageMenu : public QFrame {
    Q_OBJECT
public:
    MessageMenu(const MessageActions::MenuContent &content, QWidget *parent);

    // Shows the menu for the context's window and answers the chosen code.
    static QCoro::Task<std::optional<QString>> choose(QWidget *context, MessageActions::MenuContent content,
                                                      std::optional<QPoint> at);
    const std::optional<QString> &chosen() const { return m_chosen; }
    // At most this tall: the items scroll beyond it.
    void capHeight(int maxHeight);
    void focusFirstItem();
    void pick(const QString &code);

signals:
    void finished();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *reactionRow(const MessageActions::MenuContent &content);
    std::optional<QString> m_chosen;
    QScrollArea *m_items = nullptr;
};
