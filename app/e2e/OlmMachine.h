#pragma once

#include "e2e/SerialLock.h"

#include <api/kestrano_olm.h>

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

class E2eStore;
class E2eTransport;

// The Olm account of this device and the Olm sessions of every secret chat,
// kept in the secret-chat database; publishes the device's keys, encrypts
// and decrypts payloads and runs the paged pull of the to-device queue.
// Everything but open(), locked() and identityKeys() runs inside locked().
class OlmMachine {
public:
    using FollowUp = std::function<QCoro::Task<>()>;
    using Prepare = std::function<QCoro::Task<>(QList<QJsonObject>)>;
    using Handle = std::function<void(const QJsonObject &, QList<FollowUp> &)>;
    // Called when a page's transaction did not commit, after the machine has
    // gone back to the stored account and sessions.
    using RolledBack = std::function<void()>;

    static constexpr int kOneTimeKeysOnServer = 50;
    static constexpr int kUploadBatch = 100;
    static constexpr qint64 kFallbackRotationMs = 604800000;

    // Raises E2eStoreException "store belongs to another device" for a store
    // of another user or device, OlmError for an account it cannot restore.
    static std::unique_ptr<OlmMachine> open(const QString &deviceId, E2eStore &store, E2eTransport &transport,
                                            const QString &userId);

    template <typename T> QCoro::Task<T> locked(std::function<QCoro::Task<T>()> operation)
    {
        return m_lock.run<T>(std::move(operation));
    }

    kolm::IdentityKeys identityKeys() const { return m_identity; }
    // The device keys document, freshly signed.
    QJsonObject deviceKeys() const;

    QCoro::Task<> ensureKeysUploaded();
    QCoro::Task<> replenish(QJsonObject answer);

    bool hasSession(const QString &chatId);
    void createOutbound(const QString &chatId, const QString &peerCurve, const QString &oneTimeKey);
    // {"sender_key", "ciphertext": {"type", "body"}}; raises std::logic_error
    // "no Olm session for <chat>" without a session.
    QJsonObject encrypt(const QString &chatId, const QByteArray &plaintext);
    // What a message opened to: its plaintext; or none, as a replay when it
    // is again the first message of a session this device already holds.
    struct Decrypted {
        std::optional<QByteArray> plaintext;
        bool replay = false;
    };
    // None when no session (old or new) opens the message. A session is never
    // made twice: a repeated first message would replace the live session.
    Decrypted decrypt(const QString &chatId, const QString &senderKey, int type, const QString &body);
    // True when the payload id was seen in the chat; otherwise records it.
    bool replayed(const QString &chatId, const QString &payloadId);
    void forgetChat(const QString &chatId);
    // Runs body in one store transaction in which each session and the
    // account are pickled and written once, just before COMMIT, however often
    // they turned. When the transaction fails the machine goes back to the
    // stored account and sessions and the failure reaches the caller: nothing
    // that body encrypted or decrypted may leave then.
    void batch(const std::function<void()> &body);
    // Fetches, applies and acknowledges every pending to-device message. Each
    // page is applied in one batch; its acknowledgement and follow-ups come
    // only after it committed.
    QCoro::Task<> pull(Prepare prepare, Handle handle, RolledBack rolledBack = {});

private:
    struct CachedSession {
        QString id;
        kolm::Session session;
    };

    OlmMachine(QString deviceId, E2eStore &store, E2eTransport &transport, QString userId,
               kolm::Account account);
    std::string pickleKey() const;
    void saveAccount();
    QList<CachedSession> &sessionsOf(const QString &chatId);
    void saveSession(const QString &chatId, kolm::Session session);
    void writeSession(const QString &chatId, const QString &sessionId, qint64 lastUsed);
    void flushBatch();
    void dropBatch();
    // Milliseconds since the epoch, rising by at least one from call to
    // call, so the session used last always sorts first.
    qint64 useStamp();
    bool sessionExists(const QString &sessionId);
    // The id of the last to-device message applied (0 before the first).
    qint64 appliedUpTo();
    QCoro::Task<> uploadKeys(QJsonObject body);

    QString m_deviceId;
    QString m_userId;
    E2eStore &m_store;
    E2eTransport &m_transport;
    kolm::Account m_account;
    kolm::IdentityKeys m_identity;
    QHash<QString, QList<CachedSession>> m_sessions;
    // Inside batch(): sessions turned but not yet written (session id →
    // chat id and time of use), and whether the account changed.
    bool m_batching = false;
    struct Unsaved {
        QString chatId;
        qint64 lastUsed = 0;
    };
    QHash<QString, Unsaved> m_unsaved;
    bool m_accountUnsaved = false;
    qint64 m_lastStamp = 0;
    SerialLock m_lock;
};
