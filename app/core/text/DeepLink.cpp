/*
 * Turns a URL into one of the typed link targets, or none when it does not name one. parseDeepLink
 * has linkSegments reduce the URL to decoded segments, which happens for the app scheme and for
 * web links to an own host, and then decides by their number. Two segments go to twoSegmentLink as
 * kind and value, a single one can only be a public name, and other counts give none. Each value
 * is checked before its target is built, so callers receive strings that already fit their kind.
 */
#include "core/text/DeepLink.h"

#include <QtCore/QUrlQuery>

#include <array>

namespace {

// Compared with a lower-cased scheme, so it has to stay in lower case itself.
const QString kAppScheme = QStringLiteral("kestrano");

// Limited to ASCII because QChar::isLetter would also accept letters of other scripts, which
// public names and share codes do not allow.
bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// "^[A-Za-z][A-Za-z0-9_]{4,31}$"
bool isPublicName(const QString &text)
{
    // The length test comes first, so front() is not reached for an empty text.
    if (text.size() < 5 || text.size() > 32 || !isAsciiLetter(text.front()))
        return false;
    for (QChar c : text) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != QLatin1Char('_'))
            return false;
    }
    return true;
}

// "^[A-Za-z0-9]{22}$"
bool isShareCode(const QString &text)
{
    if (text.size() != 22)
        return false;
    for (QChar c : text) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c))
            return false;
    }
    return true;
}

// Words that cannot stand alone as a public name. Several of them, such as "settings", would
// otherwise pass isPublicName and open as a name. The comparison ignores case, so "Settings" is
// held back too. The array size is written out and has to grow with the list.
bool isReservedFirstSegment(const QString &segment)
{
    static const std::array<const char *, 21> reserved = {
        "stickerpack", "calls", "channels", "chats", "communities", "contacts", "groups",
        "help", "join", "new", "saved", "search", "settings", "stories", "u",
        "login", "admin", "support", "api", "privacy", "terms"};
    const QString lower = segment.toLower();
    for (const char *word : reserved) {
        if (lower == QLatin1String(word))
            return true;
    }
    return false;
}

// The decoded, non-empty segments of the path. Segments are split before
// decoding, so an encoded "/" stays inside its segment (and is refused later
// where the segment becomes an id).
QStringList pathSegments(const QUrl &url)
{
    QStringList segments;
    // The encoded form keeps "%2F" apart from a real "/": "/chats/a%2Fb" gives "chats" and "a/b",
    // two segments and not three.
    const QString encoded = url.path(QUrl::FullyEncoded);
    for (const QString &part : encoded.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString decoded = QUrl::fromPercentEncoding(part.toUtf8());
        if (!decoded.isEmpty())
            segments.append(decoded);
    }
    return segments;
}

// Brings both link forms to the same list. In an app link the word after "//" parses as the host,
// so host "chats" with path "/42" gives "chats", "42", just as a link without "//" and with the
// path "chats/42" does. None means the link is not the app's own, while an empty list is an own
// link that names nothing.
std::optional<QStringList> linkSegments(const QUrl &url)
{
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    if (scheme == kAppScheme) {
        QStringList segments;
        if (!host.isEmpty())
            segments.append(host);
        segments.append(pathSegments(url));
        return segments;
    }
    if ((scheme == QLatin1String("https") || scheme == QLatin1String("http")) && deepLinkOwnHosts().contains(host))
        return pathSegments(url);
    return std::nullopt;
}

// A query value, none when absent, empty or unsafe as a path segment.
std::optional<QString> queryId(const QUrlQuery &query, const QString &key)
{
    if (!query.hasQueryItem(key))
        return std::nullopt;
    // Decoded before the check, so an encoded "/" is seen and refused. When the key occurs twice,
    // the first value counts.
    const QString value = query.queryItemValue(key, QUrl::FullyDecoded);
    if (value.isEmpty() || !isSafePathSegment(value))
        return std::nullopt;
    return value;
}

// The kind is matched with its case, so a web path "/Join/..." is no invite; a host used as the
// kind has already been lower-cased. A value that does not fit its kind gives none and is not
// tried as another kind.
std::optional<DeepLink> twoSegmentLink(const QUrl &url, const QString &kind, const QString &value)
{
    if (kind == QLatin1String("join")) {
        // Invite codes have no fixed form here; they only have to be usable as one path segment.
        if (!isSafePathSegment(value))
            return std::nullopt;
        return InviteDeepLink{value};
    }
    if (kind == QLatin1String("stickerpack")) {
        if (!isPublicName(value))
            return std::nullopt;
        // Lower-cased so that spellings differing only in case give equal targets.
        return StickerPackDeepLink{value.toLower()};
    }
    if (kind == QLatin1String("s")) {
        if (!isShareCode(value))
            return std::nullopt;
        return ShareDeepLink{value};
    }
    if (kind == QLatin1String("u")) {
        if (!isPublicName(value))
            return std::nullopt;
        return NameDeepLink{value};
    }
    if (kind == QLatin1String("chats")) {
        if (!isSafePathSegment(value))
            return std::nullopt;
        // An unusable query value drops only its own field: "m=a%2Fb&topic=7" still gives the
        // chat, with no message and topic "7".
        const QUrlQuery query(url);
        // An "account" key is not read: a link from a message or another
        // program never chooses which signed-in account the app shows.
        return MessageDeepLink{value, queryId(query, QStringLiteral("m")),
                               queryId(query, QStringLiteral("topic"))};
    }
    return std::nullopt;
}

} // namespace

// Built once and lower-cased, to match the lower-cased host in linkSegments. The match is exact,
// so other subdomains do not count as own.
QStringList deepLinkOwnHosts()
{
    static const QStringList hosts = [] {
        const QString host = QUrl(QStringLiteral(KESTRANO_BUILTIN_WEB_ORIGIN)).host().toLower();
        return QStringList{host, QStringLiteral("www.") + host};
    }();
    return hosts;
}

bool isSafePathSegment(const QString &id)
{
    // Only the whole segment is compared with the dot names; "a..b" passes.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    for (QChar c : id) {
        const char16_t u = c.unicode();
        // Refusing "%" stops values encoded twice: "%252F" is decoded once to "%2F", which a
        // further decoding would turn into "/". The numeric ranges are the control characters
        // below 0x20, DEL, and 0x80 to 0x9f.
        if (u == u'/' || u == u'\\' || u == u'?' || u == u'#' || u == u'%' || u < 0x20 || u == 0x7f
            || (u >= 0x80 && u < 0xa0))
            return false;
    }
    return true;
}

std::optional<DeepLink> parseDeepLink(const QUrl &url)
{
    const std::optional<QStringList> segments = linkSegments(url);
    if (!segments)
        return std::nullopt;
    if (segments->size() == 2)
        return twoSegmentLink(url, segments->at(0), segments->at(1));
    if (segments->size() == 1) {
        const QString &only = segments->at(0);
        // A reserved word can still be reached as a name through the two-segment form:
        // "/u/settings" gives a name link, "/settings" gives none.
        if (!isReservedFirstSegment(only) && isPublicName(only))
            return NameDeepLink{only};
    }
    return std::nullopt;
}

QString describeDeepLink(const DeepLink &link)
{
    struct Describe {
        QString operator()(const InviteDeepLink &l) const { return QStringLiteral("invite ") + l.code; }
        QString operator()(const StickerPackDeepLink &l) const { return QStringLiteral("stickerpack ") + l.shortName; }
        QString operator()(const ShareDeepLink &l) const { return QStringLiteral("share ") + l.code; }
        QString operator()(const NameDeepLink &l) const { return QStringLiteral("name ") + l.name; }
        QString operator()(const MessageDeepLink &l) const
        {
            return QStringLiteral("chat ") + l.chatId + QStringLiteral(" m=") +
                   l.messageId.value_or(QStringLiteral("-")) + QStringLiteral(" topic=") +
                   l.topicId.value_or(QStringLiteral("-"));
        }
    };
    // Describe needs an overload for each alternative of DeepLink; a new alternative without one
    // does not compile.
    return std::visit(Describe{}, link);
}
