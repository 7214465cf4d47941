#pragma once

#include "core/Async.h"
#include <QCoro/QCoroTask>

#include <QtCore/QByteArray>
#include <QtCore/QFuture>
#include <QtCore/QString>

#include <exception>
#include <memory>
#include <optional>

// The error of a secure-store read or write that the platform could not do
// (no keyring service, a locked or refused keyring, a D-Bus error, a time-out).
// It never means "no entry": an absent entry is an empty optional.
class SecureStoreException : public std::exception {
public:
    explicit SecureStoreException(QString cause);

    // The platform's error, as text.
    const QString &cause() const { return m_cause; }
    // "SecureStoreException(" + cause + ")"
    QString toString() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_cause;
    QByteArray m_what;
};

// A read's answer as a value: the entry (an empty optional when absent), or
// the error the read raised.
using SecureStoreAnswer = Settled<std::optional<QString>>;

// The platform key-value store behind SecureStore. Tests inject their own to
// simulate failures; every operation raises SecureStoreException for a
// platform error.
class SecureStoreBackend {
public:
    virtual ~SecureStoreBackend() = default;
    // The stored value, or an empty optional when the entry is absent.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removing an absent entry is not an error.
    virtual QCoro::Task<> remove(QString key) = 0;
    // Removes every entry this application wrote.
    virtual QCoro::Task<> wipe() = 0;
    // read, answered through a future. By default the answer is given on the
    // calling thread; a backend that runs elsewhere answers from there, so a
    // continuation can go on without the calling thread.
    virtual QFuture<SecureStoreAnswer> readAnswer(QString key);
};

// The one door to the user's OS secure store (the desktop keyring's Secret
// Service over D-Bus, entries under service "kestrano" as the Qt keychain
// library lays them out). Static members only; all calls come from the UI
// thread.
class SecureStore {
public:
    SecureStore() = delete;

    // The value, or an empty optional when absent. With migrateFromPrefs, a
    // value found only in the preferences store is moved into the secure
    // store and returned. Raises SecureStoreException when the secure store
    // cannot be read.
    static QCoro::Task<std::optional<QString>> read(QString key, bool migrateFromPrefs = false);
    // Replaces any earlier value. Raises SecureStoreException on failure.
    static QCoro::Task<> write(QString key, QString value);
    // Removes the key from the secure store (a failure is only logged) and
    // from the preferences store. Never raises for a platform error.
    static QCoro::Task<> remove(QString key);
    // As remove, but a secure store that refused the delete raises
    // SecureStoreException (after the preferences copy is gone), for callers
    // that must not report success while the value is still kept.
    static QCoro::Task<> removeChecked(QString key);
    // Removes every entry of this application from the secure store; the
    // preferences store is untouched. A failure is only logged.
    static QCoro::Task<> wipe();
    // The backend's read of key (no move from the preferences store) as a
    // future: see SecureStoreBackend::readAnswer.
    static QFuture<SecureStoreAnswer> readAnswer(QString key);

    // The service name under which entries are kept.
    static QString serviceName();

    // The backend in use (created on first use: the real keyring).
    static std::shared_ptr<SecureStoreBackend> backend();
    // Replaces the backend (tests); nullptr goes back to the real keyring.
    static void setBackend(std::shared_ptr<SecureStoreBackend> backend);
};
