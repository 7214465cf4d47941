/*
 * Works out where a zoomed picture lies in its view. The state is a scale and a focus given as a
 * fraction of the picture, so the same part stays in view when the view or frame changes size.
 * zoomAt() and panBy() compute a new focus and clamp it; box() turns scale and focus into a
 * rectangle. Callers must pass the same base and area to each.
 */
#include "features/calls/VideoZoom.h"

#include <algorithm>

qreal VideoZoom::clampAxis(qreal focus, qreal extent, qreal areaExtent)
{
    if (extent <= areaExtent || extent <= 0)
        return 0.5;
    // Half the view as a share of the picture: 800 pixels in a 400-pixel view give 0.25, so the
    // focus stays within 0.25..0.75 and no edge comes into view.
    const qreal margin = areaExtent / 2 / extent;
    return std::clamp(focus, margin, 1 - margin);
}

void VideoZoom::clamp(const QSizeF &size, const QRectF &area)
{
    m_focus = QPointF(clampAxis(m_focus.x(), size.width(), area.width()),
                      clampAxis(m_focus.y(), size.height(), area.height()));
}

QRectF VideoZoom::box(const QRectF &base, const QRectF &area) const
{
    const QSizeF size = base.size() * m_scale;
    // Clamped again because the view may have been resized since the focus was stored.
    const QPointF focus(clampAxis(m_focus.x(), size.width(), area.width()),
                        clampAxis(m_focus.y(), size.height(), area.height()));
    // Unzoomed, the placed box is kept exactly as it was given.
    if (m_scale == 1 && focus == QPointF(0.5, 0.5))
        return base;
    const QPointF topLeft(area.center().x() - focus.x() * size.width(),
                          area.center().y() - focus.y() * size.height());
    return QRectF(topLeft, size);
}

void VideoZoom::zoomAt(qreal factor, const QPointF &at, const QRectF &base, const QRectF &area)
{
    if (factor <= 0 || base.isEmpty() || area.isEmpty())
        return;
    const QRectF before = box(base, area);
    const QPointF picturePoint((at.x() - before.left()) / before.width(),
                               (at.y() - before.top()) / before.height());
    m_scale = std::clamp(m_scale * factor, qreal(1), kMax);
    if (m_scale == 1) {
        // Back at the placed picture: nothing is left off-centre.
        m_focus = QPointF(0.5, 0.5);
        return;
    }
    const QSizeF size = base.size() * m_scale;
    // The picture's top-left corner that keeps `picturePoint` under `at`.
    const QPointF topLeft(at.x() - picturePoint.x() * size.width(),
                          at.y() - picturePoint.y() * size.height());
    // Doubling a 400-pixel picture about its left edge at 0 gives a size of 800 and a focus of 200
    // / 800 = 0.25, so that edge stays put.
    m_focus = QPointF((area.center().x() - topLeft.x()) / size.width(),
                      (area.center().y() - topLeft.y()) / size.height());
    clamp(size, area);
}

void VideoZoom::panBy(const QPointF &delta, const QRectF &base, const QRectF &area)
{
    const QSizeF size = base.size() * m_scale;
    if (size.isEmpty())
        return;
    // Subtracted because dragging the picture right brings its left part to the middle: 80 pixels
    // on 800 lower the focus by 0.1.
    m_focus -= QPointF(delta.x() / size.width(), delta.y() / size.height());
    clamp(size, area);
}

void VideoZoom::reset()
{
    m_scale = 1;
    m_focus = QPointF(0.5, 0.5);
}
