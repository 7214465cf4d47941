/*
 * Checks and builds the JSON object behind a stored message. Both factories end in the private
 * constructor, so a message made through them has its five required fields with the right types,
 * and the readers look fields up in that one object.
 */
#include "e2e/SecretMessage.h"

std::optional<SecretMessage> SecretMessage::fromJson(const QJsonObject &json)
{
    // Only types are checked: an empty id or an unknown kind passes, and further fields are kept
    // as they came.
    if (!json.value(QStringLiteral("id")).isString() || !json.value(QStringLiteral("chat_id")).isString() ||
        !json.value(QStringLiteral("out")).isBool() || !json.value(QStringLiteral("ts")).isDouble() ||
        !json.value(QStringLiteral("kind")).isString())
        return std::nullopt;
    return SecretMessage(json);
}

SecretMessage SecretMessage::create(const QString &id, const QString &chatId, bool out, qint64 ts,
                                    const QString &kind)
{
    return SecretMessage(QJsonObject{{QStringLiteral("id"), id},
                                     {QStringLiteral("chat_id"), chatId},
                                     {QStringLiteral("out"), out},
                                     {QStringLiteral("ts"), ts},
                                     {QStringLiteral("kind"), kind},
                                     {QStringLiteral("ttl"), 0},
                                     {QStringLiteral("edited"), false},
                                     {QStringLiteral("read"), false},
                                     {QStringLiteral("state"), QStringLiteral("sent")}});
}

std::optional<QString> SecretMessage::body() const
{
    const QJsonValue value = m_data.value(QStringLiteral("body"));
    // Keeps a missing body apart from an empty one.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

void SecretMessage::setMediaState(const QString &state)
{
    // media() returns a copy, so the changed record has to be stored again; without media this
    // makes a record holding only "state".
    QJsonObject record = media();
    record.insert(QStringLiteral("state"), state);
    set("media", record);
}

bool SecretMessage::isService() const
{
    const QString k = kind();
    // An empty or unknown kind therefore counts as service too.
    return k != QLatin1String("text") && k != QLatin1String("media");
}

std::optional<qint64> SecretMessage::optionalNumber(const char *key) const
{
    const QJsonValue value = m_data.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    // A number with a fraction, such as 1.5, reads as 0.
    return value.toInteger();
}
