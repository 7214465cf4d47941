#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

// The user's proxy setting, immutable. Kept as JSON in the secure store under
// "settings_proxy" because it may hold credentials.
class ProxyConfig {
public:
    static inline const QString typeSocks5 = QStringLiteral("socks5");
    static inline const QString typeHttp = QStringLiteral("http");

    ProxyConfig() = default;
    ProxyConfig(bool enabled, QString type, QString host, int port, std::optional<QString> username = std::nullopt,
                std::optional<QString> password = std::nullopt);

    bool enabled() const { return m_enabled; }
    const QString &type() const { return m_type; }
    const QString &host() const { return m_host; }
    int port() const { return m_port; }
    const std::optional<QString> &username() const { return m_username; }
    const std::optional<QString> &password() const { return m_password; }

    // The setting stored as text; none for no text or for anything that does
    // not decode (not JSON, not an object, a member of the wrong type).
    static std::optional<ProxyConfig> fromJsonString(const std::optional<QString> &text);
    // The stored form; "username" and "password" only when set.
    QJsonObject toJson() const;
    QString encode() const;

    // The first reason the setting cannot be used, as a user text, or none.
    std::optional<QString> problem() const;
    // True when the username or the password is set and not empty.
    bool hasCredentials() const;
    // Enabled and without a problem: connections go through it.
    bool isUsable() const { return m_enabled && !problem(); }

    // "SOCKS5" or "HTTP" for the two types; the type itself otherwise.
    static QString typeLabel(const QString &type);

    bool operator==(const ProxyConfig &other) const = default;

private:
    bool m_enabled = false;
    QString m_type = typeSocks5;
    QString m_host;
    int m_port = 0;
    std::optional<QString> m_username;
    std::optional<QString> m_password;
};
