#include "core/storage/CipherLane.h"

CipherLane::CipherLane(int capacity)
    : m_capacity(capacity < 1 ? 1 : capacity)
{
}

bool CipherLane::tryTake()
{
    // A newcomer never overtakes a job that is already queued.
    if (m_running < m_capacity && m_waiting.empty()) {
        ++m_running;
        return true;
    }
    return false;
}

void CipherLane::release()
{
    if (m_waiting.empty()) {
        --m_running;
        return;
    }
    // The place goes to the first waiter directly; the running count stays.
    auto next = m_waiting.front();
    m_waiting.pop_front();
    next.resume();
}
