#pragma once

#include "widgets/text/KeptText.h"

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtGui/QTextLayout>

class QPainter;

// Colour emoji inside a wrapped QTextLayout without measuring them on every
// layout. Each emoji's characters get a stand-in format: the same font's
// first family without font merging (cheap, cached metrics and the same line
// height), its glyphs spaced out to the emoji's kept advance and drawn
// invisibly. The layout then breaks, selects and hit-tests as one holding the
// emoji would, and each emoji is painted from its kept layout where the
// layout put its characters.
namespace WrappedEmoji {

struct Stand {
    int start = 0;
    int length = 0;
    // Nothing where the text is hidden (drawn with a transparent pen).
    KeptText::PiecePtr emoji;
};

// The stand-in formats for the colour emoji of the text (as the layout will
// hold it), to go after `formats`; the emoji they stand for in `stands`.
// Emoji the stand-in cannot match exactly (right to left text, a format
// that starts or ends inside one) are left to the layout.
QList<QTextLayout::FormatRange> standIns(const QString &text, const QFont &font,
                                         const QList<QTextLayout::FormatRange> &formats,
                                         QList<Stand> &stands);

// Paints the stood-in emoji where the layout, drawn at `origin`, shows
// their characters. A layout drawn with selections clips its glyphs in ways
// this does not follow: draw a plain layout of the text then.
void draw(QPainter *painter, const QPointF &origin, const QTextLayout &layout, const QList<Stand> &stands);

} // namespace WrappedEmoji
