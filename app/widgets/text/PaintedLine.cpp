/*
 * Paints a line from a kept layout when its text is plain enough, and hands other text to
 * QPainter::drawText. draw sorts the text with plain, looks the layout up by what shapes it,
 * builds it with layOut on a miss, and works out the place inside the box anew on each call from
 * the kept sizes. Position, height and alignment can thus change between calls without a new
 * layout. The cache is one static without a lock, so painting has to stay on one thread.
 */
#include "widgets/text/PaintedLine.h"

#include <QtCore/QCache>
#include <QtCore/QHashFunctions>
#include <QtGui/QFontMetrics>
#include <QtGui/QPaintDevice>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

namespace PaintedLineParts {

// Laid-out lines kept: a few screens of rows.
constexpr int kKept = 600;
// The width drawText lays a line out in when it does not wrap.
constexpr qreal kUnbounded = 0x01000000;

// The text is the one before elision, so a hit skips the eliding as well as the layout. A new
// input that changes the shaping has to go into the key, the comparison and the hash together.
struct Key {
    QString text;
    QFont font;
    int dpi;
    int width;
    int mode;
    int direction;

    bool operator==(const Key &other) const
    {
        return width == other.width && mode == other.mode && dpi == other.dpi &&
               direction == other.direction && text == other.text && font == other.font;
    }
};

size_t qHash(const Key &key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font, key.dpi, key.width, key.mode, key.direction);
}

struct Line {
    QTextLayout layout;
    // The natural width serves the clip test, the advance places right aligned and centred lines.
    qreal natural = 0;
    qreal advance = 0;
    qreal height = 0;
    // As QFontMetrics::horizontalAdvance measures the text.
    int measured = 0;
};

QCache<Key, Line> &kept()
{
    static QCache<Key, Line> cache(kKept);
    return cache;
}

// Whether drawText would lay the text out as one plain line.
bool plain(const QPainter *painter, int flags, const QString &text)
{
    constexpr int special = Qt::TextWordWrap | Qt::TextWrapAnywhere | Qt::TextShowMnemonic |
                            Qt::TextHideMnemonic | Qt::TextJustificationForced | Qt::TextExpandTabs |
                            Qt::TextDontPrint | Qt::TextForceLeftToRight | Qt::TextForceRightToLeft |
                            Qt::TextLongestVariant | Qt::AlignJustify;
    // The empty test has to come before front() and back(), which need at least one character.
    if ((flags & special) || painter->layoutDirection() == Qt::RightToLeft || text.isEmpty() ||
        text.front().isSpace() || text.back().isSpace())
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\t' || u == 0x9c || u == QChar::LineSeparator ||
            u == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

// The line as drawText lays it out: left aligned at the origin in an
// unbounded width, in the painter's direction.
Line *layOut(const QString &shown, const QFont &font, Qt::LayoutDirection direction)
{
    // The caller owns the result until the cache takes it over.
    auto *line = new Line;
    line->layout.setText(shown);
    line->layout.setFont(font);
    QTextOption option;
    option.setTextDirection(direction);
    option.setAlignment(Qt::AlignLeft);
    line->layout.setTextOption(option);
    line->layout.setCacheEnabled(true);
    line->layout.beginLayout();
    QTextLine first = line->layout.createLine();
    if (first.isValid()) {
        first.setLineWidth(kUnbounded);
        first.setPosition(QPointF(0, 0));
    }
    line->layout.endLayout();
    if (line->layout.lineCount() != 1) {
        delete line;
        return nullptr;
    }
    const QTextLine laid = line->layout.lineAt(0);
    line->natural = laid.naturalTextWidth();
    line->advance = laid.horizontalAdvance();
    line->height = laid.ascent() + laid.descent();
    line->measured = QFontMetrics(font).horizontalAdvance(shown);
    return line;
}

} // namespace PaintedLineParts

int PaintedLine::draw(QPainter *painter, const QRectF &box, int flags, const QString &text,
                      Qt::TextElideMode mode)
{
    using namespace PaintedLineParts;
    if (text.isEmpty() || painter->pen().style() == Qt::NoPen)
        return 0;
    // Whole pixels, so boxes 120.2 and 120.9 wide share one entry; without elision the width has
    // no part in the layout, and -1 lets one entry serve every box.
    const int width = mode == Qt::ElideNone ? -1 : int(box.width());
    const auto elided = [&] {
        return mode == Qt::ElideNone ? text : painter->fontMetrics().elidedText(text, mode, width);
    };
    // Judged on the whole text: a line break beyond the elision's cut still sends it to drawText.
    if (!plain(painter, flags, text)) {
        const QString shown = elided();
        painter->drawText(box, flags, shown);
        return painter->fontMetrics().horizontalAdvance(shown);
    }
    const QPaintDevice *device = painter->device();
    const Key key{text,  painter->font(), device ? device->logicalDpiY() : 0,
                  width, int(mode),       int(painter->layoutDirection())};
    // The line belongs to the cache and a later insert may evict it, so the pointer must not be
    // kept beyond this call.
    Line *line = kept().object(key);
    if (!line) {
        const QString shown = elided();
        line = layOut(shown, painter->font(), painter->layoutDirection());
        // insert takes ownership and deletes a line it refuses, so after a failure the pointer is
        // dead and the text is painted directly.
        if (!line || !kept().insert(key, line)) {
            painter->drawText(box, flags, shown);
            return painter->fontMetrics().horizontalAdvance(shown);
        }
    }
    // Placed and clipped as drawText places and clips its lines.
    const QRectF &r = box;
    qreal top = 0;
    if (flags & Qt::AlignBottom)
        top = r.height() - line->height;
    else if (flags & Qt::AlignVCenter)
        top = (r.height() - line->height) / 2;
    // With a box 100 wide, a natural width of 60 and an advance of 62, right alignment gives 40
    // for the bounds and 38 for the start. A line wider than the box gets a negative offset and
    // sticks out on the left.
    qreal boundsLeft = 0;
    qreal left = 0;
    if (flags & Qt::AlignRight) {
        boundsLeft = r.width() - line->natural;
        left = r.width() - line->advance;
    } else if (flags & Qt::AlignHCenter) {
        boundsLeft = (r.width() - line->natural) / 2;
        left = (r.width() - line->advance) / 2;
    }
    const bool clip = !(flags & Qt::TextDontClip) &&
                      !r.contains(QRectF(r.x() + boundsLeft, r.y() + top, line->natural, line->height));
    if (clip) {
        painter->save();
        painter->setClipRect(r, Qt::IntersectClip);
    }
    // The layout holds no colours of its own: the painter's pen colours it now, which is why the
    // pen is not in the key.
    line->layout.lineAt(0).draw(painter, QPointF(r.x() + left, r.y() + top));
    if (clip)
        painter->restore();
    return line->measured;
}
