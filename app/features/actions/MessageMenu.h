#pragma once

#include "features/actions/MessageActions.h"

#include <QCoro/QCoroTask>
#include <QtWidgets/QFrame>

#include <optional>

class QScrollArea;

// The menu of actions on one message: a row of quick reactions (and "+"),
// then the items, on a rounded panel raised above the window by its shadow.
// With a pointer position the panel floats with its corner there, kept 8 px
// inside the window; without one it rises from the window's bottom edge as a
// sheet. A click outside closes it without a choice.
class MessageMenu : public QFrame {
    Q_OBJECT
public:
    // Room on every side of the panel for its shadow.
    static constexpr int kShadow = 12;

    MessageMenu(const MessageActions::MenuContent &content, QWidget *parent);

    // Shows the menu for the context's window and answers the chosen code.
    static QCoro::Task<std::optional<QString>> choose(QWidget *context, MessageActions::MenuContent content,
                                                      std::optional<QPoint> at);
    const std::optional<QString> &chosen() const { return m_chosen; }
    // The panel without its shadow margin.
    QFrame *panel() const { return m_panel; }
    // The panel this wide; labels too long for it end in "…".
    void setPanelWidth(int width);
    // The panel at most this tall: the items scroll beyond it.
    void capHeight(int maxHeight);
    void focusFirstItem();
    void pick(const QString &code);

signals:
    void finished();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *reactionRow(const MessageActions::MenuContent &content);
    std::optional<QString> m_chosen;
    QFrame *m_panel = nullptr;
    QScrollArea *m_items = nullptr;
    QScrollArea *m_reactions = nullptr;
};
