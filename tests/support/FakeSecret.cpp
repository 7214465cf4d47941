/*
 * Plays the server side of secret chats: the chats, the devices' keys and the per-device message
 * queues. addRoute() turns the bearer token of a request into a user and device before a handler
 * runs, so a device has to be registered, by addDevice() or through the sign-in hook, for its
 * requests to reach its own entry. Handlers and test accessors share m_devices, keyed by device
 * id, and m_chats, whose creation order m_chatOrder keeps. Chat changes and queued messages are
 * announced through the FakeConversation; messages stay queued until they are acknowledged.
 */
#include "FakeSecret.h"

#include "FakeSignIn.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>

namespace FakeSecretDetail {
// Fixed to UTC, so the text ends in Z whatever the machine's time zone: 0 gives
// 1970-01-01T00:00:00.000Z.
QString isoOf(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}
} // namespace FakeSecretDetail

using namespace FakeSecretDetail;

FakeSecret::FakeSecret(FakeServer &server, FakeConversation &conversation, QObject *parent)
    : QObject(parent), m_server(server), m_conversation(conversation), m_serverAlive(&server), m_media(server)
{
    install();
}

FakeSecret::~FakeSecret()
{
    // The hook captures this object and must not outlive it; a hook set by someone else is left
    // alone. This comes before the server test because it needs only the conversation, which must
    // still exist here.
    if (m_ownsSignInTokens)
        m_conversation.signIn().accessTokenFor = {};
    if (!m_serverAlive)
        return;
    // The handlers capture this object as well and would be called on a dead one if their routes
    // stayed.
    for (const auto &route : std::as_const(m_routes))
        m_server.removeRoute(route.first, route.second);
}

// The token has the three dotted parts of a JWT, but only the middle one varies: the user and
// device ids as base64url JSON without padding. The same pair gives the same token.
QString FakeSecret::tokenFor(const QString &userId, const QString &deviceId)
{
    const QByteArray claims =
        QJsonDocument(QJsonObject{{QStringLiteral("sub"), userId}, {QStringLiteral("device_id"), deviceId}})
            .toJson(QJsonDocument::Compact);
    const auto url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    return QStringLiteral("eyJhbGciOiJub25lIn0.%1.c2ln").arg(QString::fromLatin1(claims.toBase64(url)));
}

QString FakeSecret::addDevice(const QString &userId, const QString &deviceId)
{
    // registerDevice() fills only the tables here; callerOf() asks the conversation whose token it
    // is, so the token goes there too.
    const QString token = registerDevice(userId, deviceId);
    m_conversation.addUser({userId, userId, {}, {}}, token);
    return token;
}

QString FakeSecret::registerDevice(const QString &userId, const QString &deviceId)
{
    const QString token = tokenFor(userId, deviceId);
    m_tokenDevices.insert(token, deviceId);
    // Only the owner is set, so keys and messages already held for this device id stay, including
    // messages sent to it before it was registered.
    m_devices[deviceId].userId = userId;
    return token;
}

void FakeSecret::giveSignInsDevices()
{
    m_ownsSignInTokens = true;
    m_conversation.signIn().accessTokenFor = [this](const QString &userId) {
        // The counter runs over all users, so each call makes a new device: after u1-device-3
        // comes u2-device-4.
        return registerDevice(userId, QStringLiteral("%1-device-%2").arg(userId).arg(++m_signInDevices));
    };
}

// Notes the route for removal by the destructor and puts the token check in front, so a handler
// runs only with a known user and other requests end in 401.
void FakeSecret::addRoute(const QByteArray &method, const QString &pattern, Handler handler)
{
    m_routes.append({method, pattern});
    m_server.route(method, pattern, [this, handler](const FakeRequest &r) {
        const std::optional<Caller> caller = callerOf(r);
        if (!caller)
            return FakeResponse::error(401, QStringLiteral("unauthorized"));
        return handler(r, *caller);
    });
}

std::optional<FakeSecret::Caller> FakeSecret::callerOf(const FakeRequest &request) const
{
    const QByteArray auth = request.header("Authorization");
    if (!auth.startsWith("Bearer "))
        return std::nullopt;
    const QString token = QString::fromUtf8(auth.mid(7));
    const std::optional<QString> user = m_conversation.userOfToken(token);
    if (!user)
        return std::nullopt;
    // A token the conversation knows but that was not registered here passes with an empty device
    // id.
    return Caller{*user, m_tokenDevices.value(token)};
}

// Describes the chat from userId's side, so it reads differently for its two members. While u1
// waits for u2 to accept, u1 sees peer u2 with a null device, and u2 sees peer u1 with the device
// that asked. Anyone who is not the initiator is taken for the peer, so membership has to be
// settled before the call.
QJsonObject FakeSecret::chatMap(const Chat &chat, const QString &userId) const
{
    const bool initiator = chat.initiator == userId;
    const QString other = initiator ? chat.peer : chat.initiator;
    const QString device = initiator ? chat.acceptorDevice : chat.initiatorDevice;
    return QJsonObject{
        {QStringLiteral("id"), chat.id},
        {QStringLiteral("status"), chat.status},
        {QStringLiteral("is_initiator"), initiator},
        {QStringLiteral("peer"),
         QJsonObject{{QStringLiteral("id"), other},
                     {QStringLiteral("display_name"), peerNames.value(other, other)}}},
        {QStringLiteral("peer_device_id"), device.isEmpty() ? QJsonValue() : QJsonValue(device)},
        {QStringLiteral("is_request"), !initiator && requestFlag},
        {QStringLiteral("last_activity_at"), isoOf(chat.activity)}};
}

void FakeSecret::install()
{
    // Registered directly, not by addRoute(), so it answers without a token; the route is
    // therefore noted by hand for the destructor.
    m_server.route("GET", QStringLiteral("/api/v1/app/config"), [this](const FakeRequest &) {
        return FakeResponse::data(QJsonObject{{QStringLiteral("secret_chats"), secretChatsEnabled}});
    });
    m_routes.append({"GET", QStringLiteral("/api/v1/app/config")});

    addRoute("GET", QStringLiteral("/api/v1/secret-chats"), [this](const FakeRequest &, const Caller &me) {
        QJsonArray list;
        // Closed chats only drop out of this list; chatStatus() and chatIds() still know them.
        for (const QString &id : std::as_const(m_chatOrder)) {
            const Chat &c = m_chats[id];
            if ((c.initiator == me.userId || c.peer == me.userId) && c.status != QLatin1String("closed"))
                list.append(chatMap(c, me.userId));
        }
        return FakeResponse::data(list);
    });
    addRoute("POST", QStringLiteral("/api/v1/secret-chats"), [this](const FakeRequest &r, const Caller &me) {
        Chat c;
        c.id = QStringLiteral("sc%1").arg(++m_serial);
        c.initiator = me.userId;
        c.peer = r.jsonObject().value(QStringLiteral("user_id")).toString();
        c.initiatorDevice = me.deviceId;
        c.activity = QDateTime::currentMSecsSinceEpoch();
        m_chats.insert(c.id, c);
        m_chatOrder.append(c.id);
        // The push shows the chat as the peer sees it, the answer below as its creator does.
        m_conversation.pushToUser(c.peer, QStringLiteral("secret_chat.requested"), chatMap(c, c.peer));
        return FakeResponse::data(chatMap(c, me.userId));
    });
    addRoute("POST", QStringLiteral("/api/v1/secret-chats/{id}/{action}"),
             [this](const FakeRequest &r, const Caller &me) { return chatAction(r, me); });

    addRoute("POST", QStringLiteral("/api/v1/keys/upload"),
             [this](const FakeRequest &r, const Caller &me) { return uploadKeys(r, me); });
    addRoute("POST", QStringLiteral("/api/v1/keys/query"), [this](const FakeRequest &r, const Caller &) {
        QJsonObject users;
        for (const QJsonValue &user : r.jsonObject().value(QStringLiteral("user_ids")).toArray()) {
            QJsonArray devices;
            // A device without uploaded keys is skipped, and a user with no such device still gets
            // an empty list.
            for (auto it = m_devices.cbegin(); it != m_devices.cend(); ++it) {
                if (it->userId == user.toString() && !it->keys.isEmpty())
                    devices.append(it->keys);
            }
            users.insert(user.toString(), QJsonObject{{QStringLiteral("devices"), devices}});
        }
        return FakeResponse::data(QJsonObject{{QStringLiteral("users"), users}});
    });
    addRoute("POST", QStringLiteral("/api/v1/keys/claim"), [this](const FakeRequest &r, const Caller &) {
        QJsonObject keys;
        for (const QJsonValue &id : r.jsonObject().value(QStringLiteral("device_ids")).toArray()) {
            Device &device = m_devices[id.toString()];
            // One-time keys are used up in order, the fallback is not: with one of each, the first
            // claim gets the one-time key and later ones the fallback. claimFallbackOnly leaves
            // the one-time keys in place, and a device with nothing to give is absent from the
            // answer.
            if (!device.oneTimeKeys.isEmpty() && !claimFallbackOnly) {
                const auto key = device.oneTimeKeys.takeFirst();
                keys.insert(id.toString(), QJsonObject{{QStringLiteral("key_id"), key.first},
                                                       {QStringLiteral("key"), key.second}});
            } else if (device.fallback) {
                keys.insert(id.toString(), QJsonObject{{QStringLiteral("key_id"), device.fallback->first},
                                                       {QStringLiteral("key"), device.fallback->second},
                                                       {QStringLiteral("fallback"), true}});
            }
        }
        return FakeResponse::data(QJsonObject{{QStringLiteral("keys"), keys}});
    });

    addRoute("POST", QStringLiteral("/api/v1/to-device"),
             [this](const FakeRequest &r, const Caller &me) { return sendToDevice(r, me); });
    addRoute("GET", QStringLiteral("/api/v1/to-device"),
             [this](const FakeRequest &r, const Caller &me) { return pullToDevice(r, me); });
    addRoute("POST", QStringLiteral("/api/v1/to-device/ack"), [this](const FakeRequest &r, const Caller &me) {
        // The failure comes before the removal, so the messages stay queued and can be pulled
        // again.
        if (loseAcks > 0) {
            --loseAcks;
            return FakeResponse::error(500, QStringLiteral("server_error"));
        }
        // The bound is inclusive: up_to_id 5 on a queue of 4, 5, 7 leaves 7.
        const qint64 upTo = r.jsonObject().value(QStringLiteral("up_to_id")).toInteger();
        m_devices[me.deviceId].queue.removeIf(
            [upTo](const QJsonObject &m) { return m.value(QStringLiteral("id")).toInteger() <= upTo; });
        return FakeResponse::noContent();
    });

    addRoute("POST", QStringLiteral("/api/v1/media/{id}/received"),
             [this](const FakeRequest &r, const Caller &) {
                 ++m_received[r.param(QStringLiteral("id"))];
                 return FakeResponse::noContent();
             });
}

FakeResponse FakeSecret::chatAction(const FakeRequest &r, const Caller &me)
{
    const QString id = r.param(QStringLiteral("id"));
    const QString action = r.param(QStringLiteral("action"));
    auto it = m_chats.find(id);
    // A chat between other users answers just like an unknown id.
    if (it == m_chats.end() || (it->initiator != me.userId && it->peer != me.userId))
        return FakeResponse::error(404, QStringLiteral("not_found"));
    Chat &c = *it;
    const QString other = c.initiator == me.userId ? c.peer : c.initiator;
    if (action == QLatin1String("accept")) {
        // Only the invited user can accept, and only once: a repeated accept finds the status
        // active and gets 409.
        if (c.peer != me.userId || c.status != QLatin1String("pending"))
            return FakeResponse::error(409, QStringLiteral("conflict"));
        // Status and device are set before chatMap() runs, as the push tells the initiator which
        // device accepted.
        c.status = QStringLiteral("active");
        c.acceptorDevice = me.deviceId;
        c.activity = QDateTime::currentMSecsSinceEpoch();
        m_conversation.pushToUser(other, QStringLiteral("secret_chat.accepted"), chatMap(c, other));
        return FakeResponse::data(chatMap(c, me.userId));
    }
    // Either member may end the chat in any status, and ending it again pushes again.
    if (action == QLatin1String("decline") || action == QLatin1String("close")) {
        c.status = QStringLiteral("closed");
        m_conversation.pushToUser(other, QStringLiteral("secret_chat.closed"),
                                  QJsonObject{{QStringLiteral("secret_chat_id"), id}});
        return FakeResponse::data(QJsonValue::Null);
    }
    if (action == QLatin1String("report"))
        return FakeResponse::data(QJsonObject{{QStringLiteral("ok"), true}});
    return FakeResponse::error(404, QStringLiteral("not_found"));
}

// Merges an upload into the caller's device: the key document is replaced only when the upload has
// one, one-time keys are added to those left, and a new fallback takes the place of the old. So 3
// left plus 2 uploaded reports 5, and an empty upload just reads the counts.
FakeResponse FakeSecret::uploadKeys(const FakeRequest &r, const Caller &me)
{
    Device &device = m_devices[me.deviceId];
    device.userId = me.userId;
    const QJsonObject body = r.jsonObject();
    if (body.contains(QStringLiteral("device_keys")))
        device.keys = body.value(QStringLiteral("device_keys")).toObject();
    const QJsonObject oneTime = body.value(QStringLiteral("one_time_keys")).toObject();
    for (auto it = oneTime.begin(); it != oneTime.end(); ++it)
        device.oneTimeKeys.append({it.key(), it.value().toString()});
    const QJsonObject fallback = body.value(QStringLiteral("fallback_key")).toObject();
    if (!fallback.isEmpty())
        device.fallback =
            QPair<QString, QString>(fallback.begin().key(), fallback.begin().value().toString());
    return FakeResponse::data(
        QJsonObject{{QStringLiteral("one_time_key_count"), qint64(device.oneTimeKeys.size())},
                    {QStringLiteral("fallback_key_present"), device.fallback.has_value()}});
}

FakeResponse FakeSecret::sendToDevice(const FakeRequest &r, const Caller &me)
{
    const QJsonObject body = r.jsonObject();
    m_sends.append(body);
    // The type is shared by the whole request, while chat and content belong to each message; the
    // sender is taken from the token, not from the body.
    for (const QJsonValue &value : body.value(QStringLiteral("messages")).toArray()) {
        const QJsonObject message = value.toObject();
        enqueue(
            message.value(QStringLiteral("device_id")).toString(),
            QJsonObject{{QStringLiteral("type"), body.value(QStringLiteral("type"))},
                        {QStringLiteral("secret_chat_id"), message.value(QStringLiteral("secret_chat_id"))},
                        {QStringLiteral("sender_user_id"), me.userId},
                        {QStringLiteral("sender_device_id"), me.deviceId},
                        {QStringLiteral("content"), message.value(QStringLiteral("content"))}});
    }
    // The messages are queued by now, so only the answer is lost: a client that sends again puts
    // second copies in the queues, with new ids.
    if (loseSendAnswers > 0) {
        --loseSendAnswers;
        return FakeResponse::error(500, QStringLiteral("server_error"));
    }
    return FakeResponse::noContent();
}

// Ids come from one counter for all devices, so those in a queue rise but may have gaps: sends to
// a, b, a with ids 4, 5, 6 leave a with 4 and 6. The push carries no message and comes after the
// append, so that a pull made on it finds the message. Without a known owner the message waits
// unannounced.
qint64 FakeSecret::enqueue(const QString &deviceId, QJsonObject message)
{
    const qint64 id = ++m_nextMessageId;
    message.insert(QStringLiteral("id"), id);
    Device &device = m_devices[deviceId];
    device.queue.append(message);
    if (!device.userId.isEmpty())
        m_conversation.pushToUser(device.userId, QStringLiteral("to_device"), QJsonObject{});
    return id;
}

FakeResponse FakeSecret::pullToDevice(const FakeRequest &r, const Caller &me)
{
    const qint64 after = r.queryItem(QStringLiteral("after")).toLongLong();
    // A missing or zero limit becomes 1, which also guarantees that items is not empty when its
    // last entry is read for the cursor.
    const int limit = std::max(1, r.queryItem(QStringLiteral("limit")).toInt());
    QJsonArray items;
    bool more = false;
    for (const QJsonObject &m : m_devices.value(me.deviceId).queue) {
        if (m.value(QStringLiteral("id")).toInteger() <= after)
            continue;
        // Reached only with a further message at hand, so a page that fits exactly has no cursor.
        // With 4, 6, 9 and limit 2 the page is 4, 6 with cursor "6", and after=6 then gives 9 and
        // a null cursor.
        if (items.size() == limit) {
            more = true;
            break;
        }
        items.append(m);
    }
    const QString next =
        more ? QString::number(items.last().toObject().value(QStringLiteral("id")).toInteger()) : QString();
    return FakeResponse::page(items, next);
}

QString FakeSecret::chatStatus(const QString &chatId) const
{
    // An unknown id gives the status of a default-made Chat, so this does not tell whether the
    // chat exists; chatIds() does.
    return m_chats.value(chatId).status;
}

QStringList FakeSecret::chatIds() const
{
    return m_chatOrder;
}

QJsonObject FakeSecret::deviceKeys(const QString &deviceId) const
{
    return m_devices.value(deviceId).keys;
}

int FakeSecret::oneTimeKeyCount(const QString &deviceId) const
{
    return int(m_devices.value(deviceId).oneTimeKeys.size());
}

QList<QJsonObject> FakeSecret::queue(const QString &deviceId) const
{
    return m_devices.value(deviceId).queue;
}

// Replaces the document that the query route gives out, until the next upload with device_keys.
// One-time and fallback keys stay as they were.
void FakeSecret::setDeviceKeys(const QString &deviceId, const QJsonObject &document)
{
    m_devices[deviceId].keys = document;
}
