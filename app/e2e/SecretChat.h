/*
 * Wraps one JSON object and converts its members to typed values at each read. The accessors do
 * not fail: a missing or mistyped member reads as an empty text, false, 0 or none. Copies are
 * independent, so a change made with set() stays in that copy until its holder stores it.
 */
#pragma once

#include "records/PublicUser.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

// One secret chat as this device keeps it: a JSON object stored whole in the
// database, read and written through typed accessors. The peer's typing
// time lives in memory only.
class SecretChat {
public:
    SecretChat() = default;
    // None unless "id", "is_initiator", "status" and "peer" have their types.
    static std::optional<SecretChat> fromJson(const QJsonObject &json);
    const QJsonObject &toJson() const { return m_data; }

    QString id() const { return text("id"); }
    bool isInitiator() const { return flag("is_initiator"); }
    QString status() const { return text("status"); }
    QJsonObject peer() const { return m_data.value(QStringLiteral("peer")).toObject(); }
    std::optional<QString> peerDeviceId() const { return optionalText("peer_device_id"); }
    std::optional<QString> peerCurve() const { return optionalText("peer_curve"); }
    std::optional<QString> peerEd() const { return optionalText("peer_ed"); }
    bool isRequest() const { return flag("is_request"); }
    bool ready() const { return flag("ready"); }
    qint64 ttl() const { return number("ttl"); }
    qint64 lastActivity() const { return number("last_activity"); }
    bool directMedia() const { return flag("direct_media"); }

    // Takes any key and value unchecked; a wrong type shows up later as the accessor's default.
    void set(const char *key, const QJsonValue &value) { m_data.insert(QLatin1String(key), value); }

    QString peerId() const { return peer().value(QStringLiteral("id")).toString(); }
    PublicUser peerUser() const;
    bool isIncomingRequest() const { return !isInitiator() && status() == QLatin1String("pending"); }
    // A pending chat waits on the initiator's side, while on the other side it is an incoming
    // request. Once active, either side waits until "ready" is set.
    bool waiting() const { return !ready() && !isIncomingRequest(); }
    bool peerTyping() const;
    void setTypingUntil(std::optional<qint64> until) { m_typingUntil = until; }

private:
    explicit SecretChat(QJsonObject data) : m_data(std::move(data)) {}
    QString text(const char *key) const { return m_data.value(QLatin1String(key)).toString(); }
    std::optional<QString> optionalText(const char *key) const;
    bool flag(const char *key) const { return m_data.value(QLatin1String(key)).toBool(false); }
    // toInteger also falls back to 0 for a number with a fraction, such as 1.5.
    qint64 number(const char *key) const { return m_data.value(QLatin1String(key)).toInteger(0); }

    QJsonObject m_data;
    std::optional<qint64> m_typingUntil;
};
