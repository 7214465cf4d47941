/*
 * Draws one of two round marks with the caller's painter, line widths taken from the box width,
 * and puts the painter's state back afterwards.
 */
#include "widgets/icons/CheckCircle.h"

#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtGui/QPainter>

namespace CheckCircle {

void paint(QPainter *painter, const QRectF &box, bool checked, const Colors &colors)
{
    const qreal side = box.width();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (checked) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(colors.fill);
        painter->drawEllipse(box);
        painter->setPen(QPen(colors.check, side / 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const auto at = [&](qreal x, qreal y) { return box.topLeft() + QPointF(x * side, y * side); };
        // The points are fractions of the width on both axes, so the box should be square: at side
        // 20 the check runs (5, 10.6), (8.8, 14.4), (15, 6.8).
        painter->drawPolyline(QList<QPointF>{at(0.25, 0.53), at(0.44, 0.72), at(0.75, 0.34)});
    } else {
        // The ring stays inside the box: half its pen lies outside the path.
        const qreal pen = side / 10;
        painter->setPen(QPen(colors.ring, pen));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(box.adjusted(pen / 2 + 0.25, pen / 2 + 0.25, -pen / 2 - 0.25, -pen / 2 - 0.25));
    }
    painter->restore();
}

} // namespace CheckCircle
