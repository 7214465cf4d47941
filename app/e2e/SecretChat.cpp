/*
 * Checks a stored chat's required fields on the way in and reads the values that may be absent or
 * run out.
 */
#include "e2e/SecretChat.h"

#include "records/JsonValue.h"

#include <QtCore/QDateTime>

std::optional<SecretChat> SecretChat::fromJson(const QJsonObject &json)
{
    // A missing member fails these type tests too, but an empty text passes.
    if (!json.value(QStringLiteral("id")).isString() ||
        !json.value(QStringLiteral("is_initiator")).isBool() ||
        !json.value(QStringLiteral("status")).isString() || !json.value(QStringLiteral("peer")).isObject())
        return std::nullopt;
    return SecretChat(json);
}

std::optional<QString> SecretChat::optionalText(const char *key) const
{
    const QJsonValue value = m_data.value(QLatin1String(key));
    // JSON null counts as none, while an empty text is a value.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

PublicUser SecretChat::peerUser() const
{
    return fromQtJson<PublicUser>(peer());
}

bool SecretChat::peerTyping() const
{
    return m_typingUntil && QDateTime::currentMSecsSinceEpoch() < *m_typingUntil;
}
