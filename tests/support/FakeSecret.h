#pragma once

#include "FakeConversation.h"
#include "FakeMedia.h"
#include "FakeServer.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

// The server's side of secret chats, installed beside a FakeConversation: the
// app configuration switch, secret chats between two users, the device-key
// directory (upload, query, one-time key claims), the to-device queue of
// every device with its "to_device" pushes and acknowledgements, and
// encrypted media uploads and downloads. The server only relays: it never
// looks inside a payload.
//
//   FakeSecret secret(server, conv);
//   const QString annToken = secret.addDevice("u1", "ann-pc");  // token with a device id claim
//
// Requests are answered for the user and device of their bearer token.
class FakeSecret : public QObject {
    Q_OBJECT
public:
    FakeSecret(FakeServer &server, FakeConversation &conversation, QObject *parent = nullptr);
    ~FakeSecret() override;

    // What "/api/v1/app/config" answers for "secret_chats".
    bool secretChatsEnabled = true;
    // The next this many to-device sends are queued but answered 500, as when
    // the answer is lost on the way back.
    int loseSendAnswers = 0;
    // The next this many acknowledgements are answered 500 and not applied,
    // as when one is lost on the way: the queue delivers those messages again.
    int loseAcks = 0;
    // Claims answer the fallback key even while one-time keys are left, as
    // when a device ran out of them.
    bool claimFallbackOnly = false;
    // What chats say in "is_request" to the one who did not start them (the
    // starter always reads false); a server may say false between contacts.
    bool requestFlag = true;
    // The display names chats carry for their peers (the user id when none).
    QHash<QString, QString> peerNames;

    // An access token of that user whose claims carry the device id; the
    // conversation accepts it.
    QString addDevice(const QString &userId, const QString &deviceId);
    // From now on a sign-in by code or QR answers a token of a fresh device
    // of that user ("<user>-device-<n>"), so the signed-in program opens its
    // secret chats and uploads its keys as it would against a real server.
    void giveSignInsDevices();
    // A JWT-shaped token "h.<claims>.s" with {"sub", "device_id"}.
    static QString tokenFor(const QString &userId, const QString &deviceId);

    // --- inspection and injection -------------------------------------------------------
    QString chatStatus(const QString &chatId) const;
    QStringList chatIds() const;
    // The device keys document a device uploaded (empty when none).
    QJsonObject deviceKeys(const QString &deviceId) const;
    int oneTimeKeyCount(const QString &deviceId) const;
    // Queued, not yet acknowledged messages of a device.
    QList<QJsonObject> queue(const QString &deviceId) const;
    // Every to-device request body received, in order.
    const QList<QJsonObject> &sends() const { return m_sends; }
    // Puts a raw message into a device's queue as if another device sent it
    // (its "id" is assigned) and pushes "to_device"; gives the id.
    qint64 enqueue(const QString &deviceId, QJsonObject message);
    // Replaces a device's uploaded document (a forged or broken directory).
    void setDeviceKeys(const QString &deviceId, const QJsonObject &document);
    // The media store encrypted files go through: single and multipart
    // uploads as for every other file.
    FakeMedia &media() { return m_media; }
    QByteArray mediaBytes(const QString &mediaId) const
    {
        return m_media.has(mediaId) ? m_media.stored(mediaId).bytes : QByteArray();
    }
    void setMediaBytes(const QString &mediaId, const QByteArray &bytes)
    {
        m_media.replaceBytes(mediaId, bytes);
    }
    QStringList mediaIds() const { return m_media.ids(); }
    int receivedReports(const QString &mediaId) const { return m_received.value(mediaId); }

private:
    struct Chat {
        QString id;
        QString initiator;
        QString peer;
        QString initiatorDevice;
        QString acceptorDevice;
        QString status = QStringLiteral("pending");
        qint64 activity = 0;
    };
    struct Device {
        QString userId;
        QJsonObject keys;
        QList<QPair<QString, QString>> oneTimeKeys;
        std::optional<QPair<QString, QString>> fallback;
        QList<QJsonObject> queue;
    };
    struct Caller {
        QString userId;
        QString deviceId;
    };
    using Handler = std::function<FakeResponse(const FakeRequest &, const Caller &)>;

    void install();
    void addRoute(const QByteArray &method, const QString &pattern, Handler handler);
    std::optional<Caller> callerOf(const FakeRequest &request) const;
    QJsonObject chatMap(const Chat &chat, const QString &userId) const;
    FakeResponse chatAction(const FakeRequest &r, const Caller &caller);
    FakeResponse uploadKeys(const FakeRequest &r, const Caller &caller);
    FakeResponse sendToDevice(const FakeRequest &r, const Caller &caller);
    FakeResponse pullToDevice(const FakeRequest &r, const Caller &caller);

    FakeServer &m_server;
    FakeConversation &m_conversation;
    QPointer<FakeServer> m_serverAlive;
    QList<QPair<QByteArray, QString>> m_routes;
    QString registerDevice(const QString &userId, const QString &deviceId);

    QHash<QString, QString> m_tokenDevices; // access token → device id
    QHash<QString, Device> m_devices;
    QHash<QString, Chat> m_chats;
    QStringList m_chatOrder;
    QList<QJsonObject> m_sends;
    FakeMedia m_media;
    QHash<QString, int> m_received;
    qint64 m_nextMessageId = 0;
    int m_serial = 0;
    int m_signInDevices = 0;
    bool m_ownsSignInTokens = false;
};
