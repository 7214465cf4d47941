#pragma once

#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>
#include <QCoro/QCoroTask>

// The built-in addresses of the system and the client label. The origins are
// compiled in; KESTRANO_API_ORIGIN and KESTRANO_WEB_ORIGIN in the environment
// replace them (read once, at first use), so a test or staging build can
// point the client elsewhere without rebuilding.
class AppConfig {
public:
    AppConfig() = delete;

    // The API origin ("https://host[:port]", no path, no trailing "/").
    static QString apiBaseUrl();
    // The API origin with "http" replaced by "ws": https → wss, http → ws.
    static QString wsBaseUrl();
    // The web origin of the product's public pages.
    static QString webBaseUrl();
    // The host of the API origin (the one pinned host).
    static QString apiHost();

    // A full address unchanged; a server path joined to the API origin.
    static QString resolveMediaUrl(const QString &address);
    static QString inviteLink(const QString &code);
    static QString profileLink(const QString &username);

    // "Windows" or "Linux": the word of the client label.
    static QString osWord();
    // "windows" or "linux": the platform sent to the server.
    static QString platformWord();
    // The label for a build number and a version, e.g. "Kestrano Linux 1.4.2 (57)".
    static QString clientLabel(const QString &buildNumber, const QString &version);
    // This build's label, computed once for the process.
    static QString versionLabel();
    static QCoro::Task<QString> appVersionLabel();

    // The origin text when it is a well-formed http(s) origin (a trailing "/"
    // is dropped), else an empty string.
    static QString normalizedOrigin(const QString &text);
    // Reads the origins again from the given environment (start-up and tests).
    static void reload(const QProcessEnvironment &environment);
};
