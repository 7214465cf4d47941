/*
 * Keeps one timed, linear move per key and works out values from the clock when asked, so the
 * timer only announces frames and tidies up. moveTo records a move and starts the timer; tick
 * drops or settles finished moves and stops it once none is running.
 */
#include "widgets/state/KeyedTransitions.h"

#include "widgets/state/SkeletonList.h"

#include <QtCore/QTimer>

#include <algorithm>

namespace {
constexpr int kFrameMs = 16;
}

KeyedTransitions::KeyedTransitions(int durationMs, double rest, QObject *parent)
    : QObject(parent), m_duration(durationMs), m_rest(rest)
{
    m_clock.start();
    m_now = [this] { return m_clock.elapsed(); };
    m_frame = new QTimer(this);
    m_frame->setInterval(kFrameMs);
    connect(m_frame, &QTimer::timeout, this, &KeyedTransitions::tick);
}

double KeyedTransitions::progress(const Move &move) const
{
    if (m_duration <= 0)
        return 1.0;
    // With a duration of 200, a move begun at 1000 is at 0.25 when the clock reads 1050.
    return std::clamp(double(m_now() - move.startedAt) / m_duration, 0.0, 1.0);
}

double KeyedTransitions::value(const QString &key) const
{
    const auto move = m_moves.constFind(key);
    if (move == m_moves.cend())
        return m_rest;
    return move->from + (move->to - move->from) * progress(*move);
}

double KeyedTransitions::target(const QString &key) const
{
    const auto move = m_moves.constFind(key);
    return move == m_moves.cend() ? m_rest : move->to;
}

bool KeyedTransitions::moving() const
{
    return std::any_of(m_moves.cbegin(), m_moves.cend(),
                       [this](const Move &move) { return progress(move) < 1.0; });
}

void KeyedTransitions::moveTo(const QString &key, double target, std::optional<double> from)
{
    if (!from && this->target(key) == target)
        return;
    // Read before the old move is replaced, so a move turned round halfway goes on from where it
    // stands without a jump.
    const double start = from.value_or(value(key));
    if (SkeletonList::animationsDisabled() || start == target) {
        // Nothing is emitted on this path, so the caller repaints by itself.
        if (target == m_rest)
            m_moves.remove(key);
        else
            m_moves.insert(key, Move{target, target, m_now()});
        return;
    }
    m_moves.insert(key, Move{start, target, m_now()});
    if (!m_frame->isActive())
        m_frame->start();
}

void KeyedTransitions::tick()
{
    bool running = false;
    for (auto it = m_moves.begin(); it != m_moves.end();) {
        if (progress(*it) < 1.0) {
            running = true;
            ++it;
        } else if (it->to == m_rest) {
            it = m_moves.erase(it);
        } else {
            it->from = it->to;
            ++it;
        }
    }
    // Emitted after the loop, as a slot that calls moveTo would change the hash under the
    // iterator.
    emit changed();
    if (!running) {
        m_frame->stop();
        emit settled();
    }
}
