#include "services/session/PasscodeLock.h"

#include "core/storage/PasscodeStore.h"

// The store keeps nothing in memory: each call reads through one of its own,
// kept in the call's frame for as long as it runs.

QCoro::Task<bool> PasscodeLock::isSet() const
{
    const PasscodeStore store;
    co_return co_await store.isSet();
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
