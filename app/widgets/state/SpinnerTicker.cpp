#include "widgets/state/SpinnerTicker.h"

#include "widgets/state/SkeletonList.h"
#include "widgets/theme/DesktopMotion.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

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
    // A desktop that lets motion back in sets the arcs standing still turning.
    connect(&DesktopMotion::instance(), &DesktopMotion::changed, this, &SpinnerTicker::tick);
}

qreal SpinnerTicker::angle() const
{
    if (SkeletonList::animationsDisabled())
        return kStillAngle;
    return 360.0 * qreal(m_clock.elapsed() % kTurnMs) / qreal(kTurnMs);
}

void SpinnerTicker::painted(const QPainter *painter, const QRectF &box, QWidget *owner)
{
    const QPaintDevice *device = painter ? painter->device() : nullptr;
    const bool onWidget = device && device->devType() == QInternal::Widget;
    if (!owner && !onWidget)
        return; // a grab into a picture: nothing to repaint
    QPair<QPointer<QWidget>, QRect> place;
    if (onWidget && (!owner || device == owner)) {
        const QRect area = painter->combinedTransform().mapRect(box).toAlignedRect();
        place = {static_cast<QWidget *>(painter->device()), area.adjusted(-2, -2, 2, 2)};
    } else {
        place = {owner, owner->rect()};
    }
    if (!m_painted.contains(place))
        m_painted.append(place);
    // Places of arcs long scrolled away while motion stays off go first.
    if (m_painted.size() > kMaxPlaces)
        m_painted.removeFirst();
    // A still arc is only remembered, for the moment motion comes back.
    if (!m_frame.isActive() && !SkeletonList::animationsDisabled())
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
