#pragma once

#include "widgets/popup/PaneScopes.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class Navigator;

// One way to open a screen and one way to open a chat for every screen: in
// the wide home layout a screen opens as a popup over the window and a chat
// in the conversation pane; in the narrow one both are pushed as pages.
namespace PopupRouting {

struct ScreenOptions {
    // Open as a popup also outside the panes when the window is wide enough.
    bool anywhere = false;
    int width = 420;
};

// Opens the screen (taking ownership): a popup when the context lies in a
// pane of the wide layout, or `anywhere` holds and the window is at least
// width + 120 wide; else a page pushed on the context's navigator. Answers
// the popup, or none for a page. Callers learn of the close through the
// screen's destroyed() signal.
QWidget *openScreen(QWidget *context, QWidget *screen, ScreenOptions options = {});

// Closes a screen as its back button does: pops it from its stack; the first
// screen of a popup closes the popup.
bool closeScreen(QWidget *screen);

using PageBuilder = std::function<QWidget *(const QString &chatId, const std::optional<QString> &topicId,
                                            const std::optional<QString> &messageId)>;
using ChatOpener = std::function<void(const QString &chatId, const std::optional<QString> &topicId,
                                      const std::optional<QString> &messageId)>;

// An opener of chats bound to what the context sees now (its popup, its
// panes, its navigator), usable after the context has gone.
ChatOpener chatOpener(QWidget *context, bool replace = false, PageBuilder screen = {});
void openChatFromPopup(QWidget *context, const QString &chatId,
                       const std::optional<QString> &topicId = std::nullopt,
                       const std::optional<QString> &messageId = std::nullopt, bool replace = false,
                       PageBuilder screen = {});

// Closes every popup, newest first.
void closeDesktopPopups();
int openPopupCount();

// The home shell's open-in-pane operation: true when the chat now shows in
// the conversation pane. Emptied only by the owner that set it.
using PaneOpener = std::function<bool(const QString &chatId, const std::optional<QString> &topicId,
                                      const std::optional<QString> &messageId)>;
void setPaneChatOpener(PaneOpener opener, const void *owner);
void clearPaneChatOpener(const void *owner);
bool hasPaneChatOpener();

// The page a chat opens as when nobody gives one (the conversation screen).
void setDefaultChatPage(PageBuilder builder);
QWidget *buildChatPage(const QString &chatId, const std::optional<QString> &topicId,
                       const std::optional<QString> &messageId);

// For the scope lookups: whether a widget is the root of a popup, and its scope.
bool isPopupRoot(const QWidget *widget);
const PopupScope *scopeOfPopupRoot(const QWidget *widget);

} // namespace PopupRouting

// The popup itself: a dimmed barrier over the whole window (a click on it
// closes the popup unless the page shown ignores the close event it is sent)
// and a rounded panel holding a page stack of its own.
class DesktopPopup : public QWidget {
    Q_OBJECT
public:
    DesktopPopup(QWidget *window, QWidget *screen, int width, PopupScope scope);
    ~DesktopPopup() override;

    Navigator *navigator() const { return m_navigator; }
    const PopupScope &scope() const { return m_scope; }
    QWidget *panel() const { return m_panel; }
    void close();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();

    QWidget *m_panel = nullptr;
    Navigator *m_navigator = nullptr;
    QWidget *m_placeholder = nullptr;
    PopupScope m_scope;
    int m_width;
    bool m_closing = false;
};
