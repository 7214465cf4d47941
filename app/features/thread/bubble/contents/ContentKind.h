#pragma once

#include "records/Message.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtCore/QStringList>

#include <optional>

// Which view draws a message's content, and the small texts and sizes of
// the contents that are not plain text.
enum class ContentKind {
    None,    // text, stickers, calls: drawn by the bubble itself
    Removed, // removed by a moderator
    RemovedByOwner,
    Photo,
    Video,
    RoundVideo, // a video note: a circle that plays in place with sound
    Gif,
    Voice,
    Music,
    Document, // documents, files sent as files and unknown MIME types
    Location,
    Contact,
    Poll,
    Missing, // a media message whose file record is missing
};

namespace MessageContents {

ContentKind contentKindOf(const Message &message);
bool isVisual(ContentKind kind);
// A file of the message's own: photos, videos, GIFs, audio and documents.
bool isFile(ContentKind kind);

// The box a content takes in a bubble at the row's width.
QSizeF contentSize(const Message &message, bool wide, qreal available);

// --- files their owner removed ----------------------------------------------------------
struct RemovedByOwnerText {
    bool owner = false;         // the user removed it
    QString line;               // what happened to it
    QString countLine;          // the owner's "3 people asked for it", else empty
    bool offersRequest = false; // the "Request" / "Requested" button under the line
};
// The owner is told when the media carries a request count (only the owner
// receives one), or the message is the user's own and not forwarded.
RemovedByOwnerText removedByOwnerText(const Message &message, bool own);
qreal removedByOwnerHeight(const RemovedByOwnerText &text);

// --- media that cannot be shown -------------------------------------------------------
// The box standing in for media a moderator removed (or whose record is
// missing): an 18 icon and this label beside it, 12 of padding around them
// in a box 240 wide whose height follows the label, which wraps.
QString unavailableLabel(ContentKind kind);
qreal unavailableHeight(ContentKind kind);
constexpr qreal kUnavailableTextWidth = 240 - 2 * 12 - 18 - 8;

// --- stickers ---------------------------------------------------------------------------
// A sticker's picture scaled so its longer side is 160; 160 square when its
// size is missing or below 1.
QSizeF stickerSize(const std::optional<Media> &media);

// --- round videos ------------------------------------------------------------------------
constexpr qreal kRoundSide = 220;
// What the round video's button says it does.
QString roundVideoLabel(bool playing);

// --- locations --------------------------------------------------------------------------
struct LocationText {
    bool live = false;
    QPointF point; // x: longitude, y: latitude
    QString title;
    QString subtitle;
};
LocationText describeLocation(const QJsonObject &location, const QDateTime &now);
QString leftText(const QDateTime &end, const QDateTime &now);
QString agoText(const QDateTime &since, const QDateTime &now);
// The tile (column, row) holding the point at a zoom, and where inside
// that tile the point lies (0..256).
struct TilePoint {
    int x = 0;
    int y = 0;
    QPointF inside;
};
TilePoint tileOf(qreal latitude, qreal longitude, int zoom);
constexpr int kLocationZoom = 15;

// --- polls -------------------------------------------------------------------------------
// The options to send when the user taps one: the tapped option alone in a
// single-choice poll; in a multiple-choice poll the current choice with the
// tapped option switched.
QStringList pollVoteIds(const Poll &poll, const QString &tappedOptionId);
QString pollKindLine(const Poll &poll);
QString pollVotesLine(qint64 voters);

// --- contacts ----------------------------------------------------------------------------
struct ContactText {
    QString name;
    QString phone;
    QString colorId; // what picks the avatar's colour
    bool onKestrano = false;
};
ContactText describeContact(const QJsonObject &contact);

// --- link previews -----------------------------------------------------------------------
// A picture of unknown size, or at least 300 wide and 1.3 times as wide as
// high, is drawn large under the text; any other beside it as a thumbnail.
bool largePreviewPicture(const LinkPreview &preview);

} // namespace MessageContents
