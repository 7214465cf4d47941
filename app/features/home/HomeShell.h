#pragma once

#include "records/Chat.h"
#include "widgets/popup/PaneScopes.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <optional>

class ChatListModel;
class ChatPane;
class ConversationPane;
class HomeTabs;
class Navigator;
class QSplitter;
class QStackedLayout;
class QTimer;

// The main screen of a signed-in account. Below 900 pixels of width the home
// tabs fill the window and chats open as pages; from 900 on, the list pane
// (300 to 600 wide, remembered under "chat_list_width") sits beside the
// conversation pane, where chats open in place. While the account's user
// record still needs set-up it shows profile set-up instead. It keeps the
// story feed fresh (after its first frame, every two minutes and whenever the
// app comes back to the foreground) and takes the links and shared content
// that reach the app from outside.
class HomeShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 900;
    static constexpr qreal kDefaultListWidth = 380;

    explicit HomeShell(QWidget *parent = nullptr);
    ~HomeShell() override;

    bool showingProfileSetup() const;
    bool isWide() const { return m_wide; }
    HomeTabs *tabs() const { return m_tabs; }
    ChatListModel *model() const { return m_model; }
    QSplitter *splitter() const { return m_splitter; }
    Navigator *conversationStack() const { return m_conversation; }
    const std::optional<QString> &openChatId() const { return m_openChatId; }
    qreal listWidth() const { return m_listWidth; }
    int shownListWidth() const;

    // Opens a chat in the conversation pane (none empties it).
    void show(const std::optional<QString> &chatId, const std::optional<PaneJump> &jump = std::nullopt);
    // True when the chat now shows in the conversation pane.
    bool openInPane(const QString &chatId, const std::optional<QString> &messageId = std::nullopt,
                    const std::optional<QString> &topicId = std::nullopt);

    static std::optional<QString> adjacentChatId(const QList<Chat> &chats,
                                                 const std::optional<QString> &current, int step);
    // The shown width of the list pane for the wanted width and the
    // available width: 300 to (W − 420 within 300..600).
    static int clampedListWidth(qreal wanted, int available);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Follows drags of the resize handle.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void layOut();
    void buildWide();
    void applyListWidth();
    void rebuildConversation();
    void step(int direction);
    void search();
    void takeLink();
    void takeShare();
    void refreshStories();
    void refreshUpdatesDot();
    void refreshScrim();

    QStackedLayout *m_stack = nullptr;
    QWidget *m_home = nullptr;
    QStackedLayout *m_homeLayout = nullptr;
    QWidget *m_narrow = nullptr;
    QSplitter *m_splitter = nullptr;
    QWidget *m_listPane = nullptr;
    QStackedLayout *m_listLayout = nullptr;
    QPointer<QWidget> m_paneSearch;
    QWidget *m_conversationPane = nullptr;
    Navigator *m_conversation = nullptr;
    QWidget *m_scrim = nullptr;
    ChatPane *m_chatPane = nullptr;
    ConversationPane *m_conversationScope = nullptr;
    HomeTabs *m_tabs = nullptr;
    ChatListModel *m_model = nullptr;
    QPointer<QWidget> m_setup;
    QTimer *m_storyTimer = nullptr;

    qreal m_listWidth = kDefaultListWidth;
    // Where the pointer was at the last press or move of a handle drag.
    std::optional<qreal> m_dragX;
    bool m_wide = false;
    bool m_laidOut = false;
    bool m_firstRunStarted = false;
    std::optional<QString> m_openChatId;
    std::optional<QString> m_pendingChatId;
    std::optional<PaneJump> m_jump;
    int m_jumpSerial = 0;
    // What the conversation pane was built for.
    std::optional<QString> m_builtChatId;
    std::optional<PaneJump> m_builtJump;
    int m_builtSerial = -1;
};
