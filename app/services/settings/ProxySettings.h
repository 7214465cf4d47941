#pragma once

#include "core/net/ProxyConfig.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <chrono>
#include <optional>

class ApiService;
class WebSocketService;

// Puts a proxy setting in force for the whole process and checks whether the
// server can be reached with the setting now in force. Device-wide: it does
// not belong to any account.
class ProxySettings {
public:
    ProxySettings() = delete;

    // The setting from the screen's fields: the server and the user name
    // trimmed, the port read as a whole number (0 when it is not one), an
    // empty user name or password as none, the password exactly as typed.
    static ProxyConfig draft(bool enabled, const QString &type, const QString &server, const QString &port,
                             const QString &username, const QString &password);

    // The setting in force (none: no proxy was ever set).
    static std::optional<ProxyConfig> current();

    // Stores the setting in the keyring and only then puts it in force: the
    // REST client starts a fresh HTTP client and the event socket reconnects,
    // so nothing goes on over a connection of the old route. False (logged,
    // without the credentials) when the keyring refused: the old setting then
    // stays in force and the clients are left as they were.
    static QCoro::Task<bool> apply(ProxyConfig config, ApiService *api, WebSocketService *ws);

    // GET "/healthz" on the API origin with the setting in force (and the
    // certificate pinning): at most `limit` to open the connection and as much
    // again from the request sent to the answer's head. Answers the text to
    // show: the time it took, the status the server answered with, or that
    // it could not be reached (naming the proxy when one is on).
    static QCoro::Task<QString> check(ApiService *api, bool throughProxy,
                                      std::chrono::milliseconds limit = std::chrono::seconds(10));
};
