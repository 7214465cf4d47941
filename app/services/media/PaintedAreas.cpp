#include "services/media/PaintedAreas.h"

#include <QtGui/QPaintDevice>
#include <QtGui/QPainter>

namespace PaintedAreaLimits {
// The same animation shown in more places than this (one GIF forwarded
// many times into view) keeps the newest places only.
constexpr qsizetype kMaxPlaces = 8;
// Still pictures are drawn without ever taking their places; past this many
// animations remembered, all are forgotten (their next frame repaints the
// whole view once).
constexpr qsizetype kMaxKeys = 256;
} // namespace PaintedAreaLimits

void PaintedAreas::note(const QString &key, const QPainter *painter, const QRectF &box)
{
    const QPaintDevice *device = painter ? painter->device() : nullptr;
    if (!device || device->devType() != QInternal::Widget || box.isEmpty())
        return;
    // Rounded outwards with a pixel to spare for smoothed edges.
    const Area area{device, painter->combinedTransform().mapRect(box).toAlignedRect().adjusted(-1, -1, 1, 1)};
    if (m_areas.size() >= PaintedAreaLimits::kMaxKeys && !m_areas.contains(key))
        m_areas.clear();
    QList<Area> &places = m_areas[key];
    if (places.contains(area))
        return;
    if (places.size() >= PaintedAreaLimits::kMaxPlaces)
        places.removeFirst();
    places.append(area);
}

QList<PaintedAreas::Area> PaintedAreas::take(const QString &key)
{
    return m_areas.take(key);
}
