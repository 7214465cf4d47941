#include "widgets/text/EmojiLine.h"

#include "widgets/text/KeptText.h"
#include "widgets/text/PaintedLine.h"

#include <QtCore/QCache>
#include <QtCore/QHashFunctions>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGlyphRun>
#include <QtGui/QPaintDevice>
#include <QtGui/QPainter>
#include <QtGui/QRawFont>

#include <memory>

namespace EmojiLineParts {

using KeptText::PiecePtr;
using KeptText::Span;

// Lines kept (a few screens of rows).
constexpr int kKeptLines = 600;
constexpr char16_t kEllipsis = 0x2026;

struct LineKey {
    QString text;
    QFont font;
    int dpi;
    int width;
    int mode;

    bool operator==(const LineKey &other) const
    {
        return width == other.width && mode == other.mode && dpi == other.dpi && text == other.text &&
               font == other.font;
    }
};

size_t qHash(const LineKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font, key.dpi, key.width, key.mode);
}

struct Line {
    QList<PiecePtr> pieces;
    qreal ascent = 0;
    qreal descent = 0;
    qreal width = 0;
    // As QFontMetrics::horizontalAdvance measures the shown text.
    int measured = 0;
};

QCache<LineKey, Line> &keptLines()
{
    static QCache<LineKey, Line> cache(kKeptLines);
    return cache;
}

// Whether a layout of the whole line could place its pieces other than
// side by side from the left: right to left text, bidi controls, line and
// paragraph breaks, tabs and the characters drawText treats specially.
bool unsupported(const QString &text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\t' || u == 0x9c || u == u'&')
            return true;
    }
    return KeptText::hasBidi(text);
}

// The width of the text up to each grapheme end of a run, as the line's
// layout adds it up, or nothing when the run joins letters into one glyph
// (a ligature's parts have no widths of their own there).
std::optional<QList<std::pair<qsizetype, qreal>>> graphemeEnds(const KeptText::Piece &run)
{
    const QString &text = run.layout.text();
    QList<std::pair<qsizetype, qreal>> ends;
    const QTextLine line = run.layout.lineAt(0);
    qsizetype glyphs = 0;
    for (const QGlyphRun &glyphRun : run.layout.glyphRuns())
        glyphs += glyphRun.glyphIndexes().size();
    for (int pos = 0; pos < text.size();) {
        const int next = run.layout.nextCursorPosition(pos);
        if (next <= pos)
            return std::nullopt;
        ends.append({next, next == text.size() ? run.advance : line.cursorToX(next)});
        pos = next;
    }
    if (glyphs < ends.size())
        return std::nullopt;
    return ends;
}

// The line of the text as a layout of the whole line, elided as
// QFontMetrics::elidedText elides it, would show it; none when that cannot
// be worked out from its pieces.
Line *lineOf(const QString &text, const QFont &font, int width, Qt::TextElideMode mode)
{
    const QList<Span> spans = KeptText::spansOf(text, font);
    if (spans.isEmpty())
        return nullptr;
    QList<PiecePtr> pieces;
    qreal total = 0;
    for (const Span &span : spans) {
        PiecePtr piece = KeptText::pieceOf(text.sliced(span.start, span.end - span.start), font);
        if (!piece)
            return nullptr;
        total += piece->advance;
        pieces.append(std::move(piece));
    }
    if (mode != Qt::ElideNone && total > width && text.size() > 1) {
        if (mode != Qt::ElideRight)
            return nullptr;
        // The ellipsis comes from the line's first font, as elidedText takes it.
        if (!QRawFont::fromFont(font).supportsCharacter(kEllipsis))
            return nullptr;
        const qreal available = width - QFontMetricsF(font).horizontalAdvance(QString(QChar(kEllipsis)));
        if (available < 0)
            return new Line;
        // Graphemes are added up to the first that reaches the available
        // width; the text is cut before it (before the last one when none
        // does).
        qreal reached = 0;
        qsizetype cut = -1;
        qsizetype lastStart = 0;
        for (qsizetype i = 0; i < spans.size() && cut < 0; ++i) {
            const Span &span = spans[i];
            if (span.emoji) {
                lastStart = span.start;
                reached += pieces[i]->advance;
                if (reached >= available)
                    cut = span.start;
                continue;
            }
            const auto ends = graphemeEnds(*pieces[i]);
            if (!ends)
                return nullptr;
            qsizetype start = 0;
            for (const auto &[end, x] : *ends) {
                lastStart = span.start + start;
                if (reached + x >= available) {
                    cut = span.start + start;
                    break;
                }
                start = end;
            }
            if (cut < 0)
                reached += pieces[i]->advance;
        }
        if (cut < 0)
            cut = lastStart;
        // The pieces before the cut stay; the run the cut falls in or ends
        // (or nothing, after an emoji) closes with the ellipsis.
        QList<PiecePtr> shown;
        QString tail;
        for (qsizetype i = 0; i < spans.size(); ++i) {
            const Span &span = spans[i];
            if (span.end < cut || (span.end == cut && span.emoji)) {
                shown.append(pieces[i]);
            } else {
                if (span.start < cut)
                    tail = text.sliced(span.start, cut - span.start);
                break;
            }
        }
        PiecePtr last = KeptText::pieceOf(tail + QChar(kEllipsis), font);
        if (!last)
            return nullptr;
        shown.append(std::move(last));
        pieces = std::move(shown);
        total = 0;
        for (const PiecePtr &piece : std::as_const(pieces))
            total += piece->advance;
    }
    auto *line = new Line;
    for (const PiecePtr &piece : std::as_const(pieces)) {
        line->ascent = std::max(line->ascent, piece->ascent);
        line->descent = std::max(line->descent, piece->descent);
    }
    line->pieces = std::move(pieces);
    line->width = total;
    line->measured = qRound(total);
    return line;
}

} // namespace EmojiLineParts

int EmojiLine::draw(QPainter *painter, const QRectF &box, int flags, const QString &text,
                    Qt::TextElideMode mode)
{
    using namespace EmojiLineParts;
    constexpr int handled = Qt::AlignLeft | Qt::AlignTop | Qt::AlignVCenter | Qt::AlignBottom |
                            Qt::AlignAbsolute | Qt::TextSingleLine | Qt::TextDontClip;
    if (text.isEmpty() || painter->pen().style() == Qt::NoPen)
        return 0;
    if ((flags & ~handled) || painter->layoutDirection() == Qt::RightToLeft || unsupported(text))
        return PaintedLine::draw(painter, box, flags, text, mode);
    const QPaintDevice *device = painter->device();
    const int width = mode == Qt::ElideNone ? -1 : int(box.width());
    const LineKey key{text, painter->font(), device ? device->logicalDpiY() : 0, width, int(mode)};
    Line *line = keptLines().object(key);
    if (!line) {
        line = lineOf(text, painter->font(), width, mode);
        if (!line || !keptLines().insert(key, line))
            return PaintedLine::draw(painter, box, flags, text, mode);
    }
    if (line->pieces.isEmpty())
        return 0;
    // Placed and clipped as a layout of the whole line is.
    const QRectF &r = box;
    const qreal height = line->ascent + line->descent;
    qreal top = 0;
    if (flags & Qt::AlignBottom)
        top = r.height() - height;
    else if (flags & Qt::AlignVCenter)
        top = (r.height() - height) / 2;
    const bool clip =
        !(flags & Qt::TextDontClip) && !r.contains(QRectF(r.x(), r.y() + top, line->width, height));
    if (clip) {
        painter->save();
        painter->setClipRect(r, Qt::IntersectClip);
    }
    qreal x = r.x();
    const qreal baseline = r.y() + top + line->ascent;
    for (const PiecePtr &piece : std::as_const(line->pieces)) {
        piece->layout.lineAt(0).draw(painter, QPointF(x, baseline - piece->ascent));
        x += piece->advance;
    }
    if (clip)
        painter->restore();
    return line->measured;
}
