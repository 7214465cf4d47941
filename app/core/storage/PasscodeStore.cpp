#include "core/storage/PasscodeStore.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/config/Preferences.h"
#include "core/storage/SecureStore.h"

#include <QtCore/QCryptographicHash>

#include <openssl/rand.h>

#include <exception>
#include <limits>
#include <stdexcept>

const QString PasscodeStore::kHashKey = QStringLiteral("kestrano_passcode_hash");
const QString PasscodeStore::kSaltKey = QStringLiteral("kestrano_passcode_salt");
const QString PasscodeStore::kAutoLockKey = QStringLiteral("kestrano_passcode_auto_lock_seconds");
const QString PasscodeStore::kBiometricKey = QStringLiteral("kestrano_passcode_biometric");

namespace {
const QString kPasscodeArea = QStringLiteral("passcode");
constexpr int kSaltBytes = 16;
} // namespace

QString PasscodeStore::hashOf(const QString &salt, const QString &code)
{
    const QByteArray input = (salt + QLatin1Char(':') + code).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex());
}

bool PasscodeStore::constantTimeEquals(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    char16_t difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= a.at(i).unicode() ^ b.at(i).unicode();
    return difference == 0;
}

QString PasscodeStore::newSalt()
{
    unsigned char bytes[kSaltBytes];
    if (RAND_bytes(bytes, kSaltBytes) != 1)
        throw std::runtime_error("passcode: the secure random source failed");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), kSaltBytes)
                                   .toBase64(QByteArray::Base64UrlEncoding));
}

QCoro::Task<std::optional<QString>> PasscodeStore::readSecret(QString key)
{
    // An unreadable secure store counts as no passcode: the app then starts
    // unlocked rather than locking the person out for good.
    try {
        co_return co_await SecureStore::read(key, true);
    } catch (const SecureStoreException &e) {
        logLine(kPasscodeArea, QStringLiteral("could not read ") + key, e.toString());
    }
    co_return std::nullopt;
}

QCoro::Task<bool> PasscodeStore::isSet() const
{
    const std::optional<QString> hash = co_await readSecret(kHashKey);
    co_return hash.has_value();
}

QCoro::Task<bool> PasscodeStore::readIsSet() const
{
    const std::optional<QString> hash = co_await SecureStore::read(kHashKey, true);
    co_return hash.has_value();
}

QCoro::Task<bool> PasscodeStore::matches(QString code) const
{
    const std::optional<QString> hash = co_await readSecret(kHashKey);
    const std::optional<QString> salt = co_await readSecret(kSaltKey);
    if (!hash || !salt)
        co_return false;
    co_return constantTimeEquals(hashOf(*salt, code), *hash);
}

QCoro::Task<> PasscodeStore::setPasscode(QString code) const
{
    const QString salt = newSalt();
    // The salt and the hash are two entries. If the hash cannot follow its
    // salt, the salt written before it goes back, so the old passcode (or
    // none) stays in force instead of a pair that matches no code.
    const std::optional<QString> oldSalt = co_await SecureStore::read(kSaltKey, true);
    co_await SecureStore::write(kSaltKey, salt);
    std::exception_ptr failure;
    try {
        co_await SecureStore::write(kHashKey, hashOf(salt, code));
    } catch (const SecureStoreException &) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    try {
        if (oldSalt)
            co_await SecureStore::write(kSaltKey, *oldSalt);
        else
            co_await SecureStore::remove(kSaltKey);
    } catch (const SecureStoreException &e) {
        logLine(kPasscodeArea, QStringLiteral("could not restore the salt"), e.toString());
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> PasscodeStore::clear() const
{
    // The hash goes first and a refused delete stops here: a hash kept
    // without its salt would match no code and lock the person out, while
    // a salt left without a hash is no passcode at all.
    co_await SecureStore::removeChecked(kHashKey);
    co_await SecureStore::removeChecked(kSaltKey);
    auto prefs = Preferences::open();
    prefs->remove(kAutoLockKey);
    prefs->remove(kBiometricKey);
    Preferences::flush(*prefs, kPasscodeArea);
}

QCoro::Task<int> PasscodeStore::autoLockSeconds() const
{
    const auto seconds = Preferences::readInt(*Preferences::open(), kAutoLockKey);
    if (!seconds || *seconds < 0 || *seconds > std::numeric_limits<int>::max())
        co_return 0;
    co_return int(*seconds);
}

QCoro::Task<> PasscodeStore::setAutoLockSeconds(int seconds) const
{
    auto prefs = Preferences::open();
    prefs->setValue(kAutoLockKey, seconds);
    Preferences::flush(*prefs, kPasscodeArea);
    co_return;
}

QCoro::Task<bool> PasscodeStore::biometricEnabled() const
{
    co_return Preferences::readBool(*Preferences::open(), kBiometricKey).value_or(false);
}

QCoro::Task<> PasscodeStore::setBiometricEnabled(bool enabled) const
{
    auto prefs = Preferences::open();
    prefs->setValue(kBiometricKey, enabled);
    Preferences::flush(*prefs, kPasscodeArea);
    co_return;
}
