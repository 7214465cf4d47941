#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QTimer>

class QPainter;
class QRectF;
class QWidget;

// Turns every spinner of the app (see Spinner): kit widgets, painted rows,
// bubbles and viewers alike. A painted row has no widget of its own to run a
// timer, so each arc tells the ticker where it was painted; a frame later the
// ticker repaints those places and forgets them. A view that still shows an
// arc paints it again and so asks for the next frame; once no arc is painted
// the ticker stops, so nothing runs at rest. While animations are left out
// the arcs stand still.
class SpinnerTicker : public QObject {
    Q_OBJECT
public:
    // A frame every 40 ms, one turn in 36 frames.
    static constexpr int kFrameMs = 40;
    static constexpr int kTurnMs = 36 * kFrameMs;
    // Where an arc that may not move stands: half a turn.
    static constexpr qreal kStillAngle = 180;
    // The most places remembered for the next frame.
    static constexpr qsizetype kMaxPlaces = 64;

    static SpinnerTicker &instance();

    // Where the arc starts, in degrees turned from twelve o'clock, taken
    // from the time (kStillAngle while animations are left out).
    qreal angle() const;
    // Notes an arc painted at `box` (in the painter's coordinates); a widget
    // painted on screen is repainted there a frame later. A widget that paints
    // through something else (a graphics effect's picture) names itself as
    // `owner` and is repainted whole.
    void painted(const QPainter *painter, const QRectF &box, QWidget *owner = nullptr);
    // Whether a frame is due.
    bool running() const { return m_frame.isActive(); }

private:
    explicit SpinnerTicker(QObject *parent);
    void tick();

    QTimer m_frame;
    QElapsedTimer m_clock;
    QList<QPair<QPointer<QWidget>, QRect>> m_painted;
};
