/*
 * Turns stored JSON text into a proxy setting, writes it back as text and tells in words what
 * keeps it from being usable. Reading checks only JSON types and fills in defaults, so a setting
 * that was read may still hold an unusable host or port; problem() judges the values. toJson
 * decides which members are written, and encode only puts them in order.
 */
#include "core/net/ProxyConfig.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QStringList>
#include <QtCore/QJsonParseError>
#include <QtCore/QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A member that is absent or null takes its default; any other type than the
// expected one makes the whole setting unreadable.
template <typename T>
struct Member {
    // ok without a value means absent or null; ok false means a wrong type, and value is then
    // empty.
    bool ok = true;
    std::optional<T> value;
};

Member<QString> textMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString())
        return {false, std::nullopt};
    return {true, value.toString()};
}

Member<bool> boolMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isBool())
        return {false, std::nullopt};
    return {true, value.toBool()};
}

// A number cut to a whole number. Values beyond int are clamped: they fail
// the port check either way, and a cast would be undefined.
Member<int> portMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isDouble())
        return {false, std::nullopt};
    // Cuts towards zero: 1080.9 becomes 1080, and 0.5 becomes 0, which problem() refuses.
    const double number = std::trunc(value.toDouble());
    // NaN would pass through std::clamp unchanged and make the cast below undefined.
    if (!std::isfinite(number))
        return {false, std::nullopt};
    constexpr double low = std::numeric_limits<int>::min();
    constexpr double high = std::numeric_limits<int>::max();
    return {true, static_cast<int>(std::clamp(number, low, high))};
}

// One JSON value as compact text (through an array, the only way Qt writes a lone value).
QByteArray jsonText(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Drops the array's brackets: ["a"] is 5 bytes, so the 3 from index 1 remain, quotes included.
    return array.mid(1, array.size() - 2);
}

} // namespace

ProxyConfig::ProxyConfig(bool enabled, QString type, QString host, int port, std::optional<QString> username,
                         std::optional<QString> password)
    : m_enabled(enabled)
    , m_type(std::move(type))
    , m_host(std::move(host))
    , m_port(port)
    , m_username(std::move(username))
    , m_password(std::move(password))
{
}

std::optional<ProxyConfig> ProxyConfig::fromJsonString(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    // Malformed text and a root that is not an object give the same empty result as no text at
    // all.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto enabled = boolMember(object, QStringLiteral("enabled"));
    const auto type = textMember(object, QStringLiteral("type"));
    const auto host = textMember(object, QStringLiteral("host"));
    const auto port = portMember(object, QStringLiteral("port"));
    const auto username = textMember(object, QStringLiteral("username"));
    const auto password = textMember(object, QStringLiteral("password"));
    // One wrongly typed member rejects everything: a port written as "1080" in quotes is not
    // converted. Unknown members are ignored.
    if (!enabled.ok || !type.ok || !host.ok || !port.ok || !username.ok || !password.ok)
        return std::nullopt;
    // An empty object is readable: it gives a disabled SOCKS5 setting with no host and port 0.
    // Username and password get no default, so absent stays distinct from empty.
    return ProxyConfig(enabled.value.value_or(false), type.value.value_or(typeSocks5), host.value.value_or(QString()),
                       port.value.value_or(0), username.value, password.value);
}

QJsonObject ProxyConfig::toJson() const
{
    QJsonObject object{
        {QStringLiteral("enabled"), m_enabled},
        {QStringLiteral("type"), m_type},
        {QStringLiteral("host"), m_host},
        {QStringLiteral("port"), m_port},
    };
    // An absent credential is left out instead of written as null; an empty one is written, so
    // reading the text back keeps the difference.
    if (m_username)
        object.insert(QStringLiteral("username"), *m_username);
    if (m_password)
        object.insert(QStringLiteral("password"), *m_password);
    return object;
}

// Written by hand because QJsonObject sorts its keys and the stored form keeps
// the order enabled, type, host, port, username, password.
QString ProxyConfig::encode() const
{
    // A member that toJson adds but this list lacks would be silently dropped from the stored
    // text.
    static const QStringList order{QStringLiteral("enabled"), QStringLiteral("type"),     QStringLiteral("host"),
                                   QStringLiteral("port"),    QStringLiteral("username"), QStringLiteral("password")};
    const QJsonObject object = toJson();
    QByteArray text("{");
    for (const QString &key : order) {
        if (!object.contains(key))
            continue;
        // A size above 1 means a member already follows the opening brace, so a skipped member
        // never leaves a stray comma.
        if (text.size() > 1)
            text += ',';
        // Going through jsonText escapes quotes and backslashes inside the values.
        text += jsonText(QJsonValue(key)) + ':' + jsonText(object.value(key));
    }
    text += '}';
    return QString::fromUtf8(text);
}

// Reports the first failure only; no value means that type, host and port passed. Neither the
// enabled flag nor the credentials are looked at.
std::optional<QString> ProxyConfig::problem() const
{
    if (m_type != typeSocks5 && m_type != typeHttp)
        return QStringLiteral("Choose SOCKS5 or HTTP.");
    // Trimming serves this test alone: a host with a blank at its end passes here and is refused
    // by the next check.
    if (m_host.trimmed().isEmpty())
        return QStringLiteral("Enter the proxy server.");
    const bool hasBlank = std::any_of(m_host.cbegin(), m_host.cend(), [](QChar c) { return c.isSpace(); });
    if (hasBlank || m_host.contains(QLatin1Char('/')))
        return QStringLiteral("The server is a host name or address, without a scheme or path.");
    // Also catches a missing port, which was read as 0.
    if (m_port < 1 || m_port > 65535)
        return QStringLiteral("The port is a number from 1 to 65535.");
    return std::nullopt;
}

bool ProxyConfig::hasCredentials() const
{
    // Either one alone is enough, and an empty string counts as absent.
    return (m_username && !m_username->isEmpty()) || (m_password && !m_password->isEmpty());
}

QString ProxyConfig::typeLabel(const QString &type)
{
    if (type == typeSocks5)
        return QStringLiteral("SOCKS5");
    if (type == typeHttp)
        return QStringLiteral("HTTP");
    // An unknown type is shown as it stands; the comparison is case-sensitive.
    return type;
}
