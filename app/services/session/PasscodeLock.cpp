#include "services/session/PasscodeLock.h"

#include "core/Log.h"
#include "core/storage/PasscodeStore.h"
#include "core/storage/SecureStore.h"

// The store keeps nothing in memory: each call reads through one of its own,
// kept in the call's frame for as long as it runs.

QCoro::Task<bool> PasscodeLock::isSet() const
{
    const PasscodeStore store;
    co_return co_await store.isSet();
}

QCoro::Task<std::optional<bool>> PasscodeLock::readIsSet() const
{
    const PasscodeStore store;
    try {
        co_return co_await store.readIsSet();
    } catch (const SecureStoreException &e) {
        logLine(QStringLiteral("passcode"), QStringLiteral("could not read whether a passcode is set"),
                e.toString());
    }
    co_return std::nullopt;
}

QCoro::Task<int> PasscodeLock::autoLockSeconds() const
{
    const PasscodeStore store;
    co_return co_await store.autoLockSeconds();
}

QCoro::Task<bool> PasscodeLock::matches(QString code) const
{
    const PasscodeStore store;
    co_return co_await store.matches(std::move(code));
}

QCoro::Task<bool> PasscodeLock::biometricEnabled() const
{
    const PasscodeStore store;
    co_return co_await store.biometricEnabled();
}
