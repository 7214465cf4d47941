#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRectF>

// How far a picture is zoomed into and which part of it is shown: a scale
// from 1 (the picture as placed) up to 4, and the point of the picture (0..1
// on each axis) that sits in the middle of the view. The zoomed picture always
// covers the view on an axis where it is larger than the view, and stays
// centred on one where it is not, so panning never shows past its edges.
class VideoZoom {
public:
    static constexpr qreal kMax = 4;

    qreal scale() const { return m_scale; }
    QPointF focus() const { return m_focus; }
    bool zoomed() const { return m_scale > 1; }

    // The picture's box in the view: `base` is where it goes unzoomed.
    QRectF box(const QRectF &base, const QRectF &area) const;
    // Multiplies the scale by `factor` (kept within 1..4), keeping the point
    // of the picture under `at` where it is.
    void zoomAt(qreal factor, const QPointF &at, const QRectF &base, const QRectF &area);
    // Moves the picture by `delta` view pixels, as far as its edges allow.
    void panBy(const QPointF &delta, const QRectF &base, const QRectF &area);
    void reset();

private:
    static qreal clampAxis(qreal focus, qreal extent, qreal areaExtent);
    void clamp(const QSizeF &size, const QRectF &area);

    qreal m_scale = 1;
    QPointF m_focus{0.5, 0.5};
};
