/*
 * Lays short texts out once and keeps the results by text and font. spansOf walks a text grapheme
 * by grapheme and asks isColourEmoji about each, which lays the grapheme out and looks at the font
 * that really supplied its glyphs; pieceOf hands out a finished layout ready to paint. Both go
 * through layOut, so a probe and a kept piece are shaped alike. The two caches are function
 * statics without a lock, so calls have to stay on one thread.
 */
#include "widgets/text/KeptText.h"

#include "widgets/emoji/NotoEmoji.h"

#include <QtCore/QCache>
#include <QtCore/QHashFunctions>
#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGlyphRun>

namespace KeptText {

namespace {

// Pieces of text kept, and texts whose kind (colour emoji or not) is known.
constexpr int kKeptPieces = 1500;
constexpr int kKeptKinds = 2000;
constexpr qreal kUnbounded = 0x01000000;

struct TextKey {
    QString text;
    QFont font;

    bool operator==(const TextKey &other) const { return text == other.text && font == other.font; }
};

size_t qHash(const TextKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font);
}

void layOut(QTextLayout &layout, const QString &text, const QFont &font)
{
    layout.setText(text);
    layout.setFont(font);
    QTextOption option;
    // A fixed direction, so the text's first strong letter does not decide it.
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    layout.setTextOption(option);
    // Keeps the shaped glyphs past endLayout, so that later draws of a kept piece need not shape
    // the text again.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(kUnbounded);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
}

} // namespace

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
    // The cache owns only this heap copy of the pointer: evicting it drops one reference, and a
    // caller still holding the piece keeps its layout alive.
    cache.insert(key, new PiecePtr(piece));
    return piece;
}

bool isColourEmoji(QStringView grapheme, const QFont &font)
{
    // Letters, digits and punctuation of the first pages never are.
    bool plain = true;
    // One unit is enough, and surrogates (0xD800 and up) count, so U+1F600 goes on to the probe,
    // as does "1" followed by U+20E3; "é" (0xE9) is answered here without a layout.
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
    // With font merging the requested font does not tell which font drew the glyphs, so the runs
    // are asked; one run from the emoji family settles it.
    for (const QGlyphRun &run : probe.glyphRuns())
        emoji = emoji || run.rawFont().familyName() == QLatin1String(NotoEmoji::kFamily);
    kinds.insert(key, new bool(emoji));
    return emoji;
}

QList<Span> spansOf(const QString &text, const QFont &font)
{
    QList<Span> spans;
    bool any = false;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        const bool emoji = isColourEmoji(QStringView(text).sliced(start, end - start), font);
        any = any || emoji;
        // Only plain graphemes merge; each emoji stays a span of its own. "ab😀😀c" gives [0,2)
        // plain, [2,4) emoji, [4,6) emoji, [6,7) plain.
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

bool hasBidi(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        char32_t code = u;
        // A pair is judged as one code point and its second half skipped; a lone surrogate is
        // looked up as it stands.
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
        // Paragraph separators, "\n" among them, count as well.
        case QChar::DirB:
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace KeptText
