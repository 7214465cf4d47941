#include "widgets/text/EmojiLine.h"

#include "widgets/emoji/NotoEmoji.h"
#include "widgets/text/PaintedLine.h"

#include <QtCore/QCache>
#include <QtCore/QHashFunctions>
#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGlyphRun>
#include <QtGui/QPaintDevice>
#include <QtGui/QPainter>
#include <QtGui/QRawFont>
#include <QtGui/QTextLayout>

#include <memory>

namespace EmojiLineParts {

// Lines kept (a few screens of rows), pieces of text kept, and texts whose
// kind (colour emoji or not) is known.
constexpr int kKeptLines = 600;
constexpr int kKeptPieces = 1500;
constexpr int kKeptKinds = 2000;
constexpr qreal kUnbounded = 0x01000000;
constexpr char16_t kEllipsis = 0x2026;

struct TextKey {
    QString text;
    QFont font;

    bool operator==(const TextKey &other) const { return text == other.text && font == other.font; }
};

size_t qHash(const TextKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font);
}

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

// A piece of a line laid out by itself: one colour emoji, or the plain text
// between them.
struct Piece {
    QTextLayout layout;
    // The sum of its advances, as a layout of the whole line adds them up.
    qreal advance = 0;
    qreal ascent = 0;
    qreal descent = 0;
};
using PiecePtr = std::shared_ptr<const Piece>;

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

void layOut(QTextLayout &layout, const QString &text, const QFont &font)
{
    layout.setText(text);
    layout.setFont(font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(kUnbounded);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
}

PiecePtr pieceOf(const QString &text, const QFont &font)
{
    static QCache<TextKey, PiecePtr> cache(kKeptPieces);
    const TextKey key{text, font};
    if (const PiecePtr *kept = cache.object(key))
        return *kept;
    auto piece = std::make_shared<Piece>();
    layOut(piece->layout, text, font);
    if (piece->layout.lineCount() != 1)
        return nullptr;
    const QTextLine line = piece->layout.lineAt(0);
    piece->ascent = line.ascent();
    piece->descent = line.descent();
    piece->advance = QFontMetricsF(font).horizontalAdvance(text);
    cache.insert(key, new PiecePtr(piece));
    return piece;
}

// Whether the grapheme is drawn from the colour emoji font. Letters, digits
// and punctuation of the first pages never are.
bool isColourEmoji(QStringView grapheme, const QFont &font)
{
    bool plain = true;
    for (const QChar c : grapheme) {
        const char16_t u = c.unicode();
        if (u >= 0x2000 || u == 0xA9 || u == 0xAE)
            plain = false;
    }
    if (plain)
        return false;
    static QCache<TextKey, bool> kinds(kKeptKinds);
    const TextKey key{grapheme.toString(), font};
    if (const bool *known = kinds.object(key))
        return *known;
    QTextLayout probe;
    layOut(probe, key.text, font);
    bool emoji = false;
    for (const QGlyphRun &run : probe.glyphRuns())
        emoji = emoji || run.rawFont().familyName() == QLatin1String(NotoEmoji::kFamily);
    kinds.insert(key, new bool(emoji));
    return emoji;
}

// Whether a layout of the whole line could place its pieces other than
// side by side from the left: right to left text, bidi controls, line and
// paragraph breaks, tabs and the characters drawText treats specially.
bool unsupported(const QString &text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u == u'\n' || u == u'\r' || u == u'\t' || u == 0x9c || u == u'&')
            return true;
        char32_t code = u;
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(u, text[++i].unicode());
        switch (QChar::direction(code)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI:
        case QChar::DirB:
            return true;
        default:
            break;
        }
    }
    return false;
}

struct Span {
    qsizetype start = 0;
    qsizetype end = 0;
    bool emoji = false;
};

// The text split into colour emoji and the runs between them; empty when it
// holds no colour emoji.
QList<Span> spansOf(const QString &text, const QFont &font)
{
    QList<Span> spans;
    bool any = false;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        const bool emoji = isColourEmoji(QStringView(text).sliced(start, end - start), font);
        any = any || emoji;
        if (!emoji && !spans.isEmpty() && !spans.back().emoji)
            spans.back().end = end;
        else
            spans.append({start, end, emoji});
        start = end;
    }
    if (!any || start != text.size())
        return {};
    return spans;
}

// The width of the text up to each grapheme end of a run, as the line's
// layout adds it up, or nothing when the run joins letters into one glyph
// (a ligature's parts have no widths of their own there).
std::optional<QList<std::pair<qsizetype, qreal>>> graphemeEnds(const Piece &run)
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
    const QList<Span> spans = spansOf(text, font);
    if (spans.isEmpty())
        return nullptr;
    QList<PiecePtr> pieces;
    qreal total = 0;
    for (const Span &span : spans) {
        PiecePtr piece = pieceOf(text.sliced(span.start, span.end - span.start), font);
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
        PiecePtr last = pieceOf(tail + QChar(kEllipsis), font);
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
