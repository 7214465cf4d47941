/*
 * Keeps formatting spans in step with plain text as it is edited or trimmed, and turns a typed
 * link into a web address. The functions work on the values passed in and share no state beyond
 * one constant list of kinds. Offsets count QString units, spans are half open, and a span left
 * with no length is dropped.
 */
#include "features/composer/EntityEdits.h"

#include <QtCore/QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace EntityEditsLocal {

constexpr qsizetype kMaxEntities = 100;

bool isTrimmedSpace(QChar c)
{
    return c.isSpace() || c == QChar(0xFEFF);
}

} // namespace EntityEditsLocal

const QStringList &composerEntityKinds()
{
    static const QStringList kinds{u"bold"_s,    u"italic"_s,    u"code"_s,   u"pre"_s,
                                   u"spoiler"_s, u"text_link"_s, u"mention"_s};
    return kinds;
}

bool entityFits(const TextEntity &entity, qsizetype textLength)
{
    return entity.offset >= 0 && entity.length > 0 && entity.end() <= textLength;
}

QList<TextEntity> shiftEntities(const QString &oldText, const QString &newText,
                                const QList<TextEntity> &entities)
{
    if (entities.isEmpty() || oldText == newText)
        return entities;
    const qsizetype shorter = std::min(oldText.size(), newText.size());
    qsizetype p = 0;
    while (p < shorter && oldText.at(p) == newText.at(p))
        ++p;
    // The suffix may not reach into the prefix: going from "aa" to "a", the prefix takes the one
    // shared letter, and without the cap the suffix would count it again.
    qsizetype s = 0;
    while (s < shorter - p && oldText.at(oldText.size() - 1 - s) == newText.at(newText.size() - 1 - s))
        ++s;
    const qint64 oldEnd = oldText.size() - s;
    const qint64 newEnd = newText.size() - s;
    const qint64 delta = newText.size() - oldText.size();
    QList<TextEntity> moved;
    moved.reserve(entities.size());
    for (const TextEntity &entity : entities) {
        const qint64 start = entity.offset;
        const qint64 end = entity.end();
        if (entity.type == u"mention" && start < oldEnd && p < end)
            continue;
        // An end inside the replaced stretch falls back to p and a start inside it moves to
        // newEnd, so a half overwritten span keeps just its untouched part. With "abcd" becoming
        // "abXcd", p and oldEnd are 2 and delta is 1, so the span 1 to 3 becomes 1 to 4.
        const qint64 shiftedEnd = end <= p ? end : (end < oldEnd ? qint64(p) : end + delta);
        const qint64 shiftedStart = start < p ? start : (start < oldEnd ? newEnd : start + delta);
        if (shiftedEnd - shiftedStart <= 0)
            continue;
        TextEntity kept = entity;
        kept.offset = shiftedStart;
        kept.length = shiftedEnd - shiftedStart;
        moved.append(std::move(kept));
    }
    return moved;
}

TrimmedText trimmedWithEntities(const QString &text, const QList<TextEntity> &entities)
{
    using EntityEditsLocal::isTrimmedSpace;
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isTrimmedSpace(text.at(first)))
        ++first;
    while (last > first && isTrimmedSpace(text.at(last - 1)))
        --last;
    TrimmedText result;
    result.text = text.mid(first, last - first);
    // With "  hi " and a span from 0 to 4, lead is 2 and limit 4; the span is cut to 2 to 4 and
    // stored as offset 0, length 2.
    const qint64 lead = result.text.isEmpty() ? 0 : first;
    const qint64 limit = lead + result.text.size();
    for (const TextEntity &entity : entities) {
        const qint64 start = std::max(entity.offset, lead);
        const qint64 end = std::min(entity.end(), limit);
        if (end <= start)
            continue;
        TextEntity cut = entity;
        cut.offset = start - lead;
        cut.length = end - start;
        result.entities.append(std::move(cut));
    }
    // Sorting comes before the cap so that the spans dropped are the ones furthest into the text;
    // equal offsets keep their incoming order.
    std::stable_sort(result.entities.begin(), result.entities.end(),
                     [](const TextEntity &a, const TextEntity &b) { return a.offset < b.offset; });
    if (result.entities.size() > EntityEditsLocal::kMaxEntities)
        result.entities.resize(EntityEditsLocal::kMaxEntities);
    return result;
}

std::optional<QString> normalizeLinkUrl(const std::optional<QString> &typed)
{
    if (!typed || typed->isEmpty())
        return std::nullopt;
    const QString address = typed->contains(u"://"_s) ? *typed : u"https://"_s + *typed;
    // Strict mode rejects a malformed address instead of repairing it.
    const QUrl url(address, QUrl::StrictMode);
    // Only web addresses: a link must never start a program or open a file.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return std::nullopt;
    return address;
}
