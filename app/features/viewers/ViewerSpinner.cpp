#include "features/viewers/ViewerSpinner.h"

#include "features/viewers/ViewerGlyphs.h"

#include <QtGui/QPainter>

ViewerSpinner::ViewerSpinner(int size, QColor color, QWidget *parent) : QWidget(parent), m_color(color)
{
    setFixedSize(size, size);
    setAccessibleName(tr("Working"));
}

void ViewerSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    ViewerGlyphs::paintSpinner(&painter, QRectF(rect()).center(), width() / 2.0 - 3, m_color, this);
}
