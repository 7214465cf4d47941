/*
 * Keeps, in one process-wide hash, the time at which each message-and-emoji pair was last
 * recorded. Taking a pair removes its entry and answers by its age, so record() has to come first
 * and a second take() finds nothing.
 */
#include "core/text/ReactionBursts.h"

#include <QtCore/QElapsedTimer>

namespace {

constexpr qint64 kBurstLifetimeMs = 5000;

QString burstKey(const QString &messageId, const QString &emoji)
{
    return messageId + QLatin1Char(' ') + emoji;
}

} // namespace

ReactionBursts &ReactionBursts::instance()
{
    static ReactionBursts bursts;
    return bursts;
}

ReactionBursts::ReactionBursts()
{
    setClock(nullptr);
}

void ReactionBursts::setClock(std::function<qint64()> clock)
{
    if (!clock) {
        // Passing null brings back this default. Its timer starts at the first reading, so the
        // values count from then and have meaning only as differences.
        clock = [] {
            static QElapsedTimer started = [] {
                QElapsedTimer timer;
                timer.start();
                return timer;
            }();
            return started.elapsed();
        };
    }
    m_clock = std::move(clock);
}

qint64 ReactionBursts::nowMs() const
{
    return m_clock();
}

void ReactionBursts::record(const QString &messageId, const QString &emoji)
{
    m_recorded.insert(burstKey(messageId, emoji), nowMs());
}

bool ReactionBursts::take(const QString &messageId, const QString &emoji)
{
    const auto found = m_recorded.constFind(burstKey(messageId, emoji));
    if (found == m_recorded.constEnd())
        return false;
    // Copied out first because erase() invalidates the iterator.
    const qint64 recordedAt = *found;
    m_recorded.erase(found);
    // An age of 4999 ms still counts; exactly 5000 ms does not.
    return nowMs() - recordedAt < kBurstLifetimeMs;
}

void ReactionBursts::clear()
{
    m_recorded.clear();
}

bool takeReactionBurst(const QString &messageId, const QString &emoji)
{
    return ReactionBursts::instance().take(messageId, emoji);
}
