#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <optional>

// The local passcode as the lock gate and the lock screen read it: whether
// one is set, the auto-lock time, a candidate checked against it and whether
// the OS may verify the user instead. Setting it belongs to the settings.
class PasscodeLock {
public:
    QCoro::Task<bool> isSet() const;
    // The same, but none when the secure store cannot be read, which is
    // not "no passcode".
    QCoro::Task<std::optional<bool>> readIsSet() const;
    QCoro::Task<int> autoLockSeconds() const;
    QCoro::Task<bool> matches(QString code) const;
    QCoro::Task<bool> biometricEnabled() const;
};
