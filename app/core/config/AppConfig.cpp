/*
 * Decides which servers the client talks to and builds the addresses and version labels derived
 * from them. Both origins are read from the environment on first use, with built-in values as
 * fallback, and kept in one process-wide object that the URL methods read. reload replaces that
 * object; strings handed out earlier keep the old origin.
 */
#include "core/config/AppConfig.h"

#include "core/Log.h"

#include <QtCore/QUrl>


namespace {

struct Origins {
    QString api;
    QString web;
};

// A malformed override must not leave the client without a server: it is
// logged and the built-in origin stays.
QString originFrom(const QProcessEnvironment &environment, const QString &variable, const QString &builtIn)
{
    // Only an unset variable is skipped silently. One that is set but empty fails normalization,
    // so it is logged before the built-in origin is used.
    if (!environment.contains(variable))
        return builtIn;
    const QString normalized = AppConfig::normalizedOrigin(environment.value(variable));
    if (normalized.isEmpty()) {
        logLine(QStringLiteral("config"), QStringLiteral("ignoring malformed ") + variable,
                QStringLiteral("not an http(s) origin"));
        return builtIn;
    }
    return normalized;
}

Origins readOrigins(const QProcessEnvironment &environment)
{
    return {originFrom(environment, QStringLiteral("KESTRANO_API_ORIGIN"), QStringLiteral(KESTRANO_BUILTIN_API_ORIGIN)),
            originFrom(environment, QStringLiteral("KESTRANO_WEB_ORIGIN"), QStringLiteral(KESTRANO_BUILTIN_WEB_ORIGIN))};
}

Origins &origins()
{
    // Initialized on first use, and returned by reference so that reload can assign to it.
    static Origins current = readOrigins(QProcessEnvironment::systemEnvironment());
    return current;
}

} // namespace

QString AppConfig::apiBaseUrl()
{
    return origins().api;
}

QString AppConfig::wsBaseUrl()
{
    const QString api = apiBaseUrl();
    return QStringLiteral("ws") + api.mid(4);
}

QString AppConfig::webBaseUrl()
{
    return origins().web;
}

QString AppConfig::apiHost()
{
    return QUrl(apiBaseUrl()).host();
}

QString AppConfig::resolveMediaUrl(const QString &address)
{
    if (address.startsWith(QLatin1String("http://")) || address.startsWith(QLatin1String("https://")))
        return address;
    // No separator is inserted, so a relative address must begin with its own slash.
    return apiBaseUrl() + address;
}

QString AppConfig::inviteLink(const QString &code)
{
    return webBaseUrl() + QStringLiteral("/join/") + code;
}

QString AppConfig::profileLink(const QString &username)
{
    return webBaseUrl() + QStringLiteral("/u/") + username;
}

QString AppConfig::osWord()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Windows");
#else
    return QStringLiteral("Linux");
#endif
}

QString AppConfig::platformWord()
{
    return osWord().toLower();
}

QString AppConfig::clientLabel(const QString &buildNumber, const QString &version)
{
    QString versionPart = version;
    // Version "1.4" with build "12" gives "1.4 (12)"; an empty or equal build number adds nothing.
    if (!buildNumber.isEmpty() && buildNumber != version)
        versionPart += QStringLiteral(" (") + buildNumber + QLatin1Char(')');
    return QStringLiteral("Kestrano ") + osWord() + QLatin1Char(' ') + versionPart;
}

QString AppConfig::versionLabel()
{
    // Built once per process; the build number is the version itself here, so
    // the label carries the version alone.
    static const QString label = clientLabel(QStringLiteral(KESTRANO_VERSION), QStringLiteral(KESTRANO_VERSION));
    return label;
}

QCoro::Task<QString> AppConfig::appVersionLabel()
{
    co_return versionLabel();
}

QString AppConfig::normalizedOrigin(const QString &text)
{
    QString candidate = text.trimmed();
    if (candidate.endsWith(QLatin1Char('/')))
        candidate.chop(1);
    const QUrl url(candidate, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return {};
    if (url.host().isEmpty() || !url.userInfo().isEmpty() || !url.path().isEmpty() || url.hasQuery()
        || url.hasFragment())
        return {};
    // Rebuilding from the parts keeps the text canonical (lower-case host).
    return url.toString(QUrl::FullyEncoded);
}

void AppConfig::reload(const QProcessEnvironment &environment)
{
    origins() = readOrigins(environment);
}
