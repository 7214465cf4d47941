#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>

class QPainter;

// One line of text painted exactly as QPainter::drawText(box, flags, text)
// paints it, elided to the box's width first. Rows paint the same lines frame
// after frame, and laying a line out is most of what a row costs (a colour
// emoji's metrics are read from its picture on every layout), so the layout of
// each text, font and width is kept for the next paints. Texts drawText treats
// specially (line breaks, tabs, edge spaces, mnemonics, wrapping, right to
// left) go through drawText itself.
namespace PaintedLine {

// Draws the text, elided to the box's whole width unless the mode is
// Qt::ElideNone, with the painter's font and pen; answers the width of what
// it drew (as QFontMetrics::horizontalAdvance measures it).
int draw(QPainter *painter, const QRectF &box, int flags, const QString &text,
         Qt::TextElideMode mode = Qt::ElideRight);

} // namespace PaintedLine
