/*
 * Turns a typed query into a needle, grades how well it matches names, and cuts message text down
 * to a snippet around the match. matchRank and bestRank compare the text as given, so both sides
 * must already be lower-cased.
 */
#include "models/SearchRanking.h"

#include <QtCore/QRegularExpression>

namespace SearchRanking {

QString needleOf(const QString &query)
{
    QString needle = query.trimmed().toLower();
    if (needle.startsWith(QLatin1Char('@')))
        needle.remove(0, 1);
    return needle;
}

std::optional<int> matchRank(const QString &text, const QString &needle)
{
    if (needle.isEmpty())
        return std::nullopt;
    std::optional<int> best;
    // A later occurrence can beat an earlier one: "an" in "joanna anders" first hits inside a word
    // (rank 2), then at the start of the second word (rank 1).
    for (qsizetype at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + 1)) {
        if (at == 0)
            return 0;
        // One UTF-16 unit before the match: a surrogate half is no letter.
        if (!text.at(at - 1).isLetterOrNumber())
            return 1;
        if (!best)
            best = 2;
    }
    return best;
}

std::optional<int> bestRank(const QStringList &loweredKeys, const QString &needle)
{
    std::optional<int> best;
    for (const QString &key : loweredKeys) {
        const std::optional<int> rank = matchRank(key, needle);
        if (rank && (!best || *rank < *best)) {
            best = rank;
            if (*best == 0)
                break;
        }
    }
    return best;
}

QString searchSnippet(const QString &body, const QString &query)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QString text = QString(body).replace(spaces, QStringLiteral(" ")).trimmed();
    const qsizetype p = text.toLower().indexOf(query.toLower());
    // No match gives -1, which also lands here and returns the whole text.
    if (p <= 30)
        return text;
    // For a match at 40 the search for a space goes back from 20; a space at 17 starts the snippet
    // at 18, and no space at all starts it at 20.
    const qsizetype b = text.lastIndexOf(QLatin1Char(' '), p - 20);
    const qsizetype start = b >= 0 ? b + 1 : p - 20;
    return QStringLiteral("\u2026") + text.mid(start);
}

} // namespace SearchRanking
