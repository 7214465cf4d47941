#pragma once

#include "core/storage/CipherLane.h"
#include "core/storage/SecureStore.h"

#include <QtCore/QStringList>

#include <chrono>

namespace QKeychain {
class Job;
}

// The desktop keyring through QtKeychain. The keyring cannot list entries, so
// every key written goes into an index entry first; wipe removes the indexed
// keys and the fixed keys of the application. A job that does not answer
// within the time-out is an error (a hung keyring daemon must not hang us).
class SecureKeychainBackend : public SecureStoreBackend {
public:
    explicit SecureKeychainBackend(QString service,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(60));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<> wipe() override;

    // The entry that lists every key written through this backend.
    static QString indexKey();

private:
    QCoro::Task<> finish(QKeychain::Job *job, QString what);
    QCoro::Task<std::optional<QString>> readEntry(QString key);
    QCoro::Task<> writeEntry(QString key, QString value);
    QCoro::Task<> removeEntry(QString key);
    QCoro::Task<> addToIndex(QString key);
    QCoro::Task<QStringList> readIndex();

    QString m_service;
    std::chrono::milliseconds m_timeout;
    // Index updates are read-modify-write: one at a time.
    CipherLane m_indexLane{1};
};
