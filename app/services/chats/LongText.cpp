/*
 * Pure text helpers that hold no state apart from constant patterns compiled once. Splitting walks
 * the text window by window: each round measures a window in code points, picks a cut near its
 * end, then copies the text and the overlapping spans into a chunk. All positions are QString
 * indexes, while the limits count code points, so the two must not be mixed. The caption check,
 * link search and file name cleaning stand apart from the splitting and from each other.
 */
#include "services/chats/LongText.h"

#include "core/TextCounting.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Where the chunk starting at `begin` ends (exclusive) and the next one starts.
std::pair<qsizetype, qsizetype> findCut(const QString &text, qsizetype begin, qsizetype limit)
{
    // A separator before the midpoint is refused, so an early line break cannot leave a tiny
    // chunk. With begin 0 and limit 10, a newline at 7 gives {7, 8}; a newline at 3 and a space at
    // 9 give {9, 10}; neither gives {10, 10}.
    const qsizetype half = begin + (limit - begin) / 2;
    // The search includes index `limit` itself, so a separator just past a full window still lets
    // the chunk use its whole allowance.
    qsizetype separator = text.lastIndexOf(u'\n', limit);
    if (separator < half)
        separator = text.lastIndexOf(u' ', limit);
    if (separator < half)
        return {limit, limit};
    // The separator belongs to neither chunk.
    return {separator, separator + 1};
}

QList<TextEntity> clipEntities(const QList<TextEntity> &entities, qsizetype begin, qsizetype end)
{
    QList<TextEntity> clipped;
    for (const TextEntity &entity : entities) {
        // Spans that merely touch the chunk's edge are skipped, so no piece has zero length.
        if (entity.offset >= end || entity.end() <= begin)
            continue;
        TextEntity piece = entity;
        // A span over 8 to 14 becomes offset 8, length 2 in chunk 0 to 10, and offset 0, length 4
        // in chunk 10 to 20.
        piece.offset = std::max<qint64>(entity.offset, begin) - begin;
        piece.length = std::min<qint64>(entity.end(), end) - std::max<qint64>(entity.offset, begin);
        clipped.append(std::move(piece));
    }
    return clipped;
}

} // namespace

QList<TextChunk> splitLongText(const QString &text, const QList<TextEntity> &entities, qsizetype max)
{
    // A zero or negative max would never move `begin` forward, and the loop would not end.
    max = std::max<qsizetype>(max, 1);
    QList<TextChunk> chunks;
    qsizetype begin = 0;
    for (;;) {
        const qsizetype limit = TextCounting::advanceCodePoints(text, begin, max);
        // The rest fits, so it is taken whole without looking for a separator. An empty text also
        // ends here, as one empty chunk.
        if (limit >= text.size()) {
            chunks.append({text.mid(begin), clipEntities(entities, begin, text.size())});
            return chunks;
        }
        const auto [end, next] = findCut(text, begin, limit);
        chunks.append({text.mid(begin, end - begin), clipEntities(entities, begin, end)});
        begin = next;
    }
}

std::optional<QString> captionTooLong(const QString &caption)
{
    // Outer whitespace does not count towards the limit. Exactly 4096 code points pass, 4097 do
    // not.
    const qsizetype count = TextCounting::codePoints(caption.trimmed());
    if (count <= kMaxMessageCodePoints)
        return std::nullopt;
    return u"The caption is too long (%1 characters; at most %2). Shorten it to send."_s.arg(count).arg(
        kMaxMessageCodePoints);
}

std::optional<QString> linkInMessage(const std::optional<QString> &body,
                                     const std::optional<QList<TextEntity>> &entities)
{
    static const QRegularExpression bareAddress(u"https?://[^\\s<>\"]+"_s,
                                                QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression webScheme(u"^https?://"_s, QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatch match;
    if (body)
        match = bareAddress.match(*body);
    const bool matched = match.hasMatch();
    if (entities) {
        for (const TextEntity &entity : *entities) {
            if (entity.type != QLatin1String("text_link") || !entity.url ||
                !webScheme.match(*entity.url).hasMatch())
                continue;
            // Only the first web link span in list order is weighed against the first bare
            // address, and the earlier one wins: a span at 5 beats an address at 20.
            if (!matched || entity.offset < match.capturedStart())
                return entity.url;
            break;
        }
    }
    if (!matched)
        return std::nullopt;
    QString address = match.captured();
    // Punctuation that closes the sentence around a bare address is cut off one character at a
    // time, so an ending of `).` loses both.
    static const QString trailing = u".,!?;:'\")]"_s;
    while (!address.isEmpty() && trailing.contains(address.back()))
        address.chop(1);
    return address;
}

QString txtFileName(const QString &typedName)
{
    // Control characters are dropped rather than replaced, so a tab between two words joins them.
    QString name;
    for (QChar c : typedName) {
        if (c.unicode() > 31)
            name += c;
    }
    static const QString forbidden = u"/\\:*?\"<>|"_s;
    for (QChar &c : name) {
        if (forbidden.contains(c))
            c = u' ';
    }
    static const QRegularExpression whiteRun(u"\\s+"_s, QRegularExpression::UseUnicodePropertiesOption);
    // Runs after the forbidden characters became spaces, so "a/b: c" ends up as "a b c".
    name = name.replace(whiteRun, u" "_s).trimmed();
    // A typed extension is taken off first, otherwise the result would end in ".txt.txt".
    if (name.endsWith(u".txt"_s, Qt::CaseInsensitive))
        name.chop(4);
    static const QRegularExpression dotsAndSpaces(u"^[. ]+|[. ]+$"_s);
    name.remove(dotsAndSpaces);
    if (TextCounting::codePoints(name) > 100)
        name = name.left(TextCounting::advanceCodePoints(name, 0, 100)).trimmed();
    // Windows reserves these names even with an extension. "con" becomes "con_" and "nul.tar"
    // becomes "nul_.tar", while "console" fails the lookahead and stays.
    static const QRegularExpression deviceName(u"^(con|prn|aux|nul|com[1-9]|lpt[1-9])(?=\\.|$)"_s,
                                               QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch device = deviceName.match(name);
    if (device.hasMatch())
        name.insert(device.capturedEnd(), u'_');
    if (name.isEmpty())
        name = u"Message"_s;
    return name + u".txt"_s;
}
