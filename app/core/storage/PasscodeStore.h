#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <optional>

// The local passcode that may lock the application on this device, and its
// two settings. Only a salted SHA-256 hash and the salt are kept, both in the
// secure store; the settings are plain preferences. No state of its own.
class PasscodeStore {
public:
    PasscodeStore() = default;

    // True when a hash is stored (false when the secure store cannot be read).
    QCoro::Task<bool> isSet() const;
    // The same, but a secure store that cannot be read raises
    // SecureStoreException: settings must not show "off" for "unknown".
    QCoro::Task<bool> readIsSet() const;
    // True when the code's hash under the stored salt is the stored hash.
    QCoro::Task<bool> matches(QString code) const;
    // Stores a new salt and the code's hash. Raises SecureStoreException when
    // the secure store refuses; the passcode stored before then still works.
    QCoro::Task<> setPasscode(QString code) const;
    // Removes the passcode and both settings. Raises SecureStoreException at
    // the first delete the secure store refuses; what follows it stays.
    QCoro::Task<> clear() const;

    QCoro::Task<int> autoLockSeconds() const;
    QCoro::Task<> setAutoLockSeconds(int seconds) const;
    QCoro::Task<bool> biometricEnabled() const;
    QCoro::Task<> setBiometricEnabled(bool enabled) const;

    // SHA-256 of the UTF-8 of salt + ":" + code, as 64 lower-case hex digits.
    static QString hashOf(const QString &salt, const QString &code);
    // Equal texts, compared without stopping at the first difference.
    static bool constantTimeEquals(const QString &a, const QString &b);
    // 16 bytes from the secure random source, URL-safe Base64 with padding.
    static QString newSalt();

    static const QString kHashKey;
    static const QString kSaltKey;
    static const QString kAutoLockKey;
    static const QString kBiometricKey;

private:
    static QCoro::Task<std::optional<QString>> readSecret(QString key);
};
