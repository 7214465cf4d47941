#pragma once

#include "core/storage/SecureStore.h"

#include <QtCore/QHash>

// A secure-store backend held in memory, with switches that make operations
// fail the way an unavailable keyring does. For tests of everything that sits
// on SecureStore (inject it with SecureStore::setBackend).
class SecureMemoryBackend : public SecureStoreBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<> wipe() override;

    // While set, the matching operations raise SecureStoreException(cause).
    void failReads(bool fail) { m_failReads = fail; }
    void failWrites(bool fail) { m_failWrites = fail; }
    void failRemoves(bool fail) { m_failRemoves = fail; }
    void failAll(bool fail) { m_failReads = m_failWrites = m_failRemoves = fail; }
    void setFailureCause(QString cause) { m_cause = std::move(cause); }

    // Direct access to the entries, bypassing the failure switches.
    QHash<QString, QString> &entries() { return m_entries; }
    int readCount() const { return m_reads; }
    int writeCount() const { return m_writes; }

private:
    void failIf(bool fail) const;

    QHash<QString, QString> m_entries;
    bool m_failReads = false;
    bool m_failWrites = false;
    bool m_failRemoves = false;
    QString m_cause = QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown");
    int m_reads = 0;
    int m_writes = 0;
};
