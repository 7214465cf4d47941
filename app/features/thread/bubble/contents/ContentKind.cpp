/*
 * Derives from a message's records what its bubble shows: the kind of content, its size, and the
 * wording for removed files, locations, polls, contacts and link cards. contentKindOf comes first,
 * and contentSize branches on its answer. That answer also carries a guarantee: the photo, video,
 * GIF and poll kinds are returned only when the media or poll record is present, so contentSize
 * dereferences it unchecked. The functions keep no state, and those that depend on the time take
 * it as an argument.
 */
#include "features/thread/bubble/contents/ContentKind.h"

#include "features/thread/bubble/contents/MediaSizes.h"
#include "features/viewers/LocationTexts.h"
#include "records/MediaCategory.h"
#include "services/media/MediaTypes.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QFontMetricsF>

#include <QtCore/QtMath>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace MessageContents {

ContentKind contentKindOf(const Message &message)
{
    const QString &type = message->type;
    if (type == "location"_L1)
        return message.extra().location ? ContentKind::Location : ContentKind::None;
    if (type == "contact"_L1)
        return ContentKind::Contact;
    if (type == "poll"_L1)
        return message->poll ? ContentKind::Poll : ContentKind::None;
    if (type != "image"_L1 && type != "video"_L1 && type != "audio"_L1 && type != "document"_L1)
        return ContentKind::None;
    const Media *media = message->media.get();
    if (!media)
        return ContentKind::Missing;
    // Removal is settled before roundness and file type, so a removed file gets its notice
    // whatever it was.
    if (media->isRemoved())
        return ContentKind::Removed;
    if (media->isRemovedByOwner())
        return ContentKind::RemovedByOwner;
    // Round media is a kind only in a video message; under any other type it yields None rather
    // than falling through to the cases below.
    if (media->isRound())
        return type == "video"_L1 ? ContentKind::RoundVideo : ContentKind::None;
    if (type == "document"_L1)
        return ContentKind::Document;
    // From here the MIME type decides, not the message type: an "image" message whose file is a
    // video becomes Video. A type with no known category is shown as a document.
    const std::optional<MediaCategory> category = MediaTypes::categoryForMimeType(media->mimeType);
    if (category == MediaCategory::Image)
        return media->isGif() ? ContentKind::Gif : ContentKind::Photo;
    if (category == MediaCategory::Video)
        return media->isGif() ? ContentKind::Gif : ContentKind::Video;
    if (category == MediaCategory::Audio)
        return media->isMusic() ? ContentKind::Music : ContentKind::Voice;
    return ContentKind::Document;
}

// Round videos are left out: contentSize gives them a fixed square, while these three share
// mediaBubbleSize.
bool isVisual(ContentKind kind)
{
    return kind == ContentKind::Photo || kind == ContentKind::Video || kind == ContentKind::Gif;
}

bool isFile(ContentKind kind)
{
    switch (kind) {
    case ContentKind::Photo:
    case ContentKind::Video:
    case ContentKind::RoundVideo:
    case ContentKind::Gif:
    case ContentKind::Voice:
    case ContentKind::Music:
    case ContentKind::Document:
        return true;
    default:
        return false;
    }
}

RemovedByOwnerText removedByOwnerText(const Message &message, bool own)
{
    RemovedByOwnerText text;
    if (!message->media)
        return text;
    const Media &media = *message->media;
    const MessageExtra &extra = message.extra();
    const bool forwarded = extra.forwardedFromUserId || extra.forwardedFromChatId || extra.forwardedFromName;
    // A request count marks the owner even on a forwarded copy. Without one, the user's own
    // message counts only if it was not forwarded, since a forwarded file may belong to someone
    // else.
    text.owner = media.requestCount.has_value() || (own && !forwarded);
    if (text.owner) {
        text.line = u"You removed this file."_s;
        const qint64 count = media.requestCount.value_or(0);
        // The count line needs open requests and at least one of them: 1 gives "1 person asked for
        // it", 3 gives "3 people asked for it", and 0 leaves it empty.
        if (media.requestsOpen && count > 0)
            text.countLine =
                count == 1 ? u"1 person asked for it"_s : QString::number(count) + u" people asked for it"_s;
    } else if (media.requestsOpen) {
        text.line = u"Removed by owner"_s;
        text.offersRequest = true;
    } else {
        text.line = u"This file was removed by the owner"_s;
    }
    return text;
}

// The sums come to 74 with the request offer, 62 with a count line and 42 for the single line. The
// offer is tested first; removedByOwnerText never sets both.
qreal removedByOwnerHeight(const RemovedByOwnerText &text)
{
    // 12 of space, a line of 18, and what follows it, then 12 again.
    if (text.offersRequest)
        return 12 + 18 + 4 + 32 + 8;
    if (!text.countLine.isEmpty())
        return 12 + 18 + 2 + 18 + 12;
    return 42;
}

QSizeF stickerSize(const std::optional<Media> &media)
{
    constexpr qreal kBox = 160;
    if (!media || media->width.value_or(0) < 1 || media->height.value_or(0) < 1)
        return {kBox, kBox};
    const qreal width = qreal(*media->width);
    const qreal height = qreal(*media->height);
    // The longer side becomes 160 and the other keeps the proportion, so 512 × 256 gives 160 × 80.
    // Smaller stickers are scaled up the same way.
    const qreal scale = kBox / std::max(width, height);
    return {std::round(width * scale), std::round(height * scale)};
}

QSizeF contentSize(const Message &message, bool wide, qreal available)
{
    using namespace MediaSizes;
    switch (contentKindOf(message)) {
    case ContentKind::Photo:
    case ContentKind::Video:
    case ContentKind::Gif:
        return mediaBubbleSize(*message->media, wide, available);
    case ContentKind::RoundVideo:
        return {kRoundSide, kRoundSide};
    case ContentKind::Voice:
        return {kVoiceWidth, 44};
    case ContentKind::Music:
        return {audioBubbleWidth(wide, available), 56};
    case ContentKind::Document:
        return {fileBubbleWidth(wide, available), 56};
    case ContentKind::Location:
        return {240, 130 + 4 + 20 + 16};
    case ContentKind::Contact:
        return {std::min<qreal>(240, available), 48};
    case ContentKind::Poll: {
        // Each option adds 30 to the height, so a poll with three options is 22 + 16 + 4 + 90 + 2
        // + 16 = 150 high.
        const Poll &poll = *message->poll;
        // Question, kind line, the options (28 each) and the votes line.
        return {std::min<qreal>(260, available), qreal(22 + 16 + 4 + 30 * poll.options.size() + 2 + 16)};
    }
    case ContentKind::Removed:
    case ContentKind::Missing:
        return {240, unavailableHeight(contentKindOf(message))};
    case ContentKind::RemovedByOwner:
        // The height of the single-line form. Whether the message is the user's own isn't known
        // here, so the taller forms have to come from removedByOwnerHeight.
        return {240, 42};
    case ContentKind::None:
        break;
    }
    return {};
}

QString unavailableLabel(ContentKind kind)
{
    // Every kind other than Removed gets the second text, Missing included.
    return kind == ContentKind::Removed ? u"Media removed by a moderator"_s : u"Unsupported message type"_s;
}

qreal unavailableHeight(ContentKind kind)
{
    // The box's 1000 only leaves room to wrap; the height used is that of the wrapped label. With
    // at least 18 for the text and 12 above and below, the result is never under 42.
    const QRectF text = QFontMetricsF(AppTheme::font(13))
                            .boundingRect(QRectF(0, 0, kUnavailableTextWidth, 1000), Qt::TextWordWrap,
                                          unavailableLabel(kind));
    return 2 * 12 + std::max<qreal>(18, std::ceil(text.height()));
}

QString roundVideoLabel(bool playing)
{
    return playing ? u"Pause video message"_s : u"Play video message"_s;
}

// --- locations --------------------------------------------------------------------------

// The bubble says what the location viewer says.
QString leftText(const QDateTime &end, const QDateTime &now)
{
    return LocationTexts::leftUntil(end, now);
}

QString agoText(const QDateTime &since, const QDateTime &now)
{
    return LocationTexts::agoText(since, now);
}

LocationText describeLocation(const QJsonObject &location, const QDateTime &now)
{
    const LocationTexts::Description about = LocationTexts::describe(location, now);
    // The point holds longitude as x and latitude as y, the reverse of the order tileOf takes them
    // in.
    return {about.live, QPointF(about.position.longitude, about.position.latitude), about.title,
            about.subtitle};
}

// Web Mercator: the world is a square of n × n tiles, with y growing southwards. At zoom 1,
// longitude 45 on the equator gives fx = 225 / 360 * 2 = 1.25 and fy = 1, so tile (1, 1) with the
// point at (64, 0) inside its 256 pixels.
TilePoint tileOf(qreal latitude, qreal longitude, int zoom)
{
    const qreal n = std::pow(2.0, zoom);
    // Latitude is cut where the projection's square ends, as the tangent runs off towards the
    // poles. Longitude stops just short of 180, which would give x = n, one past the last tile.
    const qreal lat = qDegreesToRadians(std::clamp(latitude, -85.0511, 85.0511));
    const qreal fx = (std::clamp(longitude, -180.0, 179.9999) + 180.0) / 360.0 * n;
    const qreal fy = (1.0 - std::asinh(std::tan(lat)) / M_PI) / 2.0 * n;
    TilePoint tile;
    tile.x = int(std::floor(fx));
    tile.y = int(std::floor(fy));
    tile.inside = {(fx - tile.x) * 256, (fy - tile.y) * 256};
    return tile;
}

// --- polls -------------------------------------------------------------------------------

QStringList pollVoteIds(const Poll &poll, const QString &tappedOptionId)
{
    if (!poll.multipleChoice)
        return {tappedOptionId};
    QStringList ids;
    for (const PollOption &option : poll.options) {
        // Keeps the user's present votes with the tapped option flipped. With A voted, tapping B
        // gives A and B, while tapping A gives an empty list. The ids follow the poll's option
        // order, not the order of tapping.
        if ((option.id == tappedOptionId) != option.votedByMe)
            ids.append(option.id);
    }
    return ids;
}

QString pollKindLine(const Poll &poll)
{
    QString line = poll.anonymous ? u"Anonymous poll"_s : u"Public poll"_s;
    if (poll.multipleChoice)
        line += u" · multiple answers"_s;
    if (poll.closed)
        line += u" · closed"_s;
    return line;
}

QString pollVotesLine(qint64 voters)
{
    return voters == 1 ? u"1 vote"_s : QString::number(voters) + u" votes"_s;
}

// --- contacts ----------------------------------------------------------------------------

ContactText describeContact(const QJsonObject &contact)
{
    ContactText out;
    out.name = contact.value("display_name"_L1).toString();
    if (out.name.isEmpty())
        out.name = u"Contact"_s;
    out.phone = contact.value("phone_number"_L1).toString();
    const QJsonValue userId = contact.value("user_id"_L1);
    // Only a non-empty string counts as a user id; a missing, null or numeric value leaves the
    // phone number as the colour's key.
    out.onKestrano = userId.isString() && !userId.toString().isEmpty();
    out.colorId = out.onKestrano ? userId.toString() : out.phone;
    return out;
}

// --- link previews -----------------------------------------------------------------------

bool largePreviewPicture(const LinkPreview &preview)
{
    const qint64 width = preview.imageWidth.value_or(0);
    const qint64 height = preview.imageHeight.value_or(0);
    // An unknown size counts as large.
    if (width < 1 || height < 1)
        return true;
    // Wide enough and clearly landscape: 300 × 230 passes, as 1.3 * 230 = 299, while 300 × 231
    // needs 300.3 and fails.
    return width >= 300 && qreal(width) >= 1.3 * qreal(height);
}

} // namespace MessageContents
