/*
 * Reads the emoji categories from a resource and makes skin-tone variants. read() goes through the
 * lines, fromKey turns each hex key into text, and all() keeps the first result for the life of
 * the process, even an empty one after a failed open. toned() works on the string alone and does
 * not look at takesTone, so the caller has to check that.
 */
#include "core/text/EmojiGroups.h"

#include <QtCore/QFile>

namespace EmojiGroupsLocal {

constexpr char32_t kFirstTone = 0x1F3FB;
constexpr char32_t kPresentation = 0xFE0F;

QString fromKey(const QByteArray &key)
{
    QString emoji;
    for (const QByteArray &part : key.split('_')) {
        bool ok = false;
        const uint code = part.toUInt(&ok, 16);
        // One bad part voids the whole key, and read() then skips its line.
        if (!ok || code == 0 || code > 0x10FFFF)
            return {};
        const char32_t point = code;
        emoji += QString::fromUcs4(&point, 1);
    }
    return emoji;
}

QList<EmojiGroup> read()
{
    QFile file(QStringLiteral(":/kestrano/emoji/emoji-groups.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<EmojiGroup> groups;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("# ")) {
            groups.append({QString::fromUtf8(line.mid(2)).trimmed(), {}});
            continue;
        }
        const QList<QByteArray> fields = line.split('\t');
        // Also drops emoji lines that come before the first heading, since they have no group to
        // join.
        if (fields.size() < 2 || groups.isEmpty())
            continue;
        const QString emoji = fromKey(fields.at(0));
        if (emoji.isEmpty())
            continue;
        // Trimmed so that a carriage return at the line's end does not hide the "t" mark.
        groups.last().emoji.append({emoji, QString::fromUtf8(fields.at(1)).trimmed(),
                                    fields.size() > 2 && fields.at(2).trimmed() == "t"});
    }
    return groups;
}

} // namespace EmojiGroupsLocal

const QList<EmojiGroup> &EmojiGroups::all()
{
    static const QList<EmojiGroup> groups = EmojiGroupsLocal::read();
    return groups;
}

QString EmojiGroups::toned(const QString &emoji, int tone)
{
    using namespace EmojiGroupsLocal;
    if (tone < 1 || tone > 5 || emoji.isEmpty())
        return emoji;
    // Works on code points, because index 1 of the UTF-16 text could be the second half of a
    // surrogate pair.
    QList<uint> points = emoji.toUcs4();
    if (points.size() > 1 && points.at(1) == kPresentation)
        points.removeAt(1);
    // Tone 3 gives 0x1F3FB + 2 = 0x1F3FD, so U+261D U+FE0F becomes U+261D U+1F3FD. Joined parts
    // further on keep their order.
    points.insert(1, kFirstTone + char32_t(tone - 1));
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), points.size());
}
