#pragma once

#include "core/net/ProxyConfig.h"

#include <QCoro/QCoroTask>

#include <optional>

// The process-wide proxy setting in force. Every new connection asks it (see
// NetworkFactory), so a change applies to the next connection without a
// restart. Written on the UI thread; read from any thread.
class ProxyState {
public:
    ProxyState() = delete;

    static inline const QString storeKey = QStringLiteral("settings_proxy");

    static std::optional<ProxyConfig> current();
    // The setting when connections should go through it (enabled, no problem).
    static std::optional<ProxyConfig> inUse();
    // Whether the setting in force is a SOCKS5 proxy with a user name or
    // password, which the browser engine cannot pass: no page loads behind it.
    static bool socks5WithCredentialsInUse();

    // Reads the stored setting (moving a copy still in the preferences store
    // into the secure store first) and makes it current. A secure store that
    // fails, or a value that does not decode, gives no proxy: the app then
    // connects directly. Called at start before any network use.
    static QCoro::Task<std::optional<ProxyConfig>> load();
    // Writes the setting to the secure store, then makes it current and
    // deletes any copy left in the preferences store. Raises
    // SecureStoreException when the write fails; the setting in force is
    // then unchanged.
    static QCoro::Task<> save(ProxyConfig config);
    // Makes the setting current without storing it (AppSettings tells its
    // listeners between this and save; tests).
    static void setCurrent(std::optional<ProxyConfig> config);
};
