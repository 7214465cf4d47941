/*
 * Draws the key's cells as coloured squares in a fixed 240 pixel widget with a one pixel border.
 */
#include "features/secret/SecretKeyGrid.h"

#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

SecretKeyGrid::SecretKeyGrid(QList<int> cells, QWidget *parent) : QWidget(parent), m_cells(std::move(cells))
{
    setObjectName(QStringLiteral("secret-key-grid"));
    setFixedSize(240, 240);
    setAccessibleName(QStringLiteral("Encryption key picture"));
}

QColor SecretKeyGrid::cellColor(int value)
{
    static const QRgb kPalette[] = {0xFFFFFFFF, 0xFFD5E6F3, 0xFF2D5775, 0xFF2F99C9};
    return QColor::fromRgba(kPalette[value & 3]);
}

void SecretKeyGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Two pixels go to the border, which leaves 238 / 12, about 19.83 a cell; cell 13 lands in row
    // 1, column 1.
    const qreal cell = (width() - 2) / 12.0;
    for (int i = 0; i < m_cells.size(); ++i)
        painter.fillRect(QRectF(1 + (i % 12) * cell, 1 + (i / 12) * cell, cell, cell),
                         cellColor(m_cells.at(i)));
    painter.setPen(QPen(colors().divider, 1));
    painter.setBrush(Qt::NoBrush);
    // The half pixel centres the line on the outermost pixels.
    painter.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
}
