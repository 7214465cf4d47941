#include "features/calls/CallCoverSpinner.h"

#include "features/search/SpinnerTicker.h"

#include <QtGui/QPainter>

CallCoverSpinner::CallCoverSpinner(QColor color, QWidget *parent) : QWidget(parent), m_color(color)
{
    setObjectName(QStringLiteral("call-cover-spinner"));
    setFixedSize(kSide, kSide);
    setAccessibleName(tr("Connecting"));
}

void CallCoverSpinner::paintEvent(QPaintEvent *)
{
    constexpr qreal kPen = 4;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(rect()).adjusted(kPen / 2, kPen / 2, -kPen / 2, -kPen / 2);
    SpinnerTicker &ticker = SpinnerTicker::instance();
    painter.setPen(QPen(m_color, kPen, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(ring, int((90 - ticker.angle()) * 16), -270 * 16);
    ticker.painted(&painter, QRectF(rect()));
}
