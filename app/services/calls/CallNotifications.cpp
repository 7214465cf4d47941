/*
 * Raises and withdraws the desktop notification of an incoming call over the session bus, and
 * turns button presses on it back into call actions. show() stores the encoded payload at once,
 * but the server's id arrives later in an asynchronous reply. m_id, m_payload and m_generation
 * together decide whether a reply, a press or a closing still concerns the current notification. A
 * press is matched by id, and its call is then recovered by decoding m_payload. The static
 * functions keep no call state, so they work without a notification being shown.
 */
#include "services/calls/CallNotifications.h"

#include "core/Log.h"
#include "core/api/JsonBody.h"

#include <QtCore/QJsonDocument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

namespace CallNotificationsBus {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kPrefix = QStringLiteral("call:");
constexpr int kCallTimeoutMs = 5000;

// These are the only keys that survive encoding, in this order. A map with chat_id, call_id and an
// unlisted key yields call_id first, then chat_id, and the unlisted key is dropped.
const QStringList &payloadKeys()
{
    static const QStringList keys{QStringLiteral("call_id"),         QStringLiteral("chat_id"),
                                  QStringLiteral("call_type"),       QStringLiteral("caller_name"),
                                  QStringLiteral("account_user_id"), QStringLiteral("secret_chat_id")};
    return keys;
}

QDBusMessage busCall(const QString &method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kService, method);
}

} // namespace CallNotificationsBus

using namespace CallNotificationsBus;

CallNotifications::CallNotifications(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The server's signals also concern notifications of other programs, so both slots filter by
    // id. The argument types in SLOT must fit the D-Bus signature (uint and string here, two uints
    // below), or the slot is not matched.
    bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                SLOT(onClosed(uint, uint)));
}

QString CallNotifications::encodePayload(const QJsonObject &map)
{
    // The keys in their fixed order (a QJsonObject would sort them).
    JsonBody kept;
    for (const QString &key : payloadKeys()) {
        const QJsonValue value = map.value(key);
        // A null value is treated like a missing one: the key is left out altogether.
        if (!value.isUndefined() && !value.isNull())
            kept.add(key, value);
    }
    return kPrefix + QString::fromUtf8(kept.text());
}

std::optional<QJsonObject> CallNotifications::decodePayload(const std::optional<QString> &text)
{
    if (!text || !text->startsWith(kPrefix))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->mid(kPrefix.size()).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // A numeric call_id is refused rather than converted. An empty string still passes here;
    // show() is where that is turned away.
    if (!object.value(QStringLiteral("call_id")).isString())
        return std::nullopt;
    return object;
}

QString CallNotifications::secretRingId(const QString &secretChatId)
{
    return QStringLiteral("secret:") + secretChatId;
}

QString CallNotifications::titleOf(const QJsonObject &map)
{
    // toString() gives an empty string for a missing or non-string name, so those cases and a name
    // of blanks alike fall back to the general title.
    const QString name = map.value(QStringLiteral("caller_name")).toString().trimmed();
    return name.isEmpty() ? QStringLiteral("Incoming call") : name;
}

QString CallNotifications::bodyOf(const QJsonObject &map)
{
    // Whatever is not exactly "video", a missing type included, is worded as a voice call.
    const bool video = map.value(QStringLiteral("call_type")).toString() == QLatin1String("video");
    if (map.value(QStringLiteral("secret_chat_id")).isString())
        return video ? QStringLiteral("Incoming secret video call") : QStringLiteral("Incoming secret call");
    return video ? QStringLiteral("Incoming video call") : QStringLiteral("Incoming voice call");
}

bool CallNotifications::takeMessage(const QVariantList &message, const Handler &handler)
{
    if (message.size() != 3)
        return false;
    // Every three-item message is acknowledged before it is looked at, so
    // its sender never waits on the handling; a malformed one is dropped.
    const QVariant data = message.at(1);
    // The types are compared strictly, with no conversion: a number as the action is dropped
    // although a QVariant could turn it into text.
    if (message.at(0).typeId() != QMetaType::QString ||
        (data.typeId() != QMetaType::QVariantMap && data.typeId() != QMetaType::QJsonObject))
        return true;
    // Both accepted map forms end as a QJsonObject, so the handler deals with one type only.
    const QJsonObject payload = data.typeId() == QMetaType::QJsonObject
                                    ? data.toJsonObject()
                                    : QJsonObject::fromVariantMap(data.toMap());
    handler(message.at(0).toString(), payload);
    return true;
}

void CallNotifications::show(const QJsonObject &map)
{
    const QJsonValue callId = map.value(QStringLiteral("call_id"));
    if (!callId.isString() || callId.toString().isEmpty())
        return;
    // The reply handler keeps this number to recognise its own request. If show() takes 1 and
    // cancel() then raises the counter to 2, the late reply for 1 is not adopted as the current
    // id.
    const quint64 generation = ++m_generation;
    // Set before the server replies, so that a cancel() in the meantime can already tell which
    // call is being shown.
    m_payload = encodePayload(map);
    // The list is flat: each key is followed by its label. The key comes back through
    // ActionInvoked, and "default" stands for a click on the notification itself.
    const QStringList actions{QStringLiteral("default"), QStringLiteral("Open"),
                              QStringLiteral("answer"),  QStringLiteral("Accept"),
                              QStringLiteral("decline"), QStringLiteral("Decline")};
    // The urgency has to travel as a D-Bus byte, hence uchar; a plain int would be sent as a
    // 32-bit integer. The value 2 means critical.
    const QVariantMap hints{{QStringLiteral("category"), QStringLiteral("call.incoming")},
                            {QStringLiteral("urgency"), QVariant::fromValue(uchar(2))},
                            {QStringLiteral("desktop-entry"), QStringLiteral("kestrano")}};
    QDBusMessage notify = busCall(QStringLiteral("Notify"));
    // m_id is the notification to replace, and 0 asks for a new one. The closing -1 leaves the
    // display time to the server.
    notify << QStringLiteral("Kestrano") << m_id << QString() << titleOf(map) << bodyOf(map) << actions
           << hints << -1;
    auto *watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) {
                    logLine(QStringLiteral("call notifications"), QStringLiteral("show failed"),
                            reply.error().message());
                    return;
                }
                if (generation != m_generation) {
                    // Cancelled (or replaced) while the server drew it.
                    if (m_payload.isEmpty())
                        QDBusConnection::sessionBus().asyncCall(busCall(QStringLiteral("CloseNotification"))
                                                                << reply.value());
                    return;
                }
                m_id = reply.value();
                emit shownChanged();
            });
}

void CallNotifications::cancel(const QString &callId)
{
    if (m_payload.isEmpty())
        return;
    const std::optional<QJsonObject> shown = decodePayload(m_payload);
    // Only a readable payload with another call_id keeps the notification up; if the payload
    // cannot be decoded, it is removed whatever id was asked for.
    if (!callId.isEmpty() && shown && shown->value(QStringLiteral("call_id")).toString() != callId)
        return;
    ++m_generation;
    m_payload.clear();
    // With no id known yet there is nothing to close; the reply still under way finds its
    // generation outdated and closes its notification itself.
    if (m_id != 0)
        QDBusConnection::sessionBus().asyncCall(busCall(QStringLiteral("CloseNotification")) << m_id);
    m_id = 0;
    emit shownChanged();
}

void CallNotifications::onActionInvoked(uint id, const QString &key)
{
    if (id == 0 || id != m_id)
        return;
    const std::optional<QJsonObject> payload = decodePayload(m_payload);
    const QString action = key == QLatin1String("default") ? QStringLiteral("open") : key;
    if (!payload || (action != QLatin1String("open") && action != QLatin1String("answer") &&
                     action != QLatin1String("decline"))) {
        logLine(QStringLiteral("call notifications"), QStringLiteral("action refused"), key);
        return;
    }
    // The local variable hides the signal of the same name, so this-> is needed. The payload is a
    // separate copy, which stays valid if a receiver calls cancel() during the signal.
    emit this->action(action, *payload);
}

void CallNotifications::onClosed(uint id, uint)
{
    // cancel() has already set m_id to 0 when the server confirms the closing, so that
    // confirmation stops here and shownChanged is not emitted twice.
    if (id == 0 || id != m_id)
        return;
    m_id = 0;
    m_payload.clear();
    emit shownChanged();
}
