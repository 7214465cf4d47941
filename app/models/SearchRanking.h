#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <algorithm>
#include <optional>

// How well a typed query matches names: rank 0 when a name begins with it,
// 1 when one of its words does, 2 when it occurs only inside a word.
namespace SearchRanking {

// The query as local ranking compares it: trimmed, lower-cased, without one
// leading at-sign. Empty means nothing matches.
QString needleOf(const QString &query);

// The best rank of needle (already lower-cased) in text (lower-cased too).
std::optional<int> matchRank(const QString &text, const QString &needle);

// The best rank of any of the lower-cased keys.
std::optional<int> bestRank(const QStringList &loweredKeys, const QString &needle);

// The positions of the matching items, best rank first, ties in input order.
// keys(i) gives the lower-cased keys of item i.
template <typename KeysAt> QList<int> rankPositions(qsizetype count, const QString &needle, KeysAt keys)
{
    QList<int> found;
    if (needle.isEmpty())
        return found;
    QList<int> ranks;
    for (qsizetype i = 0; i < count; ++i) {
        if (const std::optional<int> rank = bestRank(keys(i), needle)) {
            found.append(int(i));
            ranks.append(*rank);
        }
    }
    QList<int> order(found.size());
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return ranks[a] < ranks[b]; });
    QList<int> sorted;
    sorted.reserve(order.size());
    for (int i : order)
        sorted.append(found[i]);
    return sorted;
}

// The matching items, best first; keysOf gives an item's names (missing ones
// as empty texts), compared lower-cased.
template <typename T, typename KeysOf>
QList<T> rankMatches(const QList<T> &items, const QString &query, KeysOf keysOf)
{
    const QString needle = needleOf(query);
    const QList<int> positions = rankPositions(items.size(), needle, [&](qsizetype i) {
        QStringList keys = keysOf(items[i]);
        for (QString &key : keys)
            key = key.toLower();
        return keys;
    });
    QList<T> ranked;
    ranked.reserve(positions.size());
    for (int i : positions)
        ranked.append(items[i]);
    return ranked;
}

// The one line shown for a message hit: white space collapsed and, when the
// match starts after position 30, an ellipsis and the text from the word
// that begins at or before 20 characters ahead of it.
QString searchSnippet(const QString &body, const QString &query);

} // namespace SearchRanking
