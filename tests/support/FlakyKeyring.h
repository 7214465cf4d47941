#pragma once

#include "core/storage/SecureStore.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

// The real keyring, with a switch that makes reads fail the way a locked or
// absent keyring does.
class FlakyKeyring : public SecureStoreBackend {
public:
    explicit FlakyKeyring(std::shared_ptr<SecureStoreBackend> real) : m_real(std::move(real)) {}
    bool failReads = false;
    // Writes or deletes refused, as by a keyring locked after the start.
    bool failWrites = false;
    bool failRemoves = false;

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (failReads)
            throw SecureStoreException(QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"));
        co_return co_await m_real->read(key);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        if (failWrites)
            throw SecureStoreException(QStringLiteral("org.freedesktop.Secret.Error.IsLocked"));
        co_await m_real->write(key, value);
    }
    QCoro::Task<> remove(QString key) override
    {
        if (failRemoves)
            throw SecureStoreException(QStringLiteral("org.freedesktop.Secret.Error.IsLocked"));
        co_await m_real->remove(key);
    }
    QCoro::Task<> wipe() override { co_await m_real->wipe(); }

private:
    std::shared_ptr<SecureStoreBackend> m_real;
};
