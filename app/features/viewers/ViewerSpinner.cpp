/*
 * Paints a turning arc through the kit's spinner, inset by two pixels within a fixed square, in
 * the colour given at construction.
 */
#include "features/viewers/ViewerSpinner.h"

#include "widgets/state/Spinner.h"

#include <QtGui/QPainter>

ViewerSpinner::ViewerSpinner(int size, QColor color, QWidget *parent)
    : ProgressIndicator(parent), m_color(color)
{
    setState({State::Kind::Spinner, std::nullopt});
    setFixedSize(size, size);
}

void ViewerSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Spinner::paint(&painter, QRectF(rect()).adjusted(2, 2, -2, -2), m_color, 2, this);
}
