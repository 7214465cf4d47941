/*
 * Holds one process-wide flag with its reason and emits changed() only when the flag flips; a
 * repeated failure replaces the reason silently.
 */
#include "core/storage/LocalKeyStatus.h"

LocalKeyStatus &LocalKeyStatus::instance()
{
    static LocalKeyStatus status;
    return status;
}

void LocalKeyStatus::setUnavailable(const QString &reason)
{
    const bool was = m_unavailable;
    m_unavailable = true;
    m_reason = reason;
    if (!was)
        emit changed();
}

void LocalKeyStatus::setAvailable()
{
    if (!m_unavailable)
        return;
    m_unavailable = false;
    m_reason.clear();
    emit changed();
}
