#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>

#include <functional>

// The short-lived memory of reactions that just arrived, so the reaction chip
// of that emoji on that message plays its burst once. The chat store records;
// the chip takes.
class ReactionBursts {
public:
    static ReactionBursts &instance();

    void record(const QString &messageId, const QString &emoji);
    // True when a burst was recorded less than 5 seconds ago; the entry is
    // removed either way, so a burst plays at most once.
    bool take(const QString &messageId, const QString &emoji);

    // Monotonic milliseconds; tests replace it to move time on.
    void setClock(std::function<qint64()> clock);
    void clear();

private:
    ReactionBursts();
    qint64 nowMs() const;

    QHash<QString, qint64> m_recorded;
    std::function<qint64()> m_clock;
};

// ReactionBursts::instance().take(messageId, emoji).
bool takeReactionBurst(const QString &messageId, const QString &emoji);
