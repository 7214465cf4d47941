#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

// One account signed in on this device with its tokens. Immutable; changes
// make a new value with copyWith.
class StoredAccount {
public:
    StoredAccount(QString userId, QString phoneNumber, std::optional<QString> displayName, QString accessToken,
                  QString refreshToken);

    const QString &userId() const { return m_userId; }
    const QString &phoneNumber() const { return m_phoneNumber; }
    const std::optional<QString> &displayName() const { return m_displayName; }
    const QString &accessToken() const { return m_accessToken; }
    const QString &refreshToken() const { return m_refreshToken; }

    // Each argument left empty keeps the old value; userId and phoneNumber never change in place.
    StoredAccount copyWith(std::optional<QString> accessToken = std::nullopt,
                           std::optional<QString> displayName = std::nullopt,
                           std::optional<QString> refreshToken = std::nullopt) const;

    // The five keys in the fixed order "user_id", "phone_number",
    // "display_name" (null when none), "access_token", "refresh_token".
    QByteArray toJson() const;
    QJsonObject toJsonObject() const;
    // Raises std::invalid_argument when "user_id" is not a text or another
    // present key is not a text or null.
    static StoredAccount fromJson(const QJsonObject &json);

    bool operator==(const StoredAccount &other) const = default;

private:
    QString m_userId;
    QString m_phoneNumber;
    std::optional<QString> m_displayName;
    QString m_accessToken;
    QString m_refreshToken;
};
