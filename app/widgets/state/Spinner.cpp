#include "widgets/state/Spinner.h"

#include "widgets/state/SpinnerTicker.h"

#include <QtGui/QPainter>

namespace Spinner {

void paint(QPainter *painter, const QRectF &box, const QColor &color, qreal stroke, QWidget *owner)
{
    SpinnerTicker &ticker = SpinnerTicker::instance();
    paintAt(painter, box, color, stroke, ticker.angle());
    ticker.painted(painter, box, owner);
}

void paintAt(QPainter *painter, const QRectF &box, const QColor &color, qreal stroke, qreal angle)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
    painter->setBrush(Qt::NoBrush);
    const qreal inset = stroke / 2;
    // Qt counts angles anticlockwise from three o'clock: the arc starts at
    // twelve less the turn and runs clockwise.
    painter->drawArc(box.adjusted(inset, inset, -inset, -inset), qRound((90 - angle) * 16), -270 * 16);
    painter->restore();
}

} // namespace Spinner
