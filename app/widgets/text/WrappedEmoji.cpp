#include "widgets/text/WrappedEmoji.h"

#include <QtCore/QCache>
#include <QtCore/QHashFunctions>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <cmath>
#include <optional>

namespace WrappedEmoji {

namespace {

constexpr int kKeptStandIns = 1500;

// The letter spacing that gives a grapheme in the stand-in font the emoji's
// advance: it is added once per glyph cluster, so the clusters are counted.
struct Spacing {
    qreal letterSpacing = 0;
    bool valid = false;
};

struct SpacingKey {
    QString grapheme;
    QFont font;

    bool operator==(const SpacingKey &other) const
    {
        return grapheme == other.grapheme && font == other.font;
    }
};

size_t qHash(const SpacingKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.grapheme, key.font);
}

QFont standInFont(const QFont &font)
{
    QFont standIn = font;
    standIn.setFamilies({font.families().value(0, font.family())});
    standIn.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::NoFontMerging));
    return standIn;
}

Spacing spacingOf(const QString &grapheme, const QFont &standIn, qreal advance)
{
    static QCache<SpacingKey, Spacing> cache(kKeptStandIns);
    const SpacingKey key{grapheme, standIn};
    if (const Spacing *kept = cache.object(key))
        return *kept;
    QFont plain = standIn;
    plain.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    QFont spaced = plain;
    constexpr qreal probe = 8;
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, probe);
    const qreal bare = QFontMetricsF(plain).horizontalAdvance(grapheme);
    const qreal clusters = (QFontMetricsF(spaced).horizontalAdvance(grapheme) - bare) / probe;
    Spacing spacing;
    // One cluster takes the spacing exactly; several would each round it.
    spacing.valid = std::abs(clusters - 1) < 1e-6;
    spacing.letterSpacing = advance - bare;
    cache.insert(key, new Spacing(spacing));
    return spacing;
}

// The formats in force over [start, end), merged; none when one of them
// starts or ends inside it.
std::optional<QTextCharFormat> formatOver(const QList<QTextLayout::FormatRange> &formats, int start, int end)
{
    QTextCharFormat merged;
    for (const QTextLayout::FormatRange &range : formats) {
        const int from = range.start;
        const int to = range.start + range.length;
        if (to <= start || from >= end)
            continue;
        if (from > start || to < end)
            return std::nullopt;
        merged.merge(range.format);
    }
    return merged;
}

} // namespace

QList<QTextLayout::FormatRange> standIns(const QString &text, const QFont &font,
                                         const QList<QTextLayout::FormatRange> &formats, QList<Stand> &stands)
{
    stands.clear();
    QList<QTextLayout::FormatRange> out;
    bool maybeEmoji = false;
    for (const QChar c : text)
        maybeEmoji = maybeEmoji || c.unicode() >= 0x2000 || c.unicode() == 0xA9 || c.unicode() == 0xAE;
    if (!maybeEmoji || KeptText::hasBidi(text))
        return out;
    // Emoji are found in the layout's font; one whose format changes the
    // font (bold, code) is looked at again in that font.
    for (const KeptText::Span &span : KeptText::spansOf(text, font)) {
        if (!span.emoji)
            continue;
        const int start = int(span.start);
        const int end = int(span.end);
        const std::optional<QTextCharFormat> format = formatOver(formats, start, end);
        if (!format)
            continue;
        const QFont resolved = format->font().resolve(font);
        const QString grapheme = text.sliced(start, end - start);
        if (resolved != font && !KeptText::isColourEmoji(grapheme, resolved))
            continue;
        // An underline under the stand-in would not be the emoji's own.
        if (resolved.underline() || resolved.strikeOut() || resolved.overline())
            continue;
        KeptText::PiecePtr emoji = KeptText::pieceOf(grapheme, resolved);
        if (!emoji)
            continue;
        const QFont standIn = standInFont(resolved);
        const Spacing spacing = spacingOf(grapheme, standIn, emoji->advance);
        if (!spacing.valid)
            continue;
        // Text drawn with a transparent pen (a covered spoiler) is hidden;
        // a colour emoji ignores the pen, so its own picture is left out.
        const bool hidden =
            format->hasProperty(QTextFormat::ForegroundBrush) && format->foreground().color().alpha() == 0;
        QTextCharFormat stand;
        stand.setFontFamilies(standIn.families());
        stand.setFontStyleStrategy(standIn.styleStrategy());
        stand.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        stand.setFontLetterSpacing(spacing.letterSpacing);
        stand.setForeground(QColor(Qt::transparent));
        out.append({start, end - start, stand});
        stands.append({start, end - start, hidden ? nullptr : std::move(emoji)});
    }
    return out;
}

void draw(QPainter *painter, const QPointF &origin, const QTextLayout &layout, const QList<Stand> &stands)
{
    for (const Stand &stand : stands) {
        if (!stand.emoji)
            continue;
        const QTextLine line = layout.lineForTextPosition(stand.start);
        if (!line.isValid())
            continue;
        const qreal baseline = line.y() + line.ascent();
        const QPointF at(line.cursorToX(stand.start), baseline - stand.emoji->ascent);
        stand.emoji->layout.lineAt(0).draw(painter, origin + at);
    }
}

} // namespace WrappedEmoji
