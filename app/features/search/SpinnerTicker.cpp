#include "features/search/SpinnerTicker.h"

#include "widgets/state/SkeletonList.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

namespace {

// The pace of the app's own spinner widgets: a frame every 40 ms, one turn
// in 36 frames.
constexpr int kFrameMs = 40;
constexpr qint64 kTurnMs = 36 * kFrameMs;

} // namespace

SpinnerTicker &SpinnerTicker::instance()
{
    // Owned by the application, so its timer ends with the event loop's
    // thread data rather than after it.
    static QPointer<SpinnerTicker> ticker;
    if (!ticker)
        ticker = new SpinnerTicker(QCoreApplication::instance());
    return *ticker;
}

SpinnerTicker::SpinnerTicker(QObject *parent) : QObject(parent)
{
    m_clock.start();
    m_frame.setInterval(kFrameMs);
    m_frame.setSingleShot(true);
    connect(&m_frame, &QTimer::timeout, this, &SpinnerTicker::tick);
}

qreal SpinnerTicker::angle() const
{
    if (SkeletonList::animationsDisabled())
        return 0;
    return 360.0 * qreal(m_clock.elapsed() % kTurnMs) / qreal(kTurnMs);
}

void SpinnerTicker::painted(const QPainter *painter, const QRectF &box)
{
    if (SkeletonList::animationsDisabled() || !painter || !painter->device() ||
        painter->device()->devType() != QInternal::Widget)
        return;
    auto *widget = static_cast<QWidget *>(painter->device());
    const QRect area = painter->combinedTransform().mapRect(box).toAlignedRect().adjusted(-2, -2, 2, 2);
    m_painted.append({widget, area});
    if (!m_frame.isActive())
        m_frame.start();
}

void SpinnerTicker::tick()
{
    // Each repaint that still shows an arc notes it again for the next frame.
    const QList<QPair<QPointer<QWidget>, QRect>> due = std::exchange(m_painted, {});
    for (const auto &[widget, area] : due)
        if (widget)
            widget->update(area);
}
