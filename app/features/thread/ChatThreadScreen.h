#pragma once

#include "features/home/HomePage.h"
#include "records/Chat.h"
#include "records/Message.h"
#include "records/PublicUser.h"
#include "services/chats/ThreadKey.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <optional>

struct BubbleLooks;
class ChatTitleWithStatus;
class ChatsStore;
class ComposerPanel;
class DragOutRegion;
class DropOverlay;
class InChatSearch;
class InChatSearchBar;
class LiveCallBar;
class LiveLocationStrip;
class MentionJumpButton;
class MessageBubbleDelegate;
class MessageRequestBar;
class MessageTaps;
class SelectionBar;
class SelectionOverlay;
class ThreadActions;
class ChatWallpaper;
class PinnedBanner;
class QLabel;
class QPushButton;
class QStackedLayout;
class QTimer;
class QToolButton;
class QVBoxLayout;
class TimelineModel;
class TimelineView;
class WsEvent;

// The page of one chat or forum topic: the header, the banners, the thread
// and the composer. It owns none of the store's data: the thread is a
// TimelineModel over the store's window, and the screen keeps only view state
// (where the list opened, the unread divider, the read line, the highlighted
// row, the open search). It opens at the first unread message, pages older
// and newer history as the list nears its ends, jumps to any message (loading
// the history around it) and back to the newest, and tells the store up to
// which message the user has read.
class ChatThreadScreen : public HomePage {
    Q_OBJECT
public:
    ChatThreadScreen(const QString &chatId, const std::optional<QString> &topicId = std::nullopt,
                     const std::optional<QString> &topicTitle = std::nullopt,
                     const std::optional<QString> &messageId = std::nullopt, QWidget *parent = nullptr);
    ~ChatThreadScreen() override;

    const QString &chatId() const { return m_chatId; }
    const std::optional<QString> &topicId() const { return m_topicId; }
    TimelineModel *model() const { return m_model; }
    TimelineView *view() const { return m_view; }
    // The widget at the foot of the thread; the screen takes ownership and
    // deletes the one it replaces.
    void setComposer(QWidget *composer);
    QWidget *composer() const { return m_composer; }
    MessageBubbleDelegate *delegate() const { return m_delegate; }
    // Files dragged out of the rows (tests).
    DragOutRegion *dragOut() const { return m_dragOut; }
    // Decides what a tap inside a row opens.
    MessageTaps *taps() const { return m_taps; }

    bool positioned() const { return m_positioned; }
    qint64 readUpTo() const { return m_readUpTo; }
    InChatSearch *search() const { return m_search; }
    // The actions on the thread's messages and its selection.
    ThreadActions *actions() const { return m_threadActions; }
    const std::optional<Chat> &chat() const { return m_chat; }
    bool peerBlocked() const { return m_peerBlocked; }

    // Scrolls to a message, loading the history around it when it is not
    // loaded, and highlights it for 1600 ms.
    void jumpToMessage(const QString &messageId);
    // Back to the newest messages (reloads a window detached by a jump).
    void scrollToBottom();
    void openSearch();
    void closeSearch();
    // Escape, from the list or the composer: cancels a voice recording, else
    // clears the selection, else cancels the reply, edit or forward, else
    // leaves the page. False when there was nothing to do.
    bool escape();
    // The app bar's back: leaves the selection, else the page.
    bool goBack();
    // Starts or joins a call of this type ("audio" or "video") in the chat.
    void startCall(const QString &type);
    // The emoji side column of a wide page (none on a narrow one, or closed).
    ComposerPanel *sidePanel() const { return m_sidePanel; }
    bool dropHover() const { return m_dropHover; }

signals:
    // The first position was applied (tests and the composer wait for it).
    void opened();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The large view of a message's media, with the thread's reply and forward.
    void openMedia(const Message &message);
    void buildChrome();
    void buildHeaderActions();
    void refreshChrome();
    void refreshBottom();
    void refreshMentionJump();
    void refreshBanners();
    void refreshCallBar();
    void refreshTyping();
    void refreshLiveLocations();
    void refreshSidePanel();
    void setDropHover(bool hover);
    bool refreshNotice(const Chat &chat);
    QString unblockLabel() const;
    void refreshRows();
    void connectDelegate();
    void buildActions();
    // Replies to stories show the story, fetched once per story.
    void connectStoryQuotes(BubbleLooks &looks);
    void refreshSelection();
    // Tells the store this chat is open (never for an unanswered request).
    void setViewing(bool viewing);
    QCoro::Task<> load();
    QCoro::Task<> openAtUnread(Chat chat);
    QCoro::Task<> refreshPeer(QString userId);
    QCoro::Task<> loadBlocked(QString peerId);
    // A group's members' badges (custom title, "owner", "admin", "moderator")
    // for the senders' names.
    QCoro::Task<> loadMemberBadges();
    // Opens the user's direct-message thread with this channel.
    QCoro::Task<> messageChannel();
    QCoro::Task<> jumpTo(QString messageId);
    QCoro::Task<> backToLive();
    QCoro::Task<> loadNewer();
    void onScrolled();
    void refreshJumpDown();
    int unreadBelow();
    void scheduleReadCheck();
    void markSeenRead();
    void highlight(const QString &messageId);
    // The first message of the album the message belongs to (itself when none).
    QString albumStartOf(const QString &messageId) const;
    // Quotes of rows whose message is neither loaded nor known are fetched
    // once each.
    void fetchQuotes();
    void notePostsSeen(int first, int last);
    void recordView(const QString &messageId);
    QCoro::Task<> loadPins();
    QCoro::Task<> fetchQuote(QString messageId);
    void onSearchChanged();
    void onChatEvent(const WsEvent &event);
    void onMenu(const QString &key);
    void openInfo();
    QString myId() const;
    std::optional<PublicUser> userRecord(const QString &userId) const;
    QList<Message> shown() const;
    bool hasPeer() const;

    QString m_chatId;
    std::optional<QString> m_topicId;
    std::optional<QString> m_topicTitle;
    std::optional<QString> m_messageId;
    ThreadKey m_key;
    QPointer<ChatsStore> m_store;
    TimelineModel *m_model = nullptr;
    TimelineView *m_view = nullptr;
    MessageBubbleDelegate *m_delegate = nullptr;
    MessageTaps *m_taps = nullptr;
    DragOutRegion *m_dragOut = nullptr;
    PinnedBanner *m_pinned = nullptr;
    int m_pinIndex = 0;
    QList<Message> m_serverPins; // the chat's pins as last listed by the server
    int m_pinCount = 0;

    // What the page shows.
    std::optional<Chat> m_chat;
    bool m_loading = true;
    std::optional<QString> m_error;
    bool m_offline = false;
    std::optional<PublicUser> m_peer;
    bool m_peerBlocked = false;
    bool m_jumpedToInitial = false;
    // Group member's user id → badge.
    QHash<QString, QString> m_memberBadges;

    // The list.
    bool m_positioned = false;
    bool m_switching = false;
    bool m_loadingNewer = false;
    QTimer *m_highlightTimer = nullptr;
    QSet<QString> m_requestedQuotes;
    QSet<QString> m_viewedPosts; // posts whose view was sent from this screen

    // Read marks: the read line of this screen, and the highest mark the
    // server has accepted or has in flight (a failed one goes back, so its
    // range is sent again with the next read).
    qint64 m_readUpTo = 0;
    qint64 m_markedUpTo = 0;
    QTimer *m_readCheckTimer = nullptr;
    struct UnreadMemo {
        quint64 window = 0;
        qint64 readUpTo = -1;
        QString me;
        bool operator==(const UnreadMemo &) const = default;
    };
    // Grows with every change the thread's rows see.
    quint64 m_windowRevision = 1;
    UnreadMemo m_unreadMemo;
    int m_unreadBelow = 0;

    // In-chat search.
    InChatSearch *m_search = nullptr;
    InChatSearchBar *m_searchBar = nullptr;
    std::optional<QString> m_searchShownId;

    // Chrome.
    ChatTitleWithStatus *m_title = nullptr;
    QStackedLayout *m_titleStack = nullptr;
    QWidget *m_titleHolder = nullptr;
    // The header's buttons, in the order of HeaderAction.
    enum HeaderAction { MessageChannel, ChannelInbox, Manage, VoiceCall, More };
    QList<QToolButton *> m_actions;
    QStackedLayout *m_pages = nullptr;
    QWidget *m_statePage = nullptr;
    QWidget *m_conversation = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_banner = nullptr;
    QStackedLayout *m_listStack = nullptr;
    QWidget *m_emptyPage = nullptr;
    QLabel *m_errorLine = nullptr;
    QWidget *m_progress = nullptr;
    QVBoxLayout *m_bottom = nullptr;
    QWidget *m_composer = nullptr;
    QWidget *m_notice = nullptr;
    QPushButton *m_unblock = nullptr;
    LiveCallBar *m_callBar = nullptr;
    LiveLocationStrip *m_liveStrip = nullptr;
    QStringList m_liveKeys;
    QLabel *m_typingLine = nullptr;
    DropOverlay *m_dropOverlay = nullptr;
    bool m_dropHover = false;
    // The side column of a wide page: the composer's panel, open or not.
    QWidget *m_sideColumn = nullptr;
    ComposerPanel *m_sidePanel = nullptr;
    bool m_emojiPanelOpen = false;
    QPointer<MentionJumpButton> m_mentionJump;
    QTimer *m_peerTimer = nullptr;
    bool m_backWasVisible = true;

    // Actions, selection and message requests.
    ThreadActions *m_threadActions = nullptr;
    ChatWallpaper *m_wallpaper = nullptr;
    SelectionBar *m_selectionBar = nullptr;
    SelectionOverlay *m_selectionOverlay = nullptr;
    MessageRequestBar *m_requestBar = nullptr;
    bool m_viewing = false;
};
