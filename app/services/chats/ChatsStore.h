#pragma once

#include "core/SharedResult.h"
#include "core/net/Page.h"
#include "core/net/WsEvent.h"
#include "records/Chat.h"
#include "records/DriveItem.h"
#include "records/GroupMember.h"
#include "records/Message.h"
#include "records/OutgoingMedia.h"
#include "records/OutgoingText.h"
#include "records/PublicUser.h"
#include "records/Receipt.h"
#include "records/ShareLink.h"
#include "records/Sticker.h"
#include "records/Topic.h"
#include "records/UnreadMention.h"
#include "services/chats/ChatList.h"
#include "services/chats/MessageWindow.h"
#include "services/chats/ThreadKey.h"
#include "services/chats/UserDirectory.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppBadge;
class ArrivalAlerts;
class JsonReader;
class ApiService;
class ApiCache;
class AudioPlayback;
class MediaIndex;
class OneShot;
class StreamCache;
struct UploadState;
class AppSettings;
class IncomingCalls;
class QTimer;
class SecretChats;
class TokenStorage;
class WebSocketService;

// The client-side state of the signed-in account: the chat list, a window of
// loaded messages for every open thread, the sends the server has not
// confirmed yet and the live state the event socket pushes. There is one
// store per process; it is reset, never recreated, when the account changes.
//
// The members are spread over source files by concern (ChatsStore*.cpp).
// What is not chat and message state lives in the services of its own
// domain (services/<domain>/), which patch chats through this interface.
// The chat list and every thread's window are collections of their own that
// announce each change by range (ChatList, MessageWindow); the store is their
// only writer. Every change that screens show also ends in changed(), for
// coarse listeners. Server answers that arrive after a reset belong to the
// previous account and are dropped.
class ChatsStore : public QObject {
    Q_OBJECT
public:
    ChatsStore(ApiService *api, WebSocketService *ws, AppSettings *settings, QObject *parent = nullptr);
    ~ChatsStore() override;

    // The key of every per-thread map: the chat's main thread, or one topic.
    static ThreadKey threadKey(const QString &chatId, const std::optional<QString> &topicId = std::nullopt)
    {
        return ThreadKey(chatId, topicId);
    }

    // The account's token storage (the root object sets it): the active
    // account, and the identity the server confirms at start.
    void setTokenStorage(TokenStorage *tokens);
    // The launcher badge; the store makes the freedesktop one unless a test
    // sets its own.
    void setBadge(AppBadge *badge);

    // Set by the root object: called with a chat id when that chat was read
    // here or on another device.
    std::function<void(const QString &)> onChatRead;
    // The sound, desktop notification and in-app banner of arrivals.
    ArrivalAlerts &alerts() const { return *m_alerts; }
    // Called by the banner's view, its timer, and when its chat opens.
    void dismissInAppBanner();

    // ---- account, lifecycle and cache (ChatsStoreStart.cpp) -----------------
    // A warm start from the offline copies; never fails.
    QCoro::Task<> loadCache();
    // Server data and the event socket for the active account.
    QCoro::Task<> start();
    // What left the account while the socket was away; never fails.
    QCoro::Task<> catchUpRemovedChats();
    // Drops everything of the current account and stops the socket.
    void reset();
    // The store is unusable afterwards.
    void dispose();
    bool started() const { return m_started; }
    // A catch-up after the socket opened is running.
    bool catchingUp() const { return m_catchingUp > 0; }

    const std::optional<QJsonObject> &me() const { return m_me; }
    void setMe(QJsonObject user);
    // The signed-in user's id, or none while the record is not known.
    std::optional<QString> myId() const;
    // The display name of the signed-in user record, or "".
    QString myDisplayName() const;

    // ---- state and lookups (ChatsStore.cpp) ---------------------------------
    const QList<Chat> &chats() const { return m_list->rows(); }
    // The chat list with its ranged signals, for item models.
    ChatList *chatList() const { return m_list; }
    std::optional<Chat> chatById(const QString &chatId) const;
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    QList<Topic> topicsOf(const QString &chatId) const { return m_topics.value(chatId); }
    // The stored messages of a thread's loaded window, ascending by sequence
    // (empty: none).
    QList<Message> messagesOf(const ThreadKey &key) const;
    bool hasWindow(const ThreadKey &key) const;
    // A thread's window with its ranged signals, for item models: made on
    // first use, unloaded until a page arrives; it lives as long as the store.
    MessageWindow *window(const ThreadKey &key);
    // Whether an older page can be asked for.
    bool hasOlder(const ThreadKey &key) const { return m_olderCursors.value(key).has_value(); }
    // The window is detached from the live end (after a jump).
    bool hasNewer(const ThreadKey &key) const { return m_newerCursors.contains(key); }
    qint64 messageRequestCount() const { return m_messageRequestCount; }
    qint64 storageRequestCount() const { return m_storageRequestCount; }
    bool supportOpen() const { return m_supportOpen; }
    const QStringList &openThreads() const { return m_openThreads; }

    // The account's secret-chat engine, or none while secret chats are off.
    SecretChats *secretChats() const;
    // Incoming secret-chat requests (the requests row and screen count them)
    // and incoming secret chats still pending (the menu and drawer badges);
    // 0 while secret chats are off.
    qint64 secretRequestCount() const;
    qint64 secretIncomingCount() const;
    // Whether the engine holds a secret chat of that id.
    bool hasSecretChat(const QString &chatId) const;

    // The cached user, else none; a miss fetches it once and notifies.
    std::optional<PublicUser> userById(const QString &userId) { return m_userDirectory->get(userId); }
    // The users met so far; reading it never fetches.
    UserDirectory *users() const { return m_userDirectory; }
    // The first message with that id in any window of the chat.
    std::optional<Message> messageById(const QString &chatId, const QString &messageId) const;
    std::optional<QString> viewingChatId() const;
    // A message from someone else that mentions the user or replies to one
    // of the user's loaded messages.
    bool mentionsMe(const Message &message) const;

    // ---- chat list (ChatsStoreList.cpp) -------------------------------------
    QCoro::Task<> refreshChats();
    QCoro::Task<> loadMoreChats();
    void upsertChat(const Chat &chat);
    void removeChat(const QString &chatId);
    QCoro::Task<> loadTopics(QString chatId);
    QCoro::Task<> refreshMessageRequests();
    QCoro::Task<> refreshStorageRequests();
    void setStorageRequests(qint64 count);

    // ---- message windows (ChatsStoreWindows.cpp) ----------------------------
    QCoro::Task<> loadMessages(QString chatId, std::optional<QString> topicId = std::nullopt);
    QCoro::Task<> loadCachedMessages(QString chatId, std::optional<QString> topicId = std::nullopt);
    QCoro::Task<> loadMoreMessages(QString chatId, std::optional<QString> topicId = std::nullopt);
    QCoro::Task<> loadAround(QString chatId, QString messageId,
                             std::optional<QString> topicId = std::nullopt);
    QCoro::Task<> loadNewer(QString chatId, std::optional<QString> topicId = std::nullopt);
    QCoro::Task<> syncChat(QString chatId, std::optional<QString> topicId = std::nullopt);
    void threadOpened(const QString &chatId);
    void threadClosed(const QString &chatId);

    // ---- read marks, receipts, typing and badge (ChatsStoreReads.cpp) -------
    QCoro::Task<> markRead(QString chatId, qint64 upToSequence,
                           std::optional<QString> topicId = std::nullopt);
    Receipt receiptFor(const QString &chatId, qint64 sequence, const Chat &fallback) const;
    void startTyping(const QString &chatId);
    void stopTyping(const QString &chatId);
    void joinRequestsSeen(const QString &chatId);
    void markSupportSeen();

    // ---- message and chat operations (ChatsStoreOps.cpp) --------------------
    // Each waits for the server and applies its answer; a refusal raises
    // ApiException and changes nothing.
    QCoro::Task<> saveDraft(QString chatId, QString text);
    QCoro::Task<> togglePin(QString chatId, Message message);
    QCoro::Task<> toggleStar(QString chatId, Message message);
    QCoro::Task<> toggleReaction(QString chatId, Message message, QString emoji);
    QCoro::Task<Message> editMessage(QString chatId, QString messageId, QString body,
                                     QList<TextEntity> entities);
    QCoro::Task<> deleteMessage(QString chatId, QString messageId, bool forEveryone);
    QCoro::Task<QList<Message>> forwardMessages(QString sourceChatId, QStringList messageIds,
                                                QString targetChatId, bool hideSender, bool silent,
                                                std::optional<QString> targetTopicId = std::nullopt);
    QCoro::Task<Message> stopLiveLocation(QString chatId, QString messageId);
    // Posts from the attach sheet (ChatsStoreAttach.cpp): the stored message
    // joins the thread as the user's own.
    QCoro::Task<Message> postContact(QString chatId, QString displayName, QString phoneNumber,
                                     std::optional<QString> topicId);
    QCoro::Task<Message> postLocation(QString chatId, double latitude, double longitude,
                                      std::optional<double> accuracy, std::optional<qint64> livePeriod,
                                      std::optional<QString> topicId);
    QCoro::Task<Message> postPoll(QString chatId, QString question, QStringList options, bool anonymous,
                                  bool multipleChoice, std::optional<QString> topicId);
    QCoro::Task<Message> updateLiveLocation(QString chatId, QString messageId, double latitude,
                                            double longitude, double accuracy,
                                            std::optional<double> heading = std::nullopt);
    QCoro::Task<> clearHistoryForMe(QString chatId);
    QCoro::Task<> deleteDirectChat(QString chatId, bool forEveryone);
    QCoro::Task<> updateChatPreferences(QString chatId, std::optional<bool> archived = std::nullopt,
                                        std::optional<bool> pinned = std::nullopt,
                                        std::optional<QString> muteUntil = std::nullopt);
    QCoro::Task<Chat> acceptMessageRequest(QString chatId);
    void applyPoll(const QString &chatId, const Poll &poll);

    // ---- actions on messages and chats from a thread (ChatsStoreActions.cpp) --
    // Who read a message, as the server still keeps it.
    struct Readers {
        QList<PublicUser> users;
        QHash<QString, QDateTime> readAt;
        bool anonymousReaders = false;
    };
    QCoro::Task<Readers> seenBy(QString chatId, QString messageId);
    QCoro::Task<QList<Message>> listPinned(QString chatId);
    // Deletes everything a member sent; the number of deleted messages.
    QCoro::Task<qint64> deleteAllFromMember(QString chatId, QString userId);
    // Deletes a direct message request for the user only.
    QCoro::Task<> deleteMessageRequest(QString chatId);
    // The account's Saved Messages chat (fetched and added to the list); its id.
    QCoro::Task<QString> savedMessagesChatId();
    // A named wallpaper ("" for the account default); the chat's row follows.
    QCoro::Task<> setWallpaper(QString chatId, QString key);
    // An uploaded photo as the chat's wallpaper; the chat's row takes the
    // answer's address.
    QCoro::Task<> setWallpaperPhoto(QString chatId, QString mediaId);
    // None turns auto-delete off.
    QCoro::Task<> setAutoDelete(QString chatId, std::optional<qint64> seconds);
    QCoro::Task<> clearHistoryForEveryone(QString chatId);

    // ---- what a chat shares, and the message requests (ChatsStoreShared.cpp) --
    QCoro::Task<QList<Message>> starredMessages(QString chatId);
    QCoro::Task<Page<Message>> sharedMedia(QString chatId, QString category, std::optional<QString> cursor);
    // The first page of the chats waiting as message requests.
    QCoro::Task<QList<Chat>> messageRequests();

    // ---- a thread's own server reads (ChatsStoreThread.cpp) ------------------
    // A chat the answer names enters the list (unless the account changed
    // meanwhile); a refusal raises ApiException and changes nothing.
    QCoro::Task<Chat> fetchChat(QString chatId);
    QCoro::Task<Message> fetchMessage(QString chatId, QString messageId);
    QCoro::Task<QList<UnreadMention>> unreadMentions(QString chatId);
    // The thread's copy of the poll takes the server's count of the vote.
    QCoro::Task<> votePoll(QString chatId, QString pollId, QStringList optionIds);
    // The direct messages of a channel with its owners.
    QCoro::Task<Chat> openChannelMessages(QString channelChatId);
    // ---- socket events, patching and sending (ChatsStoreEvents.cpp,
    //      ChatsStorePatch.cpp, ChatsStoreSend.cpp) -- public --------------------
    // What sendText takes beyond the chat and the text.
    struct TextOptions {
        // A draft save still running: the first post waits for it (its
        // failure is ignored), so the server never sees the draft after the text.
        std::optional<QCoro::Task<>> pendingDraft;
        QList<TextEntity> entities;
        bool noLinkPreview = false;
        std::optional<QString> replyToMessageId;
        bool silent = false;
        std::optional<QString> topicId;
    };
    // Cuts the text into chunks of at most 4096 code points, shows them at
    // once and posts them one after another. The stored message of the last
    // chunk; raises the first chunk's failure.
    QCoro::Task<Message> sendText(QString chatId, QString text, TextOptions options);
    // Posts a failed chunk again; none when it has no error or is gone.
    QCoro::Task<std::optional<Message>> retryText(OutgoingText text);
    void deleteText(const OutgoingText &text);
    // The pending chunks of one thread not yet shown as stored messages.
    QList<OutgoingText> outgoingTextsFor(const QString &chatId,
                                         const std::optional<QString> &topicId = std::nullopt) const;
    std::optional<OutgoingText> outgoingTextById(const QString &clientMessageId) const;
    // Restarts every send that waits for the network.
    void resumeWaiting();
    std::chrono::milliseconds retryDelay() const { return m_retryDelay; }
    bool retryScheduled() const;

    // Patching loaded messages and chat rows.
    void appendOwnMessage(const QString &chatId, const Message &message);
    void hideMessages(const QString &chatId, const QStringList &messageIds);
    void hideHistoryThrough(const QString &chatId, qint64 sequence);
    using MediaPatch = std::function<std::optional<Media>(const Media &)>;
    void patchMedia(const QString &mediaId, const MediaPatch &patch);
    bool carriesMedia(const QString &mediaId) const;

    // Live state the socket pushes.
    QSet<QString> typingIn(const QString &chatId) const { return m_typing.value(chatId); }
    qint64 peerReadOf(const QString &chatId) const { return m_peerRead.value(chatId); }
    qint64 peerDeliveredOf(const QString &chatId) const { return m_peerDelivered.value(chatId); }
    std::optional<QDateTime> lastSeenOf(const QString &userId) const;
    bool isOnline(const QString &userId) const { return m_presence.value(userId).online; }
    // A "user.presence" event was applied for the user.
    bool hasPresence(const QString &userId) const { return m_presence.contains(userId); }
    qint64 joinRequestsOf(const QString &chatId) const { return m_joinRequests.value(chatId); }
    // The drive's used and limit figures, as "storage.usage" last set them.
    struct StorageFigures {
        qint64 used = 0;
        qint64 limit = 0;
        bool overLimit = false;
    };
    const std::optional<StorageFigures> &storageFigures() const { return m_storageFigures; }
    void setStorageFigures(qint64 used, qint64 limit);
    bool supportUnseen() const { return m_supportUnseen; }
    // The support screen sets it while it is shown.
    void setSupportOpen(bool open) { m_supportOpen = open; }
    // (end of socket events, patching and sending -- public)

    // The ringing incoming call and live group calls (ChatsStoreCalls.cpp).
    IncomingCalls &calls();

    // ---- sending media (ChatsStoreMedia.cpp) ----------------------------------
    struct MediaOptions {
        std::optional<QString> albumId;
        std::optional<QString> audioKind;
        std::optional<QString> caption;
        QList<TextEntity> captionEntities;
        std::optional<qint64> durationSeconds;
        bool spoiler = false;
        std::optional<QString> videoKind;
    };
    // Queues a file: shown at once, uploaded, then posted (an album's items in
    // the order they were queued). Gives the queued item.
    OutgoingMedia sendMediaFile(QString chatId, QString file, MediaCategory category, QString mimeType,
                                std::optional<QString> replyToMessageId, bool silent,
                                std::optional<QString> topicId, MediaOptions options);
    // Queues a GIF: posted from the server's own copy when it has an MP4
    // variant, else (or when that is refused) downloaded and uploaded.
    OutgoingMedia sendGif(QString chatId, Gif gif, std::optional<QString> replyToMessageId,
                          std::optional<QString> topicId);
    // Posts a sticker at once (nothing is queued); failures reach the caller.
    QCoro::Task<Message> sendSticker(QString chatId, Sticker sticker, std::optional<QString> replyToMessageId,
                                     std::optional<QString> topicId);
    // Asks the owner of a file they removed for a copy (true), or withdraws
    // the request (false); failures reach the caller.
    QCoro::Task<> setFileRequested(QString mediaId, bool requested);
    QList<OutgoingMedia> outgoingFor(const QString &chatId, const std::optional<QString> &topicId) const;
    const QList<OutgoingMedia> &outgoingMedia() const { return m_outgoingMedia; }
    void retryOutgoing(const QString &clientMessageId);
    void cancelOutgoing(const QString &clientMessageId);
    // For a file the app wrote only to send it: its folder is removed once the
    // queued item was posted (and kept) or cancelled.
    void discardAfterSend(const QString &clientMessageId, const QString &folder);
    // The account's media index and audio player, made on first use.
    MediaIndex &mediaIndex();
    AudioPlayback &audio();
    // (end of sending media -- public)

signals:
    void changed();
    // The broadcast streams: chat events after the store applied them (and a
    // rebuilt "chat.removed" {"chat_id", "reason"}), drive events, and
    // support replies. Late listeners get nothing earlier.
    void chatEvents(const WsEvent &event);
    void storageEvents(const WsEvent &event);
    void supportMessages(const QJsonObject &message);
    // The account's state was dropped (sign-out, account switch).
    void wasReset();
    // The server says the account's stickers changed.
    void stickersUpdated();
    // The account's socket opened again: what failed offline may try again.
    void socketOpened();
    // The catch-up after the socket opened has run its course (the chat list,
    // removed chats, the open threads and a ringing call), whether or not
    // every step of it succeeded.
    void caughtUp();

private:
    // ---- sending media -- private ----------------------------------------------
    void startMedia(const QString &clientMessageId, bool resume);
    QCoro::Task<bool> uploadMedia(QString clientMessageId, std::shared_ptr<OneShot> after);
    void waitForNetwork(const QString &clientMessageId);
    QCoro::Task<> keepSentFile(QString mediaId, QString file, std::optional<QString> discardFolder);
    static void discardFolder(const QString &folder);
    QHash<QString, QString> m_discardAfterSend;
    void resumeWaitingMedia();
    void resetMedia();
    // Once per start of an account (the warm start's cache load or start()):
    // loads the media index, starts the keep-media purge and adopts the
    // older map of local files from the offline copies.
    QCoro::Task<> loadMediaIndex(std::shared_ptr<ApiCache> cache);
    OutgoingMedia *outgoingMediaById(const QString &clientMessageId);
    // The item's row in its thread: shown when queued, redrawn as it
    // changes, dropped when cancelled (its echo takes the row when posted).
    void showOutgoing(const OutgoingMedia &item);
    void touchOutgoing(const OutgoingMedia &item);
    void dropOutgoingRow(const OutgoingMedia &item);
    QHash<QString, std::shared_ptr<OneShot>> m_postChains;
    QHash<QString, std::shared_ptr<UploadState>> m_uploadStates;
    std::shared_ptr<StreamCache> m_streamCache;
    std::shared_ptr<MediaIndex> m_mediaIndex;
    // Whether loadMediaIndex ran for the current account.
    bool m_mediaIndexLoaded = false;
    std::shared_ptr<AudioPlayback> m_audio;

    // ---- socket events, patching and sending -- private ---------------------
    // The one handler of the account's socket events, in arrival order: a
    // branch that meets bad data throws, the event is logged and dropped.
    void handleWsEvent(const WsEvent &event);
    using EventBranch = void (ChatsStore::*)(const WsEvent &event);
    static const QHash<QString, EventBranch> &eventBranches();
    // Message events (ChatsStoreEvents.cpp).
    void onMessageNew(const WsEvent &event);
    void onMessageChanged(const WsEvent &event);
    void onMessageHidden(const WsEvent &event);
    void onMessageDelivered(const WsEvent &event);
    void onMessageRead(const WsEvent &event);
    void onPollUpdated(const WsEvent &event);
    void onHistoryHidden(const WsEvent &event);
    void onHistoryCleared(const WsEvent &event);
    void onCommentNew(const WsEvent &event);
    void onMessagesExpired(const WsEvent &event);
    // The row's index afterwards, or -1 without a row.
    int updateRowForArrival(const Message &message);
    // Chat row, storage, user, typing and support events (ChatsStoreRowEvents.cpp).
    void onChatUpdated(const WsEvent &event);
    void onChatForwardOnly(const WsEvent &event);
    void onChatRemoved(const WsEvent &event);
    void onChatDeleted(const WsEvent &event);
    void onChatAdded(const WsEvent &event);
    void onChatJoinRequest(const WsEvent &event);
    void onChatCommunity(const WsEvent &event);
    void onChatDirectMessages(const WsEvent &event);
    void onChatAutoDelete(const WsEvent &event);
    void onChatReactions(const WsEvent &event);
    void onChatHistory(const WsEvent &event);
    void onChatRights(const WsEvent &event);
    void onChatPermissions(const WsEvent &event);
    void onDraftUpdated(const WsEvent &event);
    void onStorageUsage(const WsEvent &event);
    void onMediaRemovedByOwner(const WsEvent &event);
    void onMediaRestored(const WsEvent &event);
    void onStorageRequest(const WsEvent &event);
    void onStorageForwardOnly(const WsEvent &event);
    void onSupportMessage(const WsEvent &event);
    void onUserPresence(const WsEvent &event);
    void onUserUpdated(const WsEvent &event);
    void onTypingStarted(const WsEvent &event);
    void onTypingStopped(const WsEvent &event);
    void onStickersUpdated(const WsEvent &event);
    void onCallEvent(const WsEvent &event);
    void peerStoppedTyping(const QString &chatId, const QString &userId);
    // The one path of the row events: reads the event's "chat_id", patches
    // that row with the changes made of the event and the row, and notifies;
    // false without a row or without changes.
    using RowChanges = std::function<std::optional<Chat::Changes>(const JsonReader &event, const Chat &row)>;
    bool patchRowFrom(const WsEvent &event, ChatList::Fields fields, const RowChanges &changesOf);
    // Fetches a chat and puts it into the list; with an arrival, alerts for
    // it unless the chat is a message request.
    QCoro::Task<> fetchAndUpsertChat(QString chatId, std::optional<Message> arrival = std::nullopt);
    // The chat an answer names, put in the list while the account is the one
    // that asked.
    QCoro::Task<Chat> listed(QCoro::Task<Chat> answer);
    QCoro::Task<> refetchMe();
    QCoro::Task<> refetchMedia(QString mediaId);
    void alertArrival(const Message &message, const Chat &chat);

    // Patching (ChatsStorePatch.cpp).
    static QList<ThreadKey> keysFor(const Message &message);
    static QList<ThreadKey> keysFor(const QString &chatId, const std::optional<QString> &topicId);
    // The row changes that make a message the row's preview; none when the
    // row shows a newer one.
    std::optional<Chat::Changes> previewChanges(const Chat &row, const Message &message);
    void replaceMessage(const Message &message);
    static void markReactionBursts(const Message &oldMessage, const Message &newMessage);
    void applyPollUpdate(const QJsonObject &poll);
    // The loaded window of a key, else null.
    MessageWindow *loadedWindow(const ThreadKey &key) const;
    // Loads a window under its key, remembering the order keys were first loaded.
    void loadWindow(const ThreadKey &key, QList<Message> ascending);
    // The loaded windows of a chat (its main thread and its topics), in the
    // order they were first loaded.
    QList<MessageWindow *> windowsOf(const QString &chatId) const;
    bool isForeground() const;

    // Sending texts (ChatsStoreSend.cpp).
    QCoro::Task<Message> deliverText(QString clientMessageId);
    QCoro::Task<Message> postText(OutgoingText text);
    Chat withPendingPreview(const Chat &row, const OutgoingText &text) const;
    // How a pending chunk shows in its windows until the server stores it.
    Message pendingMessageOf(const OutgoingText &text) const;
    // Tells the windows that show a pending chunk that its state changed, or
    // drops it from them.
    void touchPending(const OutgoingText &text);
    void dropPending(const OutgoingText &text);
    QCoro::Task<> resumeWaitingTexts();
    void scheduleRetry();
    int outgoingIndexOf(const QString &clientMessageId) const;
    void markLater(const QStringList &clientMessageIds, bool waiting);

    // Fields of the shared state that only these concerns write.
    std::optional<StorageFigures> m_storageFigures;
    // (end of socket events, patching and sending -- private)

    // The API client; raises the unreachable error once it is gone.
    ApiService &server() const;

    // ---- chat list -----------------------------------------------------------
    // Notify, then bring the launcher badge up to date.
    void chatsChanged();
    // A chat the server removed: drop it and tell the screens that knew it.
    void chatGone(const QString &chatId, const QString &reason);
    QCoro::Task<> loadMoreChatsNow();

    // ---- start ---------------------------------------------------------------
    void onSocketOpened();
    // The account record from the server, and the identity it confirms.
    QCoro::Task<> adoptAccount();
    QCoro::Task<> resyncAfterReconnect();
    QCoro::Task<> catchUpAfterOpen();
    // The secret-chat engine (ChatsStoreSecret.cpp).
    QCoro::Task<> startSecretChats();
    void stopSecretChats();
    QCoro::Task<std::optional<QString>> activeUserId();
    void attachCache(const QString &userId);
    void cancelTimers();

    // ---- windows -------------------------------------------------------------
    void dropWindow(const ThreadKey &key);
    QCoro::Task<> loadOlderNow(ThreadKey key);
    QCoro::Task<> loadNewerNow(ThreadKey key);
    void setPrev(const ThreadKey &key, const std::optional<QString> &cursor);
    void mergeIntoWindow(const ThreadKey &key, const QList<Message> &messages, qint64 since);
    void dropLoadedThrough(const QString &chatId, qint64 sequence);
    qint64 newestKnownSequence(const QString &chatId) const;
    void reportViewing(bool force = false);

    // ---- operations ----------------------------------------------------------
    // Applies the server's copy of a changed message to every loaded window.
    QCoro::Task<> applyAnswer(QCoro::Task<Message> request);

    // ---- reads and badge -----------------------------------------------------
    QCoro::Task<> syncBadge();
    QTimer *makeTimer(const QString &name, std::chrono::milliseconds delay, std::function<void()> fired);
    void dropTimer(const QString &name);

    // True while the store still serves the account of this generation.
    bool current(quint64 generation) const { return generation == m_generation && !m_disposed; }

    // Collaborators, fixed for the store's life.
    QPointer<ApiService> m_api;
    QPointer<WebSocketService> m_ws;
    QPointer<AppSettings> m_settings;
    QPointer<TokenStorage> m_tokens;
    QPointer<AppBadge> m_badge;
    std::chrono::milliseconds m_sendTimeout{30000};

    // Account and chat list.
    std::optional<QJsonObject> m_me;
    ChatList *m_list = nullptr;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<QString> m_nextChatsCursor;
    SharedResult<void> m_loadingMoreChats;
    QHash<QString, QList<Topic>> m_topics;
    UserDirectory *m_userDirectory = nullptr;

    // Message windows, by thread key; made on first use and kept. The lookups
    // that visit windows "in the order their keys were first added" keep the
    // order loaded windows were first loaded in m_windowOrder.
    QHash<ThreadKey, MessageWindow *> m_windows;
    QList<ThreadKey> m_windowOrder;
    QHash<ThreadKey, std::optional<QString>> m_olderCursors;
    QHash<ThreadKey, QString> m_newerCursors;
    QHash<ThreadKey, QString> m_syncedAt;
    QHash<ThreadKey, SharedResult<void>> m_loadingOlder;
    QHash<ThreadKey, SharedResult<void>> m_loadingNewer;

    // Live state pushed by the socket.
    QHash<QString, QSet<QString>> m_typing;
    QHash<QString, qint64> m_peerRead;
    QHash<QString, qint64> m_peerDelivered;
    struct Presence {
        std::optional<QDateTime> lastSeenAt;
        bool online = false;
    };
    QHash<QString, Presence> m_presence;
    // Typing timers: "own:" + chat, "resend:" + chat, chat + ":" + user.
    QHash<QString, QTimer *> m_timers;

    // Counters, drive and support.
    qint64 m_messageRequestCount = 0;
    qint64 m_storageRequestCount = 0;
    QHash<QString, qint64> m_joinRequests;
    bool m_supportUnseen = false;
    bool m_supportOpen = false;

    // Alerts and viewing.
    QStringList m_openThreads;
    std::optional<QString> m_reportedViewing;
    std::optional<bool> m_badgeSupported;
    std::optional<qint64> m_badgeCount;
    // A badge update is queued for the next turn of the event loop: a burst
    // of events recounts the chat list once, not once per event.
    bool m_badgeQueued = false;

    // Outgoing messages.
    QList<OutgoingText> m_outgoingTexts;
    QList<OutgoingMedia> m_outgoingMedia;
    qint64 m_outgoingSeq = 0;
    QTimer *m_retryTimer = nullptr;
    std::chrono::milliseconds m_retryDelay{2000};

    // Connections.
    QMetaObject::Connection m_eventsSubscription;
    QMetaObject::Connection m_reconnectSubscription;
    QPointer<SecretChats> m_secretChats;
    std::optional<QString> m_removedSince;
    bool m_started = false;
    int m_catchingUp = 0;
    bool m_disposed = false;
    // Answers that arrive after a reset belong to the previous account.
    quint64 m_generation = 0;
    IncomingCalls *m_calls = nullptr;
    ArrivalAlerts *m_alerts = nullptr;
};
