#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

// One stored message of a secret chat: a JSON object kept whole in the
// database, read and written through typed accessors.
class SecretMessage {
public:
    SecretMessage() = default;
    // None unless "id", "chat_id", "out", "ts" and "kind" have their types.
    static std::optional<SecretMessage> fromJson(const QJsonObject &json);
    // A new message with the fields every message has.
    static SecretMessage create(const QString &id, const QString &chatId, bool out, qint64 ts,
                                const QString &kind);
    const QJsonObject &toJson() const { return m_data; }

    QString id() const { return m_data.value(QStringLiteral("id")).toString(); }
    QString chatId() const { return m_data.value(QStringLiteral("chat_id")).toString(); }
    bool out() const { return m_data.value(QStringLiteral("out")).toBool(); }
    qint64 ts() const { return m_data.value(QStringLiteral("ts")).toInteger(); }
    QString kind() const { return m_data.value(QStringLiteral("kind")).toString(); }
    std::optional<QString> body() const;
    QJsonObject media() const { return m_data.value(QStringLiteral("media")).toObject(); }
    bool hasMedia() const { return m_data.value(QStringLiteral("media")).isObject(); }
    qint64 ttl() const { return m_data.value(QStringLiteral("ttl")).toInteger(0); }
    bool edited() const { return m_data.value(QStringLiteral("edited")).toBool(false); }
    bool read() const { return m_data.value(QStringLiteral("read")).toBool(false); }
    std::optional<qint64> seenAt() const { return optionalNumber("seen_at"); }
    std::optional<qint64> expiresAt() const { return optionalNumber("expires_at"); }
    QString state() const { return m_data.value(QStringLiteral("state")).toString(QStringLiteral("sent")); }

    void set(const char *key, const QJsonValue &value) { m_data.insert(QLatin1String(key), value); }
    void setMediaState(const QString &state);

    // Every kind but "text" and "media".
    bool isService() const;
    // "text" or "media": the kinds that count down and take read marks.
    bool isContent() const { return !isService(); }

private:
    explicit SecretMessage(QJsonObject data) : m_data(std::move(data)) {}
    std::optional<qint64> optionalNumber(const char *key) const;

    QJsonObject m_data;
};
