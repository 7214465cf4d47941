/*
 * Paints a ring over its whole fixed square by passing its rectangle, colour and a 4-pixel pen to
 * the shared Spinner, keeping no turning state of its own.
 */
#include "features/calls/CallCoverSpinner.h"

#include "widgets/state/Spinner.h"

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
    Spinner::paint(&painter, QRectF(rect()), m_color, kPen, this);
}
