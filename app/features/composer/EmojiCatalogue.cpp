/*
 * Reads the emoji table built into the app and serves it as two parallel lists, the emoji with
 * their names and the words of those names. Both are built on first use and kept for the rest of
 * the run; the word list is made from the emoji list, so an index means the same emoji in both.
 */
#include "features/composer/EmojiCatalogue.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <algorithm>

namespace EmojiCatalogueLocal {

// Faces and hands lead the picker, as people reach for them most.
bool isFace(char32_t first)
{
    return (first >= 0x1F600 && first <= 0x1F64F) || (first >= 0x1F910 && first <= 0x1F92F) ||
           (first >= 0x1F970 && first <= 0x1F97F) || (first >= 0x1FAE0 && first <= 0x1FAEF) ||
           first == 0x263A;
}

QList<CatalogueEmoji> read()
{
    QFile file(QStringLiteral(":/kestrano/emoji/animated-emoji-names.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    struct Entry {
        bool face;
        char32_t first;
        CatalogueEmoji emoji;
    };
    QList<Entry> entries;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype tab = line.indexOf('\t');
        // Skips lines without a tab or with nothing before it, such as the empty piece after the
        // last newline.
        if (tab <= 0)
            continue;
        QString emoji;
        char32_t first = 0;
        // The codes are hexadecimal and joined by "_": "1f44d_1f3fd" becomes one emoji of two code
        // points, sorted by the first.
        for (const QByteArray &part : line.left(tab).split('_')) {
            bool ok = false;
            const uint code = part.toUInt(&ok, 16);
            if (!ok || code > 0x10FFFF)
                break;
            if (first == 0)
                first = code;
            emoji += QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
        }
        if (emoji.isEmpty())
            continue;
        entries.append({isFace(first), first, {emoji, QString::fromUtf8(line.mid(tab + 1)).trimmed()}});
    }
    // Being stable, the sort leaves emoji that share a first code point in the table's order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.face != b.face ? a.face : a.first < b.first;
    });
    QList<CatalogueEmoji> result;
    result.reserve(entries.size());
    for (const Entry &entry : entries)
        result.append(entry.emoji);
    return result;
}

} // namespace EmojiCatalogueLocal

const QList<CatalogueEmoji> &EmojiCatalogue::all()
{
    // If the resource cannot be opened, the empty list is kept as well and not read again.
    static const QList<CatalogueEmoji> emoji = EmojiCatalogueLocal::read();
    return emoji;
}

const QList<QStringList> &EmojiCatalogue::nameWords()
{
    static const QList<QStringList> words = [] {
        static const QRegularExpression separators(QStringLiteral("[\\s\\-:|]+"));
        QList<QStringList> all;
        // A name without words still adds an empty list, which keeps the indexes in step.
        for (const CatalogueEmoji &emoji : EmojiCatalogue::all())
            all.append(emoji.name.toLower().split(separators, Qt::SkipEmptyParts));
        return all;
    }();
    return words;
}
