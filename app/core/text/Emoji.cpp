/*
 * Finds messages made up of a few emoji and maps an emoji to the address of its animated image.
 * bigEmoji walks the text with the shared EmojiPattern, match by match. animatedEmojiUrl asks
 * animatedEmojiKey, which forms the hex key with emojiKey and looks it up in a key set read from a
 * resource on first use and kept from then on. The origin in front of the path is shared by the
 * whole process, so setAnimatedEmojiOrigin affects only addresses built after it.
 */
#include "core/text/Emoji.h"

#include "core/Log.h"
#include "core/text/EmojiPattern.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

namespace {

// Returns a reference, so the setter and animatedEmojiUrl work on the same string.
QString &animatedOrigin()
{
    static QString origin = QStringLiteral("https://fonts.gstatic.com");
    return origin;
}

const QString kAnimatedKeysResource = QStringLiteral(":/kestrano/emoji/animated-emoji-keys.txt");
const QString kFe0f = QStringLiteral("_fe0f");

struct AnimatedSet {
    QSet<QString> keys;
    // When two listed keys differ only in "_fe0f", the one read last is kept.
    QHash<QString, QString> bare; // key without "_fe0f" -> key as listed
};

const AnimatedSet &animatedSet()
{
    static const AnimatedSet set = [] {
        AnimatedSet built;
        QFile file(kAnimatedKeysResource);
        // A failed read is logged once and the empty set stays for the life of the process, so
        // every lookup then gives none.
        if (!file.open(QIODevice::ReadOnly)) {
            logLine(QStringLiteral("emoji"), QStringLiteral("read animated keys"), file.errorString());
            return built;
        }
        const QString text = QString::fromLatin1(file.readAll());
        for (const QString &key :
             text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            built.keys.insert(key);
            built.bare.insert(QString(key).remove(kFe0f), key);
        }
        return built;
    }();
    return set;
}

// An empty text counts as white space, which lets emoji stand directly next to each other.
bool isWhiteSpaceOnly(QStringView text)
{
    for (QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

// The one code point of a text, or none when it holds another number of them.
std::optional<char32_t> singleCodePoint(QStringView text)
{
    const QList<uint> points = text.toUcs4();
    if (points.size() != 1)
        return std::nullopt;
    return char32_t(points.front());
}

// Whether the text's first visible character rules out an emoji text: a
// letter (but ℹ), or plain ASCII other than a keycap's base. Most messages stop here,
// before the pattern scans them.
bool startsWithNonEmoji(QStringView text)
{
    for (QChar c : text) {
        if (c.isSpace())
            continue;
        // Digits, "#" and "*" go on to the pattern because they may begin a keycap. "5 apples"
        // therefore passes here and is turned down later, when no sequence is found.
        if (c.unicode() < 0x80)
            return !c.isDigit() && c != u'#' && c != u'*';
        // The information source is an emoji that Unicode files as a letter.
        return c.isLetter() && c != QChar(0x2139);
    }
    return false;
}

} // namespace

std::optional<QStringList> bigEmoji(const std::optional<QString> &text)
{
    if (!text || startsWithNonEmoji(*text))
        return std::nullopt;
    const EmojiPattern &pattern = EmojiPattern::instance();
    const QStringView view(*text);
    QStringList found;
    qsizetype position = 0;
    while (const std::optional<EmojiPattern::Match> match = pattern.find(view, position)) {
        // Whatever lies between the end of the last match and this one must be blank; a word there
        // makes it an ordinary message.
        if (!isWhiteSpaceOnly(view.mid(position, match->start - position)))
            return std::nullopt;
        const QStringView emoji = view.mid(match->start, match->length);
        const std::optional<char32_t> single = singleCodePoint(emoji);
        // A lone code point that is shown as text by default is not enlarged: U+2764 alone is
        // refused, while U+2764 U+FE0F holds two code points and skips this test.
        if (single && !pattern.hasEmojiPresentation(*single))
            return std::nullopt;
        // Reached with a fourth emoji, which refuses the whole message instead of cutting the
        // list.
        if (found.size() == 3)
            return std::nullopt;
        found.append(emoji.toString());
        position = match->start + match->length;
    }
    if (found.isEmpty() || !isWhiteSpaceOnly(view.mid(position)))
        return std::nullopt;
    return found;
}

QString emojiKey(const QString &emoji)
{
    QStringList parts;
    for (qsizetype i = 0; i < emoji.size(); ++i) {
        char32_t point = emoji.at(i).unicode();
        // Joins a surrogate pair into one code point, so D83D DE00 gives "1f600". A lone surrogate
        // is written as its own value.
        if (QChar::isHighSurrogate(point) && i + 1 < emoji.size() && emoji.at(i + 1).isLowSurrogate()) {
            point = QChar::surrogateToUcs4(emoji.at(i), emoji.at(i + 1));
            ++i;
        }
        parts.append(QStringLiteral("%1").arg(uint(point), 4, 16, QLatin1Char('0')));
    }
    return parts.join(QLatin1Char('_'));
}

std::optional<QString> animatedEmojiKey(const QString &emoji)
{
    const AnimatedSet &set = animatedSet();
    const QString key = emojiKey(emoji);
    if (set.keys.contains(key))
        return key;
    // Both sides are compared without "_fe0f", but the listed spelling is returned because the
    // address needs it: "2764" finds "2764_fe0f".
    const auto bare = set.bare.constFind(QString(key).remove(kFe0f));
    if (bare == set.bare.constEnd())
        return std::nullopt;
    return *bare;
}

std::optional<QString> animatedEmojiUrl(const QString &emoji)
{
    const std::optional<QString> key = animatedEmojiKey(emoji);
    if (!key)
        return std::nullopt;
    return animatedOrigin() + QStringLiteral("/s/e/notoemoji/latest/") + *key + QStringLiteral("/512.webp");
}

void setAnimatedEmojiOrigin(const QString &origin)
{
    QString trimmed = origin;
    // The path added in animatedEmojiUrl begins with "/", so a slash left here would be doubled.
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    animatedOrigin() = trimmed;
}
