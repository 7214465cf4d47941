/*
 * Turns a signed-in account into JSON text and back. toJson writes the keys by hand in a fixed
 * order, and toJsonObject parses that same text, so the two forms cannot drift apart. fromJson
 * reads each key through optionalText and insists only on the user id.
 */
#include "core/storage/StoredAccount.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>

#include <stdexcept>

namespace {

// One JSON string literal, escaped by Qt's writer.
QByteArray jsonString(const QString &text)
{
    // The text is wrapped in a one-element array, written compactly, and the two brackets are cut
    // off: a"b becomes ["a\"b"], 8 bytes, of which the middle 6 are kept.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// A missing key and a JSON null both give nullopt; another type throws with the key's name but not
// its value, which may be a token.
std::optional<QString> optionalText(const QJsonObject &json, const char *key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw std::invalid_argument(std::string("stored account: \"") + key + "\" is not a text");
    return value.toString();
}

} // namespace

StoredAccount::StoredAccount(QString userId, QString phoneNumber, std::optional<QString> displayName,
                             QString accessToken, QString refreshToken)
    : m_userId(std::move(userId))
    , m_phoneNumber(std::move(phoneNumber))
    , m_displayName(std::move(displayName))
    , m_accessToken(std::move(accessToken))
    , m_refreshToken(std::move(refreshToken))
{
}

StoredAccount StoredAccount::copyWith(std::optional<QString> accessToken, std::optional<QString> displayName,
                                      std::optional<QString> refreshToken) const
{
    // An empty string is still a value and replaces the old one; only nullopt keeps it.
    return StoredAccount(m_userId, m_phoneNumber, displayName ? displayName : m_displayName,
                         accessToken.value_or(m_accessToken), refreshToken.value_or(m_refreshToken));
}

QByteArray StoredAccount::toJson() const
{
    // Written by hand: QJsonObject would sort the keys.
    QByteArray out = "{\"user_id\":" + jsonString(m_userId);
    out += ",\"phone_number\":" + jsonString(m_phoneNumber);
    // null and "" stay distinct, so fromJson gives back no name or an empty name as it was.
    out += ",\"display_name\":" + (m_displayName ? jsonString(*m_displayName) : QByteArray("null"));
    out += ",\"access_token\":" + jsonString(m_accessToken);
    out += ",\"refresh_token\":" + jsonString(m_refreshToken) + '}';
    return out;
}

QJsonObject StoredAccount::toJsonObject() const
{
    return QJsonDocument::fromJson(toJson()).object();
}

StoredAccount StoredAccount::fromJson(const QJsonObject &json)
{
    const std::optional<QString> userId = optionalText(json, "user_id");
    if (!userId)
        throw std::invalid_argument("stored account: \"user_id\" is missing");
    // Absent phone number or tokens become empty strings, while an absent display name stays
    // nullopt.
    return StoredAccount(*userId, optionalText(json, "phone_number").value_or(QString()),
                         optionalText(json, "display_name"), optionalText(json, "access_token").value_or(QString()),
                         optionalText(json, "refresh_token").value_or(QString()));
}
