#pragma once

#include "core/SharedResult.h"
#include "e2e/SecretChat.h"
#include "e2e/SecretMessage.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class E2eStore;
class E2eTransport;
class LocalSearch;
class OlmMachine;
struct E2eEvent;

// A secret call offered to this device and ringing.
struct SecretIncomingCall {
    QString chatId;
    QString callId;
    bool video = false;
};

// One decrypted call signal of a secret chat.
struct SecretCallSignal {
    QString chatId;
    QString callId;
    QString action;
    QJsonObject call;
};

// The secret-chat engine of one signed-in account on this device: its secret
// chats and their messages in the encrypted database, the one-to-one Olm
// session with one device of each peer, the receive path of the to-device
// queue, sending, read marks, self-destruct and media. Every change ends in
// changed(). Screens read only this object.
//
// The members are spread over source files by concern (SecretChats*.cpp).
class SecretChats : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxSecretFileBytes = 214748364800;
    // Larger files arrive offered: they are fetched when the user asks.
    static constexpr qint64 kOfferAboveBytes = qint64(100) << 20;
    // A download holds the ciphertext, the plain file and the sealed copy at
    // once: it starts only with this many times its size free.
    static constexpr qint64 kDownloadRoomFactor = 3;
    // The longest single shot a QTimer takes.
    static constexpr qint64 kMaxTimerMs = 2147483647;

    // A constructed, not yet started engine. The transport is the engine's.
    // A store that cannot be used is wiped and started afresh; a secure
    // store that cannot be asked fails the open (and nothing is wiped).
    static QCoro::Task<std::unique_ptr<SecretChats>>
    open(QString deviceId, std::unique_ptr<E2eTransport> transport, QString userId);
    ~SecretChats() override;

    // The "device_id" claim of an access token, or none.
    static std::optional<QString> deviceIdFromToken(const QString &accessToken);

    // ---- lifecycle (SecretChats.cpp) ------------------------------------------
    QCoro::Task<> start();
    QCoro::Task<> shutdown();
    QCoro::Task<> sync();
    // Never fails: errors go to loadError().
    QCoro::Task<> refresh();

    // ---- queries -----------------------------------------------------------------
    std::optional<SecretChat> chat(const QString &id) const;
    // Every chat not "closed", newest activity first.
    QList<SecretChat> chats() const;
    QList<SecretChat> requests() const;
    QList<SecretMessage> messages(const QString &chatId);
    std::optional<SecretMessage> message(const QString &chatId, const QString &messageId);
    bool loaded() const { return m_loaded; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    const std::optional<SecretIncomingCall> &incomingCall() const { return m_incomingCall; }
    const QString &userId() const { return m_userId; }
    bool isShutDown() const { return m_shutDown; }

    // ---- chat actions -------------------------------------------------------------
    QCoro::Task<SecretChat> openOrCreate(QString peerUserId);
    QCoro::Task<> accept(QString chatId);
    QCoro::Task<> decline(QString chatId);
    QCoro::Task<> close(QString chatId);
    void clearIncomingCall(const QString &callId);

    // ---- sending, read marks, self-destruct (SecretChatsSend.cpp) --------------
    QCoro::Task<> sendText(QString chatId, QString text);
    QCoro::Task<> edit(QString chatId, QString messageId, QString text);
    QCoro::Task<> deleteMessage(QString chatId, QString messageId);
    QCoro::Task<> setTtl(QString chatId, qint64 seconds);
    QCoro::Task<> screenshot(QString chatId);
    // At most one typing mark per chat every 5 seconds; never fails.
    QCoro::Task<> typing(QString chatId);
    QCoro::Task<> sendCall(QString chatId, QJsonObject call, std::optional<QString> pushHint = std::nullopt);
    QCoro::Task<> retry(QString chatId, QString messageId);
    QCoro::Task<> markDisplayed(QString chatId);
    QCoro::Task<> report(QString chatId, QString reason, std::optional<QString> details);
    std::optional<QByteArray> fingerprint(const QString &chatId) const;
    void expireNow();
    // SHA-256 over a fixed tag, the two Ed25519 keys in byte order and the chat id.
    static QByteArray secretFingerprint(const QString &keyA, const QString &keyB, const QString &chatId);

    // ---- media (SecretChatsMedia.cpp) -------------------------------------------
    struct MediaOptions {
        std::optional<QString> caption;
        std::optional<int> width;
        std::optional<int> height;
        std::optional<QJsonArray> waveform;
    };
    QCoro::Task<> sendMedia(QString chatId, QString filePath, std::optional<qint64> durationMs = std::nullopt,
                            MediaOptions options = {});
    const QString &mediaRoot() const { return m_mediaRoot; }
    // The state an arriving media record starts in: "too_large" when its
    // "size" is not a whole number from 0 to kMaxSecretFileBytes, else
    // "waiting" when it comes directly, "offered" above kOfferAboveBytes and
    // "loading" otherwise.
    static QString arrivalState(const QJsonObject &media);
    // The bytes free on the disk that holds a folder; tests stand in a full disk.
    std::function<qint64(const QString &folder)> freeSpace;

    // ---- direct media (SecretChatsDirect.cpp) -------------------------------------
    // Media of a chat with the flag on is never uploaded: the peer fetches it
    // over a direct link. Messages already sent keep their way.
    void setDirectMedia(const QString &chatId, bool on);
    // Where the sender keeps a direct file's ciphertext (raises for unsafe ids).
    QString directPath(const QString &chatId, const QString &messageId) const;
    // One control payload ("xfer") with the message id and action; a failure
    // is logged, never raised.
    QCoro::Task<> sendXfer(QString chatId, QString messageId, QString action, QJsonObject extra);
    // Stores the media state (and the kept file), saves and notifies.
    void setMediaState(const QString &chatId, const QString &messageId, const QString &state,
                       const std::optional<QString> &path = std::nullopt);

    // Tests read the timer and the own keys.
    const QTimer &sweepTimer() const { return m_sweep; }
    QString ownEd25519() const;

signals:
    void changed();
    // Every decrypted call signal, as it arrives.
    void callSignal(const SecretCallSignal &signal);
    // Direct media: an own file the peer may fetch now; a peer's file this
    // device still waits for; a control payload from the peer; a message
    // gone (its transfer ends).
    void directReady(const QString &chatId, const QString &messageId);
    void directWaiting(const QString &chatId, const QString &messageId);
    void xferReceived(const QString &chatId, const QJsonObject &xfer);
    void messageRemoved(const QString &chatId, const QString &messageId);

private:
    using FollowUps = QList<std::function<QCoro::Task<>()>>;

    SecretChats(QString userId, std::unique_ptr<E2eTransport> transport, std::unique_ptr<E2eStore> store,
                std::unique_ptr<OlmMachine> olm);
    static QCoro::Task<std::unique_ptr<E2eStore>> openStoreAfresh(QString userId, QString path);

    // ---- chats (SecretChats.cpp) ------------------------------------------------
    void loadChats();
    void notify();
    void handleEvent(const E2eEvent &event);
    std::optional<SecretChat> upsert(const QJsonObject &server);
    void saveChat(const SecretChat &chat);
    void wipeChat(const QString &chatId);
    QCoro::Task<> handshake(QString chatId);
    QCoro::Task<> fetchPeerKeys(QString chatId, QString deviceId);
    QCoro::Task<SecretChat> createChat(QString peerUserId);

    // ---- receiving (SecretChatsReceive.cpp) -------------------------------------
    QCoro::Task<> pull();
    QCoro::Task<> prepare(QList<QJsonObject> page);
    void handle(const QJsonObject &raw, FollowUps &followUps);
    void apply(SecretChat &chat, const QJsonObject &payload, FollowUps &followUps);
    void applyMedia(SecretChat &chat, const QJsonObject &payload, FollowUps &followUps);
    void applyCall(const SecretChat &chat, const QJsonObject &payload);
    // Saves the chat's one line saying that the peer's new device cannot be read here.
    void noteNewPeerDevice(const QString &chatId);
    void saveMessage(const SecretMessage &message);
    // Runs effect at once, or, while a page of the queue is being applied,
    // once that page has committed: nothing a page decrypted reaches the
    // screens, the call code or the file system before it is stored.
    void afterCommit(std::function<void()> effect);

    // ---- sending (SecretChatsSend.cpp) ------------------------------------------
    SecretChat readyChat(const QString &chatId) const;
    // The to-device message for the peer's device: the payload encrypted
    // with the chat's newest session (raises without a peer or session).
    QJsonObject seal(const QString &chatId, const QJsonObject &payload);
    void sealOutbox();
    QCoro::Task<> sendDirect(QString chatId, QJsonObject payload,
                             std::optional<QString> pushHint = std::nullopt);
    QCoro::Task<> send(QString chatId, QJsonObject payload, std::optional<QString> pushHint = std::nullopt);
    QCoro::Task<> deliver(SecretMessage message, QJsonObject payload);
    void removeMessage(const SecretMessage &message);
    void dropMessageFiles(const SecretMessage &message);
    void markPeerRead(const QString &chatId, const SecretMessage &target);
    void scheduleSweep();

    // ---- media (SecretChatsMedia.cpp) -------------------------------------------
    QCoro::Task<> uploadAndSend(QString chatId, QString messageId, std::optional<QString> plainFile);
    QCoro::Task<> download(QString chatId, QString messageId);
    // About three times the file's size is free where the download writes.
    bool hasRoomFor(qint64 bytes) const;
    static QJsonObject mediaOnWire(const QJsonObject &record);
    static void deleteSealed(const QString &sealedPath);
    bool stillHolds(const QString &chatId, const QString &messageId);

    // ---- direct media (SecretChatsDirect.cpp) -------------------------------------
    QCoro::Task<> sendMediaDirect(QString chatId, QString messageId, QString plainFile);
    QCoro::Task<> announceDirect(QString chatId, QString messageId);
    void resumeDirect();

    QString m_userId;
    QString m_mediaRoot;
    std::unique_ptr<E2eTransport> m_transport;
    std::unique_ptr<E2eStore> m_store;
    std::unique_ptr<LocalSearch> m_search;
    std::unique_ptr<OlmMachine> m_olm;

    QHash<QString, SecretChat> m_chats;
    QHash<QString, QList<SecretMessage>> m_messageCache;
    // A payload on its way out: queued, then encrypted (or failed).
    struct Outgoing {
        QString chatId;
        QJsonObject payload;
        QJsonObject message;
        std::exception_ptr error;
        bool sealed = false;
    };
    QList<std::shared_ptr<Outgoing>> m_outbox;
    QHash<QString, qint64> m_lastTyping; // chat → monotonic ms of the last typing send
    QHash<QString, std::shared_ptr<SharedResult<SecretChat>>> m_creations;
    // When each chat last took the server's word (a count of such updates),
    // so a list asked for before then does not remove it.
    QHash<QString, quint64> m_upsertedAt;
    quint64 m_upserts = 0;
    std::optional<SecretIncomingCall> m_incomingCall;
    // While a page is applied: its follow-ups, and the ringing call as it
    // was before the page (restored when the page does not commit).
    FollowUps *m_pageEffects = nullptr;
    std::optional<SecretIncomingCall> m_callBeforePage;
    std::optional<QString> m_loadError;
    bool m_loaded = false;
    bool m_started = false;
    bool m_shutDown = false;
    QTimer m_sweep;
    QMetaObject::Connection m_eventSubscription;
    QMetaObject::Connection m_reconnectSubscription;
};
