/*
 * Hands each paint event to the function given at construction, with smoothing on and the whole
 * widget as its box; that function is called unchecked and must not be empty.
 */
#include "features/viewers/PaintedMark.h"

#include <QtGui/QPainter>

PaintedMark::PaintedMark(const QString &key, const QString &name, Paint paint, QWidget *parent)
    : QWidget(parent), m_paint(std::move(paint))
{
    setObjectName(key);
    setAccessibleName(name);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PaintedMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    m_paint(painter, QRectF(rect()));
}
