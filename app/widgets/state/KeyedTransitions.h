#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <optional>

class QTimer;

// Painted values that are no widgets of their own (a list row's tint, a map
// tile's opacity), one per key, each moving to a new target over a fixed
// time. While any moves, `changed` is emitted on every frame so the view
// paints again. With animations off (reduced motion) a value takes its
// target at once. A key without a value of its own stands at `rest`, so only
// the keys away from it are kept.
class KeyedTransitions : public QObject {
    Q_OBJECT
public:
    KeyedTransitions(int durationMs, double rest, QObject *parent = nullptr);

    int duration() const { return m_duration; }
    // Moves the key's value to `target`, from where it stands now, or from
    // `from`. A target it already has or heads for changes nothing.
    void moveTo(const QString &key, double target, std::optional<double> from = std::nullopt);
    double value(const QString &key) const;
    // Where the key's value heads (or stands).
    double target(const QString &key) const;
    bool moving() const;
    // Milliseconds on a steady clock; replaceable (tests step it by hand).
    void setClock(std::function<qint64()> clock) { m_now = std::move(clock); }

signals:
    void changed();
    // Every move has reached its end.
    void settled();

private:
    struct Move {
        double from = 0;
        double to = 0;
        qint64 startedAt = 0;
    };
    double progress(const Move &move) const;
    void tick();

    int m_duration;
    double m_rest;
    QHash<QString, Move> m_moves;
    QElapsedTimer m_clock;
    std::function<qint64()> m_now;
    QTimer *m_frame = nullptr;
};
