/*
 * Paints a white letter on a blue disc afresh for each size, so small icons are not scaled down
 * from a large one.
 */
#include "HostIcon.h"

#include <QtGui/QFont>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

namespace {

QPixmap drawIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2A, 0x7D, 0xE1));
    // Inset by half a pixel so the smoothed edge is not clipped at the border.
    painter.drawEllipse(QRectF(0, 0, size, size).adjusted(0.5, 0.5, -0.5, -0.5));
    QFont font;
    font.setBold(true);
    // Five eighths of the icon: 16 gives 10 pixels, 256 gives 160.
    font.setPixelSize(qMax(6, size * 5 / 8));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("K"));
    return pixmap;
}

} // namespace

QIcon hostIcon()
{
    QIcon icon;
    for (int size : {16, 20, 24, 32, 48, 64, 256})
        icon.addPixmap(drawIcon(size));
    return icon;
}
