/*
 * Keeps entries in a hash and checks a failure switch before touching it, so a failed operation
 * leaves the entries as they were.
 */
#include "core/storage/SecureMemoryBackend.h"

void SecureMemoryBackend::failIf(bool fail) const
{
    if (fail)
        throw SecureStoreException(m_cause);
}

QCoro::Task<std::optional<QString>> SecureMemoryBackend::read(QString key)
{
    // Counted before the switch is checked, so failed attempts are included.
    ++m_reads;
    failIf(m_failReads);
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        co_return std::nullopt;
    co_return QString(*it);
}

QCoro::Task<> SecureMemoryBackend::write(QString key, QString value)
{
    ++m_writes;
    failIf(m_failWrites);
    m_entries.insert(key, value);
    co_return;
}

QCoro::Task<> SecureMemoryBackend::remove(QString key)
{
    failIf(m_failRemoves);
    m_entries.remove(key);
    co_return;
}

QCoro::Task<> SecureMemoryBackend::wipe()
{
    // Shares the switch of remove.
    failIf(m_failRemoves);
    m_entries.clear();
    co_return;
}
