#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>

class QPainter;

// One line of text painted exactly as PaintedLine::draw paints it, for lists
// whose every row carries a colour emoji. Laying out a text that holds one
// reads the emoji's metrics from its bitmap (a picture decode) each time, so
// a list scrolling onto new rows pays that on every row. Here each colour
// emoji is laid out once by itself and kept, and only the plain pieces around
// it are laid out per text; the pieces are placed where one layout of the
// whole line would put them (same advances, same baseline, same elision), so
// the pixels match. Texts without colour emoji, and lines this does not
// handle (alignment other than left, right to left text, the special flags
// PaintedLine hands to drawText), go through PaintedLine::draw itself.
namespace EmojiLine {

// As PaintedLine::draw: the text elided to the box's width unless the mode
// is Qt::ElideNone, with the painter's font and pen; answers the width of
// what it drew.
int draw(QPainter *painter, const QRectF &box, int flags, const QString &text,
         Qt::TextElideMode mode = Qt::ElideRight);

} // namespace EmojiLine
