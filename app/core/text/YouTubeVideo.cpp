/*
 * Recognises web links to YouTube videos and reduces them to the video id. fromUrl() checks the
 * scheme, candidateId() picks the part of the address where that host and path carry an id, and
 * isVideoId() then judges it. previewIn() runs the same check over each web address in a text
 * until one passes.
 */
#include "core/text/YouTubeVideo.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

namespace {

const QString kShortLinkHost = QStringLiteral("youtu.be");
const QString kMainHost = QStringLiteral("youtube.com");
const QString kEmbedHost = QStringLiteral("youtube-nocookie.com");
const QString kImageOrigin = QStringLiteral("https://i.ytimg.com");
const QString kSiteName = QStringLiteral("YouTube");

bool isVideoId(const QString &candidate)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{11}$"));
    return pattern.match(candidate).hasMatch();
}

// The host in lower case without one leading "www.", "m." or "music.".
QString recognisedHost(const QUrl &url)
{
    QString host = url.host(QUrl::FullyDecoded).toLower();
    for (const char *label : {"www.", "m.", "music."}) {
        if (host.startsWith(QLatin1String(label)))
            return host.mid(qsizetype(qstrlen(label)));
    }
    return host;
}

std::optional<QString> candidateId(const QUrl &url)
{
    const QString host = recognisedHost(url);
    // Empty parts are dropped, so doubled or trailing slashes do not shift the positions used
    // below.
    const QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (host == kShortLinkHost) {
        if (segments.isEmpty())
            return std::nullopt;
        // Further segments and the query are ignored.
        return segments.front();
    }
    if (host != kMainHost && host != kEmbedHost)
        return std::nullopt;
    // The whole path must match. A missing "v" gives an empty text here, which isVideoId() rejects
    // later.
    if (url.path(QUrl::FullyDecoded) == QLatin1String("/watch"))
        return QUrlQuery(url).queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded);
    static const QStringList kinds = {QStringLiteral("shorts"), QStringLiteral("embed"), QStringLiteral("live"),
                                      QStringLiteral("v")};
    // The id follows the kind, so a kind with nothing after it is no video.
    if (segments.size() >= 2 && kinds.contains(segments.front()))
        return segments.at(1);
    return std::nullopt;
}

} // namespace

std::optional<YouTubeVideo> YouTubeVideo::fromUrl(const QString &address)
{
    const QUrl url(address);
    if (!url.isValid())
        return std::nullopt;
    // An address without a scheme has an empty one here and is turned down.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return std::nullopt;
    const std::optional<QString> candidate = candidateId(url);
    if (!candidate || !isVideoId(*candidate))
        return std::nullopt;
    return YouTubeVideo(*candidate);
}

std::optional<VideoLinkPreview> YouTubeVideo::previewIn(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    static const QRegularExpression webAddress(QStringLiteral("https?://[^\\s<>\"]+"),
                                               QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // Punctuation that closes a sentence is caught by the address pattern. Left in place, an id
    // followed by ")." would count 13 characters and be rejected.
    static const QRegularExpression trailing(QStringLiteral("[),.!?;:'\\]]+$"));
    QRegularExpressionMatchIterator matches = webAddress.globalMatch(*text);
    while (matches.hasNext()) {
        const QString address = matches.next().captured().remove(trailing);
        // Other links are passed over. The preview keeps the address as written, less that
        // punctuation, not a form rebuilt from the id.
        if (fromUrl(address))
            return VideoLinkPreview{address, kSiteName};
    }
    return std::nullopt;
}

QString YouTubeVideo::thumbnailUrl() const
{
    return kImageOrigin + QStringLiteral("/vi/") + m_id + QStringLiteral("/hqdefault.jpg");
}
