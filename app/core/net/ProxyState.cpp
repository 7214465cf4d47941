#include "core/net/ProxyState.h"

#include "core/Log.h"
#include "core/config/Preferences.h"
#include "core/storage/SecureStore.h"

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

namespace {

// Qt asks the application proxy factory from whichever thread opens a socket,
// so the setting is read and written under a lock.
QMutex &settingLock()
{
    static QMutex lock;
    return lock;
}

std::optional<ProxyConfig> &setting()
{
    static std::optional<ProxyConfig> value;
    return value;
}

} // namespace

std::optional<ProxyConfig> ProxyState::current()
{
    QMutexLocker locker(&settingLock());
    return setting();
}

std::optional<ProxyConfig> ProxyState::inUse()
{
    auto config = current();
    if (config && config->isUsable())
        return config;
    return std::nullopt;
}

bool ProxyState::socks5WithCredentialsInUse()
{
    const std::optional<ProxyConfig> proxy = inUse();
    return proxy && proxy->type() == ProxyConfig::typeSocks5 && proxy->hasCredentials();
}

QCoro::Task<std::optional<ProxyConfig>> ProxyState::load()
{
    std::optional<QString> stored;
    try {
        stored = co_await SecureStore::read(storeKey, true);
    } catch (const SecureStoreException &error) {
        logLine(QStringLiteral("proxy"), QStringLiteral("could not read the proxy setting"),
                error.toString());
        setCurrent(std::nullopt);
        co_return std::nullopt;
    }
    auto config = ProxyConfig::fromJsonString(stored);
    if (stored && !config)
        logLine(QStringLiteral("proxy"), QStringLiteral("could not read the proxy setting"),
                QStringLiteral("the stored value does not decode"));
    setCurrent(config);
    co_return config;
}

QCoro::Task<> ProxyState::save(ProxyConfig config)
{
    // The keyring first: a setting that could not be kept must not be the
    // one in force, or the next start would quietly go back to the old one.
    co_await SecureStore::write(storeKey, config.encode());
    setCurrent(config);
    // Older versions kept the setting (credentials included) in the plain
    // preferences file; once the keyring holds it, that copy goes.
    auto preferences = Preferences::open();
    if (preferences->contains(storeKey)) {
        preferences->remove(storeKey);
        Preferences::flush(*preferences, QStringLiteral("proxy"));
    }
}

void ProxyState::setCurrent(std::optional<ProxyConfig> config)
{
    QMutexLocker locker(&settingLock());
    setting() = std::move(config);
}
