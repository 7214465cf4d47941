/*
 * Splits a message text into blocks and styled segments. The constructor takes the given entities
 * or finds them by pattern, drops those that do not fit the text, and then builds the blocks. Code
 * blocks divide the text, and inlineRuns cuts what lies between them wherever an entity starts or
 * ends. Segments refer to a link by its index in m_entities and to a spoiler by its offset, so the
 * entity list must not change once the blocks exist.
 */
#include "features/thread/bubble/LinkifiedText.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

namespace LinkifiedTextRules {

// The order of the alternatives matters: email stands before url, or an email whose first part
// ends like a site, such as "jo.co", would be taken as a link to that site. A mention needs 5 to
// 32 characters after the @, and a phone number needs a leading plus.
const QRegularExpression &pattern()
{
    // Compiled once. \w and \b are ASCII here (no Unicode properties).
    static const QRegularExpression re(
        QStringLiteral(
            R"((?<email>[\w.+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,}))"
            R"(|(?<url>(?:https?://|www\.)[^\s<>"]+|\b[A-Za-z0-9][A-Za-z0-9-]*(?:\.[A-Za-z0-9-]+)*)"
            R"(\.(?:com|net|org|io|in|dev|app|me|co|ai|info|edu|gov|xyz|tv|ly|gg|uk|us)\b(?:/[^\s<>"]*)?))"
            R"(|(?<mention>(?<![\w@])@[A-Za-z][A-Za-z0-9_]{4,31}\b))"
            R"(|(?<phone>(?<![\w+])\+\d[\d ().-]{6,18}\d))"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Ranges exclude their end, so neighbours do not overlap: 0 to 5 and 5 to 8 give false.
bool overlaps(const TextEntity &a, const TextEntity &b)
{
    return a.offset < b.end() && b.offset < a.end();
}

TextEntity found(const QString &type, qsizetype start, qsizetype end)
{
    TextEntity entity;
    entity.type = type;
    entity.offset = start;
    entity.length = end - start;
    return entity;
}

// Text without a scheme gives no URL, so a caller with a bare domain has to add one first, as
// entityUri does.
std::optional<QUrl> lenientUrl(const QString &text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace LinkifiedTextRules

using namespace Qt::StringLiterals;

LinkifiedText::LinkifiedText(QString text, const std::optional<QList<TextEntity>> &entities)
    : m_text(std::move(text))
{
    // The parameter has been moved from by now, so the text must be read from m_text.
    for (const TextEntity &entity : entitiesFor(m_text, entities)) {
        if (keep(entity, m_text))
            m_entities.append(entity);
    }
    buildBlocks();
}

QString LinkifiedText::textOf(const TextEntity &entity) const
{
    return m_text.mid(entity.offset, entity.length);
}

bool LinkifiedText::isLinkKind(const QString &type)
{
    return type == "url"_L1 || type == "text_link"_L1 || type == "email"_L1 || type == "phone"_L1 ||
           type == "mention"_L1;
}

QList<TextEntity> LinkifiedText::detectEntities(const QString &text)
{
    QList<TextEntity> result;
    QRegularExpressionMatchIterator it = LinkifiedTextRules::pattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        for (const QString &kind : {u"email"_s, u"url"_s, u"mention"_s, u"phone"_s}) {
            if (match.capturedStart(kind) < 0)
                continue;
            qsizetype end = match.capturedEnd(kind);
            if (kind == "url"_L1)
                end = trimUrlEnd(text, int(match.capturedStart(kind)), int(end));
            if (end > match.capturedStart(kind))
                result.append(LinkifiedTextRules::found(kind, match.capturedStart(kind), end));
            break;
        }
    }
    return result;
}

QList<TextEntity> LinkifiedText::entitiesFor(const QString &text,
                                             const std::optional<QList<TextEntity>> &entities)
{
    const QList<TextEntity> detected = detectEntities(text);
    if (!entities)
        return detected;
    // A given list, even an empty one, turns off the detection of URLs and mentions. Emails and
    // phone numbers are still added, but not where any given entity overlaps them: bold from 0 to
    // 10 keeps an email at 5 to 20 from becoming a link.
    QList<TextEntity> result = *entities;
    for (const TextEntity &candidate : detected) {
        if (candidate.type != "email"_L1 && candidate.type != "phone"_L1)
            continue;
        const bool clashes = std::any_of(entities->begin(), entities->end(), [&](const TextEntity &given) {
            return LinkifiedTextRules::overlaps(given, candidate);
        });
        if (!clashes)
            result.append(candidate);
    }
    return result;
}

bool LinkifiedText::keep(const TextEntity &entity, const QString &text)
{
    if (entity.offset < 0 || entity.length <= 0 || entity.end() > text.size())
        return false;
    // The range check above has to come first, because at() needs a valid offset. A mention with a
    // user id may show any text.
    if (entity.type == "mention"_L1 && !entity.userId)
        return text.at(entity.offset) == u'@';
    return true;
}

std::optional<QUrl> LinkifiedText::entityUri(const TextEntity &entity, const QString &text)
{
    // A text_link carries its own target, so its range does not matter here. The other kinds build
    // their link from the shown text and need a valid range.
    if (!keep(entity, text) && entity.type != "text_link"_L1)
        return std::nullopt;
    const QString shown = text.mid(entity.offset, entity.length);
    if (entity.type == "text_link"_L1)
        return LinkifiedTextRules::lenientUrl(entity.url.value_or(QString()));
    if (entity.type == "url"_L1)
        return LinkifiedTextRules::lenientUrl(shown.contains("://"_L1) ? shown : u"https://"_s + shown);
    if (entity.type == "email"_L1) {
        QUrl url;
        url.setScheme(u"mailto"_s);
        url.setPath(shown);
        return url;
    }
    if (entity.type == "phone"_L1) {
        QString digits;
        // Spaces, brackets and dashes are dropped: "+12 (34) 56-78" becomes "+12345678".
        for (const QChar c : shown) {
            if (c.isDigit() || c == u'+')
                digits.append(c);
        }
        QUrl url;
        url.setScheme(u"tel"_s);
        url.setPath(digits);
        return url;
    }
    return std::nullopt;
}

int LinkifiedText::trimUrlEnd(const QString &text, int start, int end)
{
    static const QString trailing = u".,!?;:'\""_s;
    while (end > start) {
        const QChar last = text.at(end - 1);
        if (trailing.contains(last)) {
            --end;
            continue;
        }
        // A closing bracket goes only while the URL has more closing than opening ones:
        // "site.com/a)" loses it and "site.com/a_(b)" keeps it. The loop looks again after each
        // cut, so "site.com/a)." loses both characters.
        if (last == u')') {
            const QStringView kept = QStringView(text).mid(start, end - start);
            if (kept.count(u'(') < kept.count(u')')) {
                --end;
                continue;
            }
        }
        break;
    }
    return end;
}

QList<int> LinkifiedText::Segment::hiddenBy(const QSet<int> &revealed) const
{
    QList<int> hidden;
    for (const int offset : spoilers) {
        if (!revealed.contains(offset))
            hidden.append(offset);
    }
    return hidden;
}

void LinkifiedText::buildBlocks()
{
    QList<int> pres;
    QList<int> inlineEntities;
    for (int i = 0; i < m_entities.size(); ++i) {
        if (m_entities[i].type == "pre"_L1)
            pres.append(i);
    }
    std::stable_sort(pres.begin(), pres.end(),
                     [&](int a, int b) { return m_entities[a].offset < m_entities[b].offset; });
    for (int i = 0; i < m_entities.size(); ++i) {
        if (m_entities[i].type == "pre"_L1)
            continue;
        // Formatting that touches a code block is dropped everywhere.
        const bool touchesBlock = std::any_of(pres.begin(), pres.end(), [&](int pre) {
            return LinkifiedTextRules::overlaps(m_entities[pre], m_entities[i]);
        });
        if (!touchesBlock)
            inlineEntities.append(i);
    }
    auto addInline = [&](int from, int to) {
        if (from >= to)
            return;
        Block block;
        block.start = from;
        block.end = to;
        block.segments = inlineRuns(from, to, inlineEntities);
        m_blocks.append(block);
    };
    int position = 0;
    for (const int pre : pres) {
        const TextEntity &entity = m_entities[pre];
        // With code at 0 to 10 and at 5 to 15, the second is skipped and 10 to 15 becomes inline
        // text.
        if (entity.offset < position)
            continue; // overlaps the previous block
        addInline(position, int(entity.offset));
        Block block;
        block.start = int(entity.offset);
        block.end = int(entity.end());
        block.code = true;
        block.language = entity.language.value_or(QString());
        m_blocks.append(block);
        position = block.end;
    }
    addInline(position, int(m_text.size()));
}

QList<LinkifiedText::Segment> LinkifiedText::inlineRuns(int from, int to,
                                                        const QList<int> &inlineEntities) const
{
    QList<int> cuts{from, to};
    for (const int i : inlineEntities) {
        for (const qint64 point : {m_entities[i].offset, m_entities[i].end()}) {
            if (point >= from && point <= to)
                cuts.append(int(point));
        }
    }
    // Sorted cuts without duplicates leave no empty segment. In 0 to 10 with bold at 2 to 6 and a
    // link at 4 to 8, the cuts are 0, 2, 4, 6, 8 and 10, and the segment from 4 to 6 is both bold
    // and link.
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    QList<Segment> segments;
    for (int c = 0; c + 1 < cuts.size(); ++c) {
        Segment segment;
        segment.start = cuts[c];
        segment.length = cuts[c + 1] - cuts[c];
        qint64 linkLength = 0;
        for (const int i : inlineEntities) {
            const TextEntity &entity = m_entities[i];
            // There is a cut at each entity end inside the range, so an entity covers a segment
            // wholly or not at all.
            if (entity.offset > segment.start || entity.end() < segment.start + segment.length)
                continue;
            if (entity.type == "bold"_L1)
                segment.bold = true;
            else if (entity.type == "italic"_L1)
                segment.italic = true;
            else if (entity.type == "code"_L1)
                segment.code = true;
            else if (entity.type == "spoiler"_L1 && !segment.spoilers.contains(int(entity.offset)))
                segment.spoilers.append(int(entity.offset));
            else if (isLinkKind(entity.type) && (segment.link < 0 || entity.length < linkLength)) {
                // Of several links over one segment the shortest wins; at equal length the earlier
                // one in the list stays.
                segment.link = i;
                linkLength = entity.length;
            }
        }
        segments.append(segment);
    }
    return segments;
}
