/*
 * Draws the parts of a message bubble that are not plain text and works out which control lies
 * under a tap. ContentPainter::paint hands each kind to one paint method, while buttons and hit
 * take the same kind and box; all three sides read their rectangles from ContentGeometry, so a
 * control moved there moves for the eye and for the tap together. File state, pictures, frames and
 * audio come from a BubbleMedia that may be null, and then the record's address decides what is
 * shown. Painting also has effects: it asks for automatic downloads, video frames and map tiles.
 * AlbumPill sums the same states over an album's files and starts or cancels them together.
 */
#include "features/thread/bubble/contents/ContentPainter.h"

#include "core/text/TextClock.h"
#include "features/thread/bubble/BubbleColors.h"
#include "features/thread/bubble/contents/FileLooks.h"
#include "features/thread/bubble/contents/GifImageLook.h"
#include "features/viewers/PlaceMap.h"
#include "features/viewers/ViewerGlyphs.h"
#include "services/media/AudioPlayback.h"
#include "services/media/BubbleAnimations.h"
#include "services/media/BubbleMedia.h"
#include "services/media/MediaIndex.h"
#include "services/media/MediaTypes.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/icons/CheckCircle.h"
#include "widgets/icons/Icons.h"
#include "widgets/media/AudioSpeedButton.h"
#include "widgets/media/BlurredCover.h"
#include "widgets/media/VoiceWaveform.h"
#include "widgets/state/Spinner.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QDateTime>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace ContentPaint {

// How much the stand-in thumbnail of a photo not here is blurred, in
// logical pixels.
constexpr qreal kThumbnailBlur = 8;
// How much a spoiler's cover blurs the picture under it, in logical pixels.
constexpr qreal kSpoilerBlur = 20;

// Draws one line and cuts it with an ellipsis at the box's width, so a box measured from the text
// itself needs a little spare width. The painter keeps this font and pen afterwards; a caller that
// draws a shape next has to set its own pen.
void text(QPainter *p, const QRectF &box, const QString &line, const QFont &font, const QColor &color,
          Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    p->setFont(font);
    p->setPen(color);
    p->drawText(box, align, QFontMetricsF(font).elidedText(line, Qt::ElideRight, box.width()));
}

// Turns logical sizes into device pixels for decoding: a box 200 wide on a screen of ratio 2 needs
// an image 400 wide. A painter without a device counts as ratio 1.
qreal pixelRatio(const QPainter *p)
{
    return p->device() ? p->device()->devicePixelRatioF() : 1.0;
}

// Fills the box with the image, keeping its proportions and centring it. What sticks out is drawn
// too, so the caller must have set a clip to the box or its rounded shape.
void cover(QPainter *p, const QRectF &box, const QImage &image)
{
    // The box is in logical units and the image in pixels, so the sizes are comparable just at
    // ratio 1. At ratio 2 an image decoded for a box 100 wide is 200 wide and takes the path
    // below.
    if (pixelRatio(p) == 1.0 && QSizeF(image.size()) == box.size()) {
        p->drawImage(box.topLeft(), image); // decoded at this size: no scaling
        return;
    }
    // The shorter side is made to fit and the longer one overflows: an image of 400 by 200 in a
    // box of 100 by 100 becomes 200 by 100, and its target starts 50 to the left of the box.
    const QSizeF size = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
    p->drawImage(target, image);
}

// An empty icon name makes the longer overload reserve no icon space, so the side passed here has
// no effect.
QRectF pill(QPainter *p, QPointF topLeft, const QString &label, qreal size)
{
    return pill(p, topLeft, label, QString(), IconSide::After, size);
}

// Measures the label first and sizes the pill around it, then returns the box it drew. A label 60
// wide at size 11 gives 76 by 20, or 91 by 20 with an icon, which takes its own size plus a gap of
// 4.
QRectF pill(QPainter *p, QPointF topLeft, const QString &label, const QString &icon, IconSide side,
            qreal size)
{
    const QFont font = AppTheme::font(int(size));
    const qreal iconSpace = icon.isEmpty() ? 0 : size + 4;
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(label);
    const QRectF box(topLeft, QSizeF(textWidth + 16 + iconSpace, size + 9));
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0, 0, 0, 138));
    p->drawRoundedRect(box, box.height() / 2, box.height() / 2);
    QRectF words = box.adjusted(8, 0, -8, 0);
    if (!icon.isEmpty()) {
        const bool before = side == IconSide::Before;
        const qreal x = before ? words.left() : words.right() - size;
        Icons::paint(p, QRectF(x, box.center().y() - size / 2, size, size), icon, Qt::white);
        // The icon's side is taken off the words' box; without this the centred label would run
        // under the icon.
        words.adjust(before ? iconSpace : 0, 0, before ? 0 : -iconSpace, 0);
    }
    text(p, words, label, font, Qt::white, Qt::AlignCenter);
    return box;
}

// A missing length is formatted as 0 seconds, so a caller that wants nothing shown in that case
// must test for it first, as paintLength does.
QString durationText(const Media &media)
{
    return MediaTypes::formatDuration(media.durationSeconds.value_or(0));
}

} // namespace ContentPaint

using namespace ContentPaint;
using namespace BubbleColors;

// ---- geometry --------------------------------------------------------------------------

namespace ContentGeometry {

// The 44 wide circle in the middle of a picture. The play badge and the download ring are drawn in
// it, and buttons and hit place the download and cancel controls by it.
QRectF ring(const QRectF &box)
{
    return {box.center() - QPointF(22, 22), QSizeF(44, 44)};
}

// The dark disc under a video's play triangle, smaller in an album tile. paintPreview also hangs
// its line of text under the larger one.
QRectF videoPlay(const QRectF &box, bool tile)
{
    const qreal side = tile ? 40 : 48;
    return {box.center() - QPointF(side / 2, side / 2), QSizeF(side, side)};
}

// The square holding the arrow or cross of a video's download, 6 in from the lower left corner.
// paintVideoChip widens its background to the right of it for the label, while buttons and hit use
// this square alone.
QRectF videoDownload(const QRectF &box)
{
    return {box.left() + 6, box.bottom() - 6 - 28, 28, 28};
}

// The disc of the audio player. seekArea's left offsets are built on these sizes: 46 plus a gap of
// 10 for music, 36 plus 8 for voice, so a new button size needs new offsets there.
QRectF playButton(const QRectF &box, ContentKind kind)
{
    const qreal size = kind == ContentKind::Music ? 46 : 36;
    return {box.left(), box.top() + (kind == ContentKind::Music ? 5 : 4), size, size};
}

// The strip that stands for the whole length of the audio; hit turns a tap's x inside it into a
// fraction. For music it starts 38 down, below the title lines of 18 and 16, and for voice it lies
// beside the button.
QRectF seekArea(const QRectF &box, ContentKind kind)
{
    if (kind == ContentKind::Music)
        return {box.left() + 56, box.top() + 38, box.width() - 56, 8};
    return {box.left() + 44, box.top() + 2, box.width() - 44, 24};
}

// Keeps the seek strip's left edge and width, so a bar's x means the same place in the audio as a
// tap's x. Only the height is its own: 20, centred on the strip.
QRectF waveform(const QRectF &box, ContentKind kind)
{
    const QRectF seek = seekArea(box, kind);
    return {seek.left(), seek.center().y() - 10, seek.width(), 20};
}

// Gathers the place and length to show for one file. The player is asked just when this file is
// its current one; any other file stands at 0 with the length from its record, or 0 when the
// record has none.
AudioProgress audioProgress(const Media &media, BubbleMedia *bubbleMedia)
{
    AudioProgress progress;
    AudioPlayback *playback = bubbleMedia ? bubbleMedia->playback() : nullptr;
    progress.current = playback && playback->isCurrent(media.id);
    progress.durationMs =
        progress.current ? qint64(playback->duration().count()) : media.durationSeconds.value_or(0) * 1000;
    // A file can be current only when bubbleMedia gave a playback, so bubbleMedia is not null here
    // and needs no second test.
    const std::optional<double> dragged = progress.current ? bubbleMedia->seekDrag(media.id) : std::nullopt;
    // While the user drags, the drag decides the position instead of the player: a drag to 0.25 of
    // 80000 ms shows 20000 ms.
    progress.positionMs = dragged            ? qint64(*dragged * double(progress.durationMs))
                          : progress.current ? qint64(playback->position().count())
                                             : 0;
    // The drag's fraction is taken as it is, which works even when no length is known. Otherwise a
    // length below 1 ms gives 0 rather than a division by zero, and the clamp holds a position
    // past the end at 1.
    progress.played = dragged ? *dragged
                      : progress.durationMs < 1
                          ? 0.0
                          : std::clamp(double(progress.positionMs) / double(progress.durationMs), 0.0, 1.0);
    return progress;
}

// The tap area of the speed, on the same row as the time, which paintAudio puts 2 under the seek
// strip as well. The outline drawn in it may be narrower.
QRectF speedChip(const QRectF &box, ContentKind kind)
{
    return {box.right() - 40, seekArea(box, kind).bottom() + 2, 40, 16};
}

// The square at the left of a document row. The name, the size line and both links are placed from
// its right edge plus 12, so its width moves them all.
QRectF documentTile(const QRectF &box)
{
    return {box.left(), box.top(), 56, 56};
}

// Picks one of three texts: place and length, length alone, or file size. A voice note of 75
// seconds that is not current shows just its length; once it is current and the player knows the
// length, the place joins it. Both numbers are cut to whole seconds, so 1999 ms counts as 1.
QString audioTime(const Media &media, bool music, bool current, qint64 positionMs, qint64 durationMs)
{
    // A track shows its place in it as soon as it is current, even before
    // the player reports a length; a voice note then still shows its size.
    if ((current && durationMs > 0) || (music && (current || media.durationSeconds)))
        return MediaTypes::formatDuration(positionMs / 1000) + u" / "_s +
               MediaTypes::formatDuration(durationMs / 1000);
    // A voice note that is not being played, or whose player has no length yet, but whose record
    // has one.
    if (media.durationSeconds)
        return MediaTypes::formatDuration(*media.durationSeconds);
    return MediaTypes::formatBytes(media.fileSize);
}

// A file with no name or an empty one goes by its extension in capitals. Painting and hit testing
// both ask here, because folderLink measures this text to find where the link stands.
QString documentName(const Media &media)
{
    const QString extension = MediaTypes::fileExtension(media.fileName, media.mimeType);
    return media.fileName.value_or(QString()).isEmpty() ? extension.toUpper() : *media.fileName;
}

// Found by measuring the size text, so it fits the drawn row only while the second line shows the
// size; hit asks for it just when the file is Local, when that holds. The area is 22 high around
// words 18 high.
QRectF openWithLink(const QRectF &box, const Media &file)
{
    // It follows the size on the second line.
    const QString extension = MediaTypes::fileExtension(file.fileName, file.mimeType);
    const qreal sizeWidth = QFontMetricsF(AppTheme::font(13))
                                .horizontalAdvance(FileLooks::fileSizeLabel(file.fileSize, extension));
    return QRectF(documentTile(box).right() + 12 + sizeWidth + 8, box.top() + 28, 90, 22);
}

// Puts the link right after the name, or at the right edge when the name is too long. With 232 to
// the right of the tile, a link 90 wide and a name of 200, the name gets 232 - 90 - 8 = 134 and
// the link runs from 142 to 232.
QRectF folderLink(const QRectF &box, const QString &name)
{
    const qreal left = documentTile(box).right() + 12;
    const qreal width = box.right() - left;
    const qreal linkWidth = QFontMetricsF(AppTheme::font(13)).horizontalAdvance(u"Show in folder"_s) + 1;
    // In a very narrow box the space left for the name would turn negative; the lower bound of 0
    // stops the link from sliding left over the tile, and its own width is capped below.
    const qreal nameWidth =
        std::min(QFontMetricsF(AppTheme::font(15, QFont::DemiBold)).horizontalAdvance(name) + 1,
                 std::max<qreal>(0, width - linkWidth - 8));
    return {left + nameWidth + 8, box.top() + 6, std::min(linkWidth, width), 22};
}

// Room kept free for a button at the upper right. paintAudio ends the title and artist at its left
// edge, so a wider button shortens both lines.
QRectF musicMenu(const QRectF &box)
{
    return {box.right() - 32, box.top(), 32, 32};
}

QRectF removedRequest(const QRectF &box)
{
    // Measured from the longer of the button's two words, so the tap area keeps its size when
    // "Request" turns into "Requested".
    const qreal width =
        QFontMetricsF(AppTheme::font(13, QFont::DemiBold)).horizontalAdvance(u"Requested"_s) + 24;
    // Its words start under the line's, 8 inside its tap area.
    return {box.left() + 12 + 18 + 8 - 8, box.top() + 34, width, 32};
}

// The 42 above the first option holds the question of 22, the kind line of 16 and a gap of 4. An
// index equal to the number of options is allowed: it gives the row after the last one, where
// paintPoll puts the votes line.
QRectF pollOption(const QRectF &box, int index)
{
    return {box.left(), box.top() + 42 + 30 * index, box.width(), 30};
}

// A fixed height of 130 at the top of the box; paintLocation places the title and subtitle from
// its lower edge.
QRectF mapArea(const QRectF &box)
{
    return {box.left(), box.top(), box.width(), 130};
}

} // namespace ContentGeometry

// ---- glyphs ------------------------------------------------------------------------------

namespace ContentGlyphs {

// The vertical insets are taken from the width, so the box should be about square. The triangle
// spans 0.32 to 0.80 of the width: that looks off centre as a range, but its centre of mass lies
// at 0.48, which the eye takes as the middle of a disc.
void play(QPainter *p, const QRectF &box, const QColor &color)
{
    QPainterPath path;
    const qreal w = box.width();
    path.moveTo(box.left() + w * 0.32, box.top() + w * 0.22);
    path.lineTo(box.left() + w * 0.80, box.center().y());
    path.lineTo(box.left() + w * 0.32, box.bottom() - w * 0.22);
    path.closeSubpath();
    p->fillPath(path, color);
}

// Two bars at 0.28 to 0.43 and 0.57 to 0.72 of the width, mirrored around the middle. The heights
// come from the width too, so this also expects a square box.
void pause(QPainter *p, const QRectF &box, const QColor &color)
{
    const qreal w = box.width();
    p->fillRect(QRectF(box.left() + w * 0.28, box.top() + w * 0.24, w * 0.15, w * 0.52), color);
    p->fillRect(QRectF(box.left() + w * 0.57, box.top() + w * 0.24, w * 0.15, w * 0.52), color);
}

void downArrow(QPainter *p, const QRectF &box, const QColor &color)
{
    // The stroke grows with the box but not below 2, so that small glyphs stay readable: a box of
    // 14 would give 1.4 and gets 2, a box of 22 gets 2.2.
    QPen pen(color, std::max<qreal>(2, box.width() / 10), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    const QPointF c = box.center();
    const qreal h = box.height() * 0.32;
    p->drawLine(QPointF(c.x(), c.y() - h), QPointF(c.x(), c.y() + h));
    p->drawPolyline(QList<QPointF>{
        {c.x() - h * 0.7, c.y() + h * 0.3}, {c.x(), c.y() + h}, {c.x() + h * 0.7, c.y() + h * 0.3}});
}

// Drawn in the middle 40 percent of the box, so a box of 14 gives a cross just 5.6 wide. Callers
// that want it larger pass a larger box, as AlbumPill does.
void cross(QPainter *p, const QRectF &box, const QColor &color)
{
    p->setPen(QPen(color, std::max<qreal>(2, box.width() / 10), Qt::SolidLine, Qt::RoundCap));
    const QRectF r =
        box.adjusted(box.width() * 0.3, box.height() * 0.3, -box.width() * 0.3, -box.height() * 0.3);
    p->drawLine(r.topLeft(), r.bottomRight());
    p->drawLine(r.topRight(), r.bottomLeft());
}

void refresh(QPainter *p, const QRectF &box, const QColor &color)
{
    const QRectF r =
        box.adjusted(box.width() * 0.25, box.height() * 0.25, -box.width() * 0.25, -box.height() * 0.25);
    p->setPen(QPen(color, std::max<qreal>(2, box.width() / 10), Qt::SolidLine, Qt::RoundCap));
    p->setBrush(Qt::NoBrush);
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. This one starts
    // at 60 degrees and runs 290, leaving a gap of 70 degrees.
    p->drawArc(r, 60 * 16, 290 * 16);
    // The arrow head sits where the arc starts: pi / 3 is the same 60 degrees. The sine is
    // subtracted because y grows downwards; a new start angle has to be changed in both places.
    const QPointF tip(r.center().x() + r.width() / 2 * std::cos(M_PI / 3),
                      r.center().y() - r.height() / 2 * std::sin(M_PI / 3));
    p->drawLine(tip, tip + QPointF(-r.width() * 0.35, -r.height() * 0.02));
    p->drawLine(tip, tip + QPointF(r.width() * 0.02, r.height() * 0.35));
}

void spinner(QPainter *p, const QRectF &box, const QColor &color, qreal stroke)
{
    // Its stroke centred on the box's edge, as the ring around it draws; the
    // ticker repaints it each frame.
    Spinner::paint(p, box.adjusted(-stroke / 2, -stroke / 2, stroke / 2, stroke / 2), color, stroke);
}

// Progress around a download. With no value, as when the total size is unknown, the faint circle
// carries a turning spinner instead of an arc.
void ring(QPainter *p, const QRectF &box, std::optional<double> value, const QColor &color, qreal stroke)
{
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(withAlpha(color, 0.24), stroke));
    p->drawEllipse(box);
    if (!value) {
        spinner(p, box, color, stroke);
        return;
    }
    p->setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
    // Starts at the top, and the minus makes it run clockwise: half done is -2880, or 180 degrees.
    // The floor of 0.03 keeps an arc of about 11 degrees visible at the very start, and values
    // above 1 stay a full circle.
    p->drawArc(box, 90 * 16, -int(std::clamp(*value, 0.03, 1.0) * 360 * 16));
}

} // namespace ContentGlyphs

// ---- painting ----------------------------------------------------------------------------

void ContentPainter::paint(const Message &message, ContentKind kind, const QRectF &box) const
{
    // The methods below leave pens, fonts, clips and hints changed, and several return early; this
    // save and the restore at the end keep all of that from the caller's painter.
    m_painter->save();
    m_painter->setRenderHint(QPainter::Antialiasing);
    // The kind has to fit the message. The visual, round, audio and document methods read
    // message->media without a test, paintPoll does so with the poll and paintLocation with the
    // location; a missing one there would be a null or empty access.
    switch (kind) {
    case ContentKind::Photo:
    case ContentKind::Video:
    case ContentKind::Gif:
        paintVisual(message, kind, box);
        break;
    case ContentKind::RoundVideo:
        paintRound(*message->media, box);
        break;
    case ContentKind::Voice:
    case ContentKind::Music:
        paintAudio(message, kind, box);
        break;
    case ContentKind::Document:
        paintDocument(message, box);
        break;
    case ContentKind::Location:
        paintLocation(message, box);
        break;
    case ContentKind::Contact:
        paintContact(message, box);
        break;
    case ContentKind::Poll:
        paintPoll(message, box);
        break;
    case ContentKind::RemovedByOwner:
        paintRemovedByOwner(message, box);
        break;
    case ContentKind::Removed:
    case ContentKind::Missing:
        paintRemoved(kind, box);
        break;
    case ContentKind::None:
        break;
    }
    m_painter->restore();
}

// Works in layers: rounded clip, background, picture or spoiler cover, corner label, then whatever
// the state calls for on top. Each state returns as soon as its layer is done, so the order of the
// tests is part of the logic, and what reaches the end is a photo or GIF that still has to come.
void ContentPainter::paintVisual(const Message &message, ContentKind kind, const QRectF &box) const
{
    QPainter *p = m_painter;
    const Media &media = *message->media;
    QPainterPath clip;
    clip.addRoundedRect(box, m_radius, m_radius);
    // Intersecting keeps a clip the caller may already have set; replacing it could let the
    // picture draw outside the area being repainted. paint's restore removes it.
    p->setClipPath(clip, Qt::IntersectClip);
    BubbleMedia::State state;
    if (m_media) {
        // Asked before the state is read, so a change it makes at once already shows in this pass.
        // The last argument tells which kind of file it is: GIFs, photos or videos.
        m_media->autoDownload(media, message->chatId,
                              kind == ContentKind::Gif     ? u"gif"_s
                              : kind == ContentKind::Photo ? u"photos"_s
                                                           : u"video"_s);
        state = m_media->stateOf(media);
    } else {
        // Without a BubbleMedia nothing can be Local: a file with an address counts as Remote, one
        // without as Unavailable.
        state.transfer = media.url ? BubbleMedia::Transfer::Remote : BubbleMedia::Transfer::Unavailable;
    }
    const bool local = state.transfer == BubbleMedia::Transfer::Local;
    // A GIF video here stands on its box darkened until it plays; a picture
    // not here on the placeholder's tint under its blurred thumbnail.
    const bool gifVideoHere = kind == ContentKind::Gif && local && !GifImageLook::isGifImage(media);
    // Photos, and GIFs still to come, stand on a faint tint of the text colour that suits either
    // bubble; videos and GIFs that are here stand on near black.
    const bool tinted = kind == ContentKind::Photo || (kind == ContentKind::Gif && !local);
    p->fillRect(box, tinted ? withAlpha(textColor(m_own), 0.10) : QColor(0, 0, 0, 222));
    if (m_media) {
        const QSize pixels = (box.size() * pixelRatio(p)).toSize();
        // The thumbnail of a GIF video that is here is passed on as sharp, which keeps it out of
        // the blur branch below; it serves as the still picture until the first frame arrives.
        const BubbleMedia::Picture picture = gifVideoHere
                                                 ? BubbleMedia::Picture{thumbnail(media, pixels, box), true}
                                                 : m_media->pictureOf(media, pixels, p, box);
        // Tested before any picture is drawn, and the return keeps labels, buttons and rings off
        // the cover. hit gives a covered picture the same precedence, so the first tap goes to the
        // cover.
        if (media.spoiler && !m_media->isRevealed(media.id)) {
            paintSpoiler(media.id, picture.image, box);
            return;
        }
        // Videos are left out: their poster is drawn as it is by the next branch and darkened
        // under the button.
        if (!picture.image.isNull() && !picture.sharp && kind != ContentKind::Video) {
            // A photo or GIF that is not here: its thumbnail, stretched and blurred.
            const QSize pixels = (box.size() * pixelRatio(p)).toSize();
            // The image's cache key is part of the name, so a thumbnail that is replaced under the
            // same media id gets a new blurred copy rather than the old one.
            const QString key = media.id + QLatin1Char(':') + QString::number(picture.image.cacheKey());
            p->drawImage(box, BlurredCover::of(key, picture.image, pixels, kThumbnailBlur * pixelRatio(p)));
        } else if (!picture.image.isNull()) {
            p->setRenderHint(QPainter::SmoothPixmapTransform);
            cover(p, box, picture.image);
            // A video's poster is darkened under its white button.
            if (kind == ContentKind::Video)
                p->fillRect(box, QColor(0, 0, 0, 51));
        }
        // A sharp photo is complete and takes nothing on top. GIFs and videos go on, since they
        // still need a label or a button.
        if (picture.sharp && kind == ContentKind::Photo)
            return;
    } else if (media.spoiler) {
        // No picture can be fetched without a BubbleMedia, so the cover stands on its plain dark
        // ground.
        paintSpoiler(media.id, {}, box);
        return;
    }
    if (kind == ContentKind::Gif)
        GifImageLook::paintLabel(p, box.topLeft() + QPointF(6, 6));
    else if (kind == ContentKind::Video)
        paintLength(media, box);
    // GIF images are tried before GIF videos. When no decoded image is handed back, control falls
    // through to the next block, which treats the file like any other GIF that is here.
    if (local && kind == ContentKind::Gif && m_media && GifImageLook::isGifImage(media)) {
        // A GIF image here plays frame by frame under its own timer.
        if (const LimitedGif *gif = m_media->animations().gifImage(media, p, box)) {
            GifImageLook::paint(p, box, *gif);
            return;
        }
    }
    if (local && kind == ContentKind::Gif && m_media) {
        // A GIF here plays muted in its bubble while the row is painted;
        // until its first frame the thumbnail stays.
        const QImage frame = m_media->loopFrame(media, (box.size() * pixelRatio(p)).toSize(),
                                                BubbleAnimations::visibleFraction(p, box));
        // Called on each paint of the GIF, whether or not a frame has come, with the area it takes
        // in the row.
        m_media->notePainted(media.id, p, box);
        if (!frame.isNull())
            cover(p, box, frame);
        // Failure is tested first, because a GIF that failed is not playing either and would
        // otherwise wear the play badge. One that plays, or is waiting to, gets neither mark.
        if (m_media->loops().gifFailed(media.id))
            paintBroken(box, QColor(255, 255, 255, 179));
        else if (!m_media->loops().isPlaying(media.id) && !m_media->gifWantsPlay(media))
            GifImageLook::paintPlayBadge(p, box); // paused: the next tap plays it
        // The label painted earlier lies under the frame just drawn, so it is painted once more on
        // top.
        GifImageLook::paintLabel(p, box.topLeft() + QPointF(6, 6));
        return;
    }
    // Album tiles are left out and get the plain play button further down. paintPreview returns
    // true in each of its branches, so a single video that is here ends at this line.
    if (local && kind == ContentKind::Video && m_media && !m_tile && paintPreview(media, box))
        return;
    if (kind == ContentKind::Photo && (local || state.transfer == BubbleMedia::Transfer::Unavailable)) {
        // A photo here shows once it is decoded (the thumbnail until then);
        // one that does not decode, or has no address, shows the broken picture.
        if (!local || (m_media && m_media->undecodable(media)))
            paintBroken(box, colors().textMuted);
        return;
    }
    // Ends the path for every video that got this far, so the centre ring at the end of this
    // method serves just photos and GIFs.
    if (kind == ContentKind::Video) {
        // A video plays from a tap whether it is here or streams.
        paintVideoButtons(media, box, local);
        return;
    }
    if (local) {
        // A GIF plays in place from the tap.
        paintPlayBadge(box);
        return;
    }
    if (state.transfer == BubbleMedia::Transfer::Unavailable) {
        // A GIF without an address cannot come: the broken picture, no ring.
        paintBroken(box, colors().textMuted);
        return;
    }
    // A picture's progress shows under its ring (a GIF image is a picture);
    // an album tile is too small for it.
    paintRingState(media, box, !m_tile && (kind == ContentKind::Photo || GifImageLook::isGifImage(media)));
}

void ContentPainter::paintLength(const Media &media, const QRectF &box) const
{
    // Only a video whose record gives its length; a single one previews muted.
    if (media.durationSeconds)
        pill(m_painter, box.topLeft() + QPointF(6, 6), durationText(media),
             m_tile ? QString() : u"speaker-off"_s, IconSide::After);
}

// Asks for the picture at its width in device pixels. The result is null without a BubbleMedia,
// without an index or when the index has no thumbnail for the file, so callers must test it before
// drawing.
QImage ContentPainter::thumbnail(const Media &media, QSize pixels, const QRectF &box) const
{
    MediaIndex *index = m_media ? m_media->index() : nullptr;
    const std::optional<MediaIndex::Thumbnail> thumb = index ? index->thumbnailOf(media) : std::nullopt;
    return thumb ? m_media->remoteImage(thumb->url, pixels.width(), m_painter, box, thumb->refresh)
                 : QImage();
}

// The triangle's box is inset 10 on the left but 8 on the right, which moves it 1 to the right
// within the disc.
void ContentPainter::paintPlayBadge(const QRectF &box) const
{
    QPainter *p = m_painter;
    const QRectF badge = ContentGeometry::ring(box);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0, 0, 0, 138));
    p->drawEllipse(badge);
    ContentGlyphs::play(p, badge.adjusted(10, 10, -8, -10), Qt::white);
}

void ContentPainter::paintBroken(const QRectF &box, const QColor &color) const
{
    ViewerGlyphs::paint(m_painter, QRectF(box.center() - QPointF(20, 20), QSizeF(40, 40)),
                        ViewerGlyphs::Glyph::BrokenImage, color);
}

// The download chip joins the button just for a file that is not here and has an address.
// paintPreview passes true for local, so a previewed video gets the button alone.
void ContentPainter::paintVideoButtons(const Media &media, const QRectF &box, bool local) const
{
    QPainter *p = m_painter;
    const QRectF button = ContentGeometry::videoPlay(box, m_tile);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0, 0, 0, 138));
    p->drawEllipse(button);
    const qreal icon = m_tile ? 28 : 32;
    ContentGlyphs::play(p, QRectF(button.center() - QPointF(icon / 2, icon / 2), QSizeF(icon, icon)),
                        Qt::white);
    if (!local && media.url)
        paintVideoChip(media, box);
}

// The video's download control: a square with the arrow or cross, and beside it the size or the
// running progress. With a label 60 wide the chip is 28 + 4 + 60 + 8 = 100 wide; in an album tile
// there is no label, and 28 by 28 with a radius of 14 is a circle.
void ContentPainter::paintVideoChip(const Media &media, const QRectF &box) const
{
    QPainter *p = m_painter;
    const BubbleMedia::State state =
        m_media ? m_media->stateOf(media) : BubbleMedia::State{BubbleMedia::Transfer::Remote, {}};
    const bool downloading = state.transfer == BubbleMedia::Transfer::Downloading;
    const QRectF ring = ContentGeometry::videoDownload(box);
    const QFont font = AppTheme::font(11);
    QString label;
    if (!m_tile)
        label = downloading ? MediaTypes::downloadProgressLabel(state.progress.received, state.progress.total,
                                                                state.progress.speed)
                            : MediaTypes::formatBytes(media.fileSize);
    // The added 1 is for text(), which would cut the label with an ellipsis if rounding left the
    // box slightly too narrow.
    const qreal labelWidth = label.isEmpty() ? 0 : QFontMetricsF(font).horizontalAdvance(label) + 1;
    const QRectF chip(
        ring.topLeft(),
        QSizeF(label.isEmpty() ? ring.width() : ring.width() + 4 + labelWidth + 8, ring.height()));
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0, 0, 0, 138));
    p->drawRoundedRect(chip, 14, 14);
    const QRectF glyph(ring.center() - QPointF(7, 7), QSizeF(14, 14));
    if (downloading) {
        // The ring shows how far the download is and the cross inside it that a tap cancels; hit
        // returns Cancel for the same square while downloading.
        ContentGlyphs::ring(p, ring.adjusted(3, 3, -3, -3), state.fraction(), Qt::white, 3);
        ContentGlyphs::cross(p, glyph, Qt::white);
    } else {
        ContentGlyphs::downArrow(p, glyph, Qt::white);
    }
    if (!label.isEmpty())
        text(p, QRectF(ring.right() + 4, ring.top(), labelWidth, ring.height()), label, font, Qt::white);
}

// Shows a video that is here as a muted moving preview. One of three looks is drawn over the
// poster paintVisual has already put down: the frame with its pills, a spinner while it starts, or
// the play button with a line under it. m_media must be set; paintVisual tests it before calling.
bool ContentPainter::paintPreview(const Media &media, const QRectF &box) const
{
    QPainter *p = m_painter;
    const BubbleMediaLoops::Preview preview = m_media->videoPreview(
        media, (box.size() * pixelRatio(p)).toSize(), BubbleAnimations::visibleFraction(p, box));
    m_media->notePainted(media.id, p, box);
    if (preview.running) {
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        cover(p, box, preview.frame);
        // The frame has just covered the length that paintVisual drew, so it is drawn again.
        paintLength(media, box);
        // Muted: the pill says a tap plays it with sound (in the player).
        pill(p, QPointF(box.left() + 6, box.bottom() - 26), u"Tap for sound"_s, u"speaker-off"_s,
             IconSide::Before);
        return true;
    }
    const QRectF button = ContentGeometry::videoPlay(box, false);
    if (preview.starting) {
        // The poster stays visible behind the spinner; returning here keeps the play button from
        // appearing for the short time until the first frame.
        ContentGlyphs::spinner(p, button.adjusted(8, 8, -8, -8), Qt::white, 3);
        return true;
    }
    paintVideoButtons(media, box, true);
    const QString under =
        preview.failed ? u"This video couldn't be played."_s : MediaTypes::formatBytes(media.fileSize);
    const QFont font = AppTheme::font(preview.failed ? 11 : 12);
    // The line starts 6 under the 48 wide button and says either the file's size or that the video
    // failed; a failed one keeps its play button.
    text(p, QRectF(box.left() + 8, button.bottom() + 6, box.width() - 16, 18), under, font,
         preview.failed ? QColor(210, 210, 210) : Qt::white, Qt::AlignHCenter | Qt::AlignTop);
    return true;
}

// Draws the circle in three steps: picture under a round clip, progress ring, then one control in
// the middle. The picture comes from the clip when it is ready and from the thumbnail until then.
void ContentPainter::paintRound(const Media &media, const QRectF &box) const
{
    QPainter *p = m_painter;
    // The circle takes the shorter side and is centred, as hit computes its radius, so the drawn
    // circle and the tap area are the same.
    const qreal side = std::min(box.width(), box.height());
    const QRectF circle(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    const QSize pixels = (circle.size() * pixelRatio(p)).toSize();
    const BubbleMediaLoops::Clip clip =
        m_media ? m_media->roundClip(media, pixels) : BubbleMediaLoops::Clip();
    if (m_media)
        m_media->notePainted(media.id, p, circle);
    QImage picture = clip.ready ? clip.frame : QImage();
    if (picture.isNull())
        picture = thumbnail(media, pixels, circle);
    // The round clip is needed just for the picture, so it gets a save and restore of its own
    // inside paint's.
    p->save();
    QPainterPath round;
    round.addEllipse(circle);
    p->setClipPath(round, Qt::IntersectClip);
    p->fillRect(circle, colors().surface);
    if (!picture.isNull()) {
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        cover(p, circle, picture);
    }
    p->restore();
    if (clip.ready) {
        const qint64 duration = clip.duration.count();
        // A clip that is ready may still report no length; that reads as nothing played rather
        // than a division by zero.
        const double played =
            duration > 0 ? std::clamp(double(clip.position.count()) / double(duration), 0.0, 1.0) : 0.0;
        // The ring follows the circle's size: at a side of 220 it is 216 wide, 2 in from the edge,
        // and at 110 it is 108 wide. The pen stays 3 wide at any size.
        const QRectF ring(circle.center() - QPointF(108, 108) * (side / 220),
                          QSizeF(216, 216) * (side / 220));
        p->setBrush(Qt::NoBrush);
        p->setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::FlatCap));
        p->drawArc(ring, 90 * 16, -int(played * 360 * 16));
    }
    const QPointF centre = circle.center();
    // A clip that runs well shows no control over its picture. Loading and failure are checked
    // along with it, so that they show even while the clip counts as playing.
    if (clip.playing && !clip.loading && !clip.failed)
        return;
    // The spinner, the error outline, or the play button on its dark disc.
    const QRectF button(centre - QPointF(24, 24), QSizeF(48, 48));
    if (clip.loading) {
        ContentGlyphs::spinner(p, button.adjusted(10, 10, -10, -10), Qt::white, 3);
        return;
    }
    if (!clip.failed) {
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(0, 0, 0, 115));
        p->drawEllipse(button);
        ContentGlyphs::play(p, button.adjusted(10, 10, -8, -10), Qt::white);
        return;
    }
    Icons::paint(p, button.adjusted(4, 4, -4, -4), u"error-outline"_s, Qt::white); // 40 px
}

// Covers a picture the user has not chosen to see. The opaque ground comes first, so a missing
// picture leaves a plain dark box, and the pill is sized from its word.
void ContentPainter::paintSpoiler(const QString &key, const QImage &picture, const QRectF &box) const
{
    QPainter *p = m_painter;
    p->fillRect(box, QColor(20, 20, 24));
    if (!picture.isNull()) {
        // The picture under the cover, blurred beyond recognition.
        const qreal ratio = pixelRatio(p);
        const QSize pixels = (box.size() * ratio).toSize();
        const QString name = key + QLatin1Char(':') + QString::number(picture.cacheKey());
        // The blur works on an image in device pixels, so its strength is scaled too: 20 logical
        // pixels are 40 at ratio 2. Unscaled, the cover would hide less on a dense screen.
        p->drawImage(box, BlurredCover::of(name, picture, pixels, kSpoilerBlur * ratio));
    }
    const QFont font = AppTheme::font(13, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(u"Spoiler"_s) + 24, metrics.height() + 8);
    const QRectF pill(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0, 0, 0, 138));
    p->drawRoundedRect(pill, 16, 16);
    text(p, pill, u"Spoiler"_s, font, Qt::white, Qt::AlignCenter);
}

// Draws a dark disc in the middle of a picture and the symbol of its state: arrow for Remote,
// circular arrow for Failed, progress with a cross while downloading. It reads the state itself,
// with the same fallback to the address as paintVisual.
void ContentPainter::paintRingState(const Media &media, const QRectF &box, bool showProgressPill) const
{
    QPainter *p = m_painter;
    const BubbleMedia::State state =
        m_media ? m_media->stateOf(media)
                : BubbleMedia::State{
                      media.url ? BubbleMedia::Transfer::Remote : BubbleMedia::Transfer::Unavailable, {}};
    const QRectF ring = ContentGeometry::ring(box);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0, 0, 0, 138));
    p->drawEllipse(ring);
    const QRectF glyph = ring.adjusted(11, 11, -11, -11);
    switch (state.transfer) {
    case BubbleMedia::Transfer::Unavailable:
        Icons::paint(p, glyph, u"error-outline"_s, Qt::white);
        break;
    case BubbleMedia::Transfer::Remote:
        ContentGlyphs::downArrow(p, glyph, Qt::white);
        break;
    case BubbleMedia::Transfer::Failed:
        ContentGlyphs::refresh(p, glyph, Qt::white);
        break;
    case BubbleMedia::Transfer::Downloading: {
        ContentGlyphs::ring(p, ring.adjusted(3, 3, -3, -3), state.fraction(), Qt::white, 2.5);
        ContentGlyphs::cross(p, glyph, Qt::white);
        if (showProgressPill) {
            const QString label = MediaTypes::downloadProgressLabel(
                state.progress.received, state.progress.total, state.progress.speed);
            // The pill's width has to be known before it is drawn to centre it, so it is worked
            // out as pill() does for a label without an icon: text plus 16.
            const qreal width = QFontMetricsF(AppTheme::font(11)).horizontalAdvance(label) + 16;
            pill(p, QPointF(box.center().x() - width / 2, ring.bottom() + 8), label);
        }
        break;
    }
    case BubbleMedia::Transfer::Local:
        break;
    }
}

// Lays out the audio player for voice notes and music. audioProgress supplies the numbers and
// audioTime the text; a voice note shows a waveform or line beside its button, while music shows
// title and artist and gets its seek line once it is the current track.
void ContentPainter::paintAudio(const Message &message, ContentKind kind, const QRectF &box) const
{
    QPainter *p = m_painter;
    const Media &media = *message->media;
    AudioPlayback *playback = m_media ? m_media->playback() : nullptr;
    const ContentGeometry::AudioProgress progress = ContentGeometry::audioProgress(media, m_media);
    const bool current = progress.current;
    // playback is read just after current has been found true, and current implies that there is
    // one; the same holds for loading and the speed below.
    const bool playing = current && playback->playing();
    const double played = progress.played;
    const QColor ink = textColor(m_own);
    const bool music = kind == ContentKind::Music;

    const QRectF button = ContentGeometry::playButton(box, kind);
    const bool loading = current && playback->loading();
    // The symbol takes the bubble's own colour, so it looks cut out of the disc. Music in someone
    // else's bubble is the exception: white on the accent disc.
    const QColor glyph =
        music ? (m_own ? colors().bubbleOut : Qt::white) : (m_own ? colors().bubbleOut : colors().bubbleIn);
    p->setPen(Qt::NoPen);
    p->setBrush(music ? (m_own ? colors().bubbleOutAccent : colors().accent) : ink);
    // A voice note's button gives way to a spinner of its size while its
    // file comes; music keeps its disc with the spinner inside.
    if (music || !loading)
        p->drawEllipse(button);
    // The spinner replaces the play symbol, and hit and buttons refuse the control for the same
    // time, so the look and the tap agree.
    if (loading) {
        if (music)
            ContentGlyphs::spinner(p, button.adjusted(12, 12, -12, -12), glyph, 2);
        else
            ContentGlyphs::spinner(p, button.adjusted(1.5, 1.5, -1.5, -1.5), ink, 3);
    } else {
        // A track's symbol is a 30 px icon in the middle of its disc; a voice
        // note's fills its 36 px circle.
        const QRectF symbol = music ? QRectF(button.center() - QPointF(15, 15), QSizeF(30, 30)) : button;
        if (playing)
            ContentGlyphs::pause(p, symbol, glyph);
        else
            ContentGlyphs::play(p, symbol, glyph);
    }

    const QString time =
        ContentGeometry::audioTime(media, music, current, progress.positionMs, progress.durationMs);

    const QRectF seek = ContentGeometry::seekArea(box, kind);
    qreal textLeft = seek.left();
    qreal timeTop = seek.bottom() + 2;
    if (music) {
        textLeft = button.right() + 10;
        // The message menu's button stands at the right of the title lines.
        const qreal textRight = ContentGeometry::musicMenu(box).left();
        text(p, QRectF(textLeft, box.top(), textRight - textLeft, 18), media.trackTitle(),
             AppTheme::font(14, QFont::DemiBold), m_own ? colors().bubbleOutAccent : colors().accent);
        text(p, QRectF(textLeft, box.top() + 18, textRight - textLeft, 16),
             media.audioPerformer.value_or(QString()).trimmed().isEmpty() ? u"Unknown artist"_s
                                                                          : *media.audioPerformer,
             AppTheme::font(13), withAlpha(ink, 0.75));
        // Music's time stands 36 down, right under the artist, while no seek line is drawn. Once
        // the track is current the line takes 38 to 46, and the time moves below it to 48.
        timeTop = box.top() + 36;
    }
    // Music is never asked for a waveform. A voice note without one, or with an empty list of
    // bars, falls to the plain line below.
    const std::optional<QList<int>> bars =
        music ? std::nullopt : (m_media ? m_media->waveformOf(media) : std::nullopt);
    if (bars && !bars->isEmpty()) {
        VoiceWaveform::paint(p, ContentGeometry::waveform(box, kind), *bars, played, ink);
    } else if (!music || current) {
        const QRectF track(seek.left(), seek.center().y() - 1.5, seek.width(), 3);
        p->setBrush(withAlpha(ink, 0.25));
        p->drawRoundedRect(track, 1.5, 1.5);
        p->setBrush(ink);
        // The played part lies over the full faint track and shares its left edge: 200 wide at
        // 0.25 played gives 50.
        p->drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * played, 3)), 1.5, 1.5);
        if (music)
            timeTop = seek.bottom() + 2;
    }
    const QFont timeFont = AppTheme::font(music ? 12 : 11);
    const qreal timeWidth = QFontMetricsF(timeFont).horizontalAdvance(time);
    text(p, QRectF(textLeft, timeTop, timeWidth + 1, 16), time, timeFont, withAlpha(ink, music ? 0.75 : 0.8));
    // The dot marks a voice note from someone else that has not been listened to and is not
    // playing now. With no playback to ask, a received voice note counts as unheard.
    const bool unheard = !m_own && !music && !current && !(playback && playback->listened(media.id));
    if (unheard) {
        p->setPen(Qt::NoPen);
        p->setBrush(colors().accent);
        p->drawEllipse(QRectF(textLeft + timeWidth + 4, timeTop + 5, 6, 6));
    }
    if (current) {
        // The chip of the speed, right-aligned in its tap area.
        const QString speed = AudioSpeedButton::label(playback->speed());
        const QFont speedFont = AppTheme::font(11, QFont::DemiBold);
        const QRectF area = ContentGeometry::speedChip(box, kind);
        // The outline hugs its text but is capped at the 40 of the tap area, so it cannot reach
        // past what hit tests.
        const qreal width = std::min(area.width(), QFontMetricsF(speedFont).horizontalAdvance(speed) + 12);
        const QRectF chip(area.right() - width, area.top(), width, area.height());
        p->setPen(QPen(withAlpha(ink, 0.6), 1));
        p->setBrush(Qt::NoBrush);
        // Moving in by half a pixel puts the 1 wide outline on whole pixels; on the edge itself it
        // would smear over two.
        p->drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        text(p, chip, speed, speedFont, ink, Qt::AlignCenter);
    }
}

// Stricter than thumbnail(): the record must carry a thumbnail address of its own before the index
// is asked. A null result makes paintDocument fall back to an icon or label.
QImage ContentPainter::documentThumbnail(const Media &media, const QRectF &tile) const
{
    if (!m_media || !m_media->index() || !media.thumbnailUrl || media.thumbnailUrl->isEmpty())
        return {};
    const std::optional<MediaIndex::Thumbnail> thumb = m_media->index()->thumbnailOf(media);
    return thumb ? m_media->remoteImage(thumb->url, int(tile.width() * pixelRatio(m_painter)), m_painter,
                                        tile, thumb->refresh)
                 : QImage();
}

// Draws the tile in layers, colour, then thumbnail, icon or label, then a status mark, and beside
// it the name with the second line. Links join the lines when the file is exported or Local; their
// places must match folderLink and openWithLink, which hit uses.
void ContentPainter::paintDocument(const Message &message, const QRectF &box) const
{
    QPainter *p = m_painter;
    const Media &media = *message->media;
    const QString extension = MediaTypes::fileExtension(media.fileName, media.mimeType);
    const std::optional<FileTypeLook> look = FileLooks::fileTypeLook(extension);
    const QColor ink = textColor(m_own);
    const BubbleMedia::State state =
        m_media ? m_media->stateOf(media)
                : BubbleMedia::State{
                      media.url ? BubbleMedia::Transfer::Remote : BubbleMedia::Transfer::Unavailable, {}};
    if (m_media)
        m_media->autoDownload(media, message->chatId, u"files"_s);

    const QRectF tile = ContentGeometry::documentTile(box);
    const QImage thumbnail = documentThumbnail(media, tile);
    const bool pictured = !thumbnail.isNull();
    const QColor tileColor = look ? look->color : accentColor(m_own);
    // White suits a coloured tile and a thumbnail. On the plain accent tile of the user's own
    // bubble, where the accent may be light, the bubble's colour is used instead.
    const QColor glyphColor = !look && m_own && !pictured ? colors().bubbleOut : QColor(Qt::white);
    p->setPen(Qt::NoPen);
    p->setBrush(tileColor);
    p->drawRoundedRect(tile, 8, 8);
    // Longer extensions would not fit the tile: "pdf" gives "PDF", "torrent" gives no label at
    // all.
    const QString label = extension.size() >= 1 && extension.size() <= 4 ? extension.toUpper() : QString();
    const bool opening = m_media && m_media->isOpening(media.id);
    // True for a file that is not here but can come, and for one being opened. Local and
    // Unavailable files go unmarked otherwise.
    const bool marked = state.transfer == BubbleMedia::Transfer::Downloading || opening ||
                        state.transfer == BubbleMedia::Transfer::Failed ||
                        state.transfer == BubbleMedia::Transfer::Remote;
    if (pictured) {
        // The thumbnail covers the tile; the glyph and label give way to it.
        p->save();
        QPainterPath rounded;
        rounded.addRoundedRect(tile, 8, 8);
        p->setClipPath(rounded, Qt::IntersectClip);
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        cover(p, tile, thumbnail);
        p->restore();
    } else if (look) {
        // The look's icon with the label under it, kept under a status mark.
        const qreal top = tile.top() + (label.isEmpty() ? 17 : 10);
        Icons::paint(p, QRectF(tile.center().x() - 11, top, 22, 22), FileLooks::iconName(look->glyph),
                     glyphColor);
        if (!label.isEmpty())
            text(p, QRectF(tile.left(), top + 24, tile.width(), 12), label, AppTheme::font(10, QFont::Bold),
                 glyphColor, Qt::AlignCenter);
    } else if (!marked) {
        // An unknown type: its label, else the icon of its MIME type.
        if (label.isEmpty())
            Icons::paint(p, QRectF(tile.center() - QPointF(11, 11), QSizeF(22, 22)),
                         FileLooks::mimeIconName(media.mimeType), glyphColor);
        else
            text(p, tile, label, AppTheme::font(13, QFont::DemiBold), glyphColor, Qt::AlignCenter);
    }
    if (marked) {
        // In the middle of the tile; over a thumbnail or a look's icon on a
        // 36 px circle of 38 % black.
        const QRectF mark(tile.center() - QPointF(18, 18), QSizeF(36, 36));
        // A plain tile has neither icon nor picture behind the mark, since an unknown type drops
        // its label while marked, so it needs no dark disc.
        if (look || pictured) {
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(0, 0, 0, 97));
            p->drawEllipse(mark);
        }
        const QRectF glyph = mark.adjusted(7, 7, -7, -7);
        // The order settles overlaps: a running download hides the opening spinner, and opening
        // hides a failure. What remains for the last branch is Remote.
        if (state.transfer == BubbleMedia::Transfer::Downloading) {
            ContentGlyphs::ring(p, mark.adjusted(3, 3, -3, -3), state.fraction(), glyphColor, 2);
            ContentGlyphs::cross(p, glyph, glyphColor);
        } else if (opening) {
            ContentGlyphs::spinner(p, mark.adjusted(3, 3, -3, -3), glyphColor, 2);
            // Noted under a key made for opening, apart from the plain media id that the GIF and
            // video code uses.
            m_media->notePainted(BubbleMedia::openingKey(media.id), p, mark);
        } else if (state.transfer == BubbleMedia::Transfer::Failed) {
            ContentGlyphs::refresh(p, glyph, glyphColor);
        } else {
            ContentGlyphs::downArrow(p, glyph, glyphColor);
        }
    }

    const qreal left = tile.right() + 12;
    const QRectF lines(left, box.top() + 6, box.right() - left, 44);
    const QString name = ContentGeometry::documentName(media);
    // The folder link appears when the index knows a path the file was exported to. During a
    // download it is withheld, as hit returns Cancel for the whole row then.
    const bool saved = state.transfer != BubbleMedia::Transfer::Downloading && m_media && m_media->index() &&
                       m_media->index()->exportedPath(media.id);
    const QRectF folder = saved ? ContentGeometry::folderLink(box, name) : QRectF();
    // Takes the name's width back out of the link's place, so name and link cannot overlap:
    // folderLink put 8 between them, and the name is cut to what is left.
    const qreal nameWidth = saved ? folder.left() - 8 - lines.left() : lines.width();
    text(p, QRectF(lines.left(), lines.top(), nameWidth, 22), name, AppTheme::font(15, QFont::DemiBold), ink);
    if (saved)
        text(p, folder, u"Show in folder"_s, AppTheme::font(13), accentColor(m_own));
    QString second;
    if (state.transfer == BubbleMedia::Transfer::Downloading)
        second = MediaTypes::downloadProgressLabel(state.progress.received, state.progress.total,
                                                   state.progress.speed);
    else if (state.transfer == BubbleMedia::Transfer::Failed)
        second = u"Couldn't download · Tap to retry"_s;
    else
        second = FileLooks::fileSizeLabel(media.fileSize, extension);
    const QFont small = AppTheme::font(13);
    // Capped at the row's width, because progress text can be longer than the row; the extra 1
    // keeps text() from cutting a label that just fits.
    const qreal secondWidth = std::min(lines.width(), QFontMetricsF(small).horizontalAdvance(second) + 1);
    text(p, QRectF(lines.left(), lines.top() + 24, secondWidth, 18), second, small, withAlpha(ink, 0.75));
    // Only a Local file has something to open with another program. The second line is then the
    // plain size, which is what openWithLink measures.
    if (state.transfer == BubbleMedia::Transfer::Local) {
        const QRectF link(lines.left() + secondWidth + 8, lines.top() + 24,
                          lines.right() - secondWidth - 8 - lines.left(), 18);
        text(p, link, u"OPEN WITH"_s, AppTheme::font(13, QFont::DemiBold), accentColor(m_own));
    }
}

// Builds a still map from tiles around the point, then a pin, the attribution and two lines of
// text. The clock is read on each paint, so the texts that depend on the time are worked out anew
// each time.
void ContentPainter::paintLocation(const Message &message, const QRectF &box) const
{
    QPainter *p = m_painter;
    const MessageContents::LocationText where =
        MessageContents::describeLocation(*message.extra().location, TextClock::instance().now());
    // Asked on each paint of a live place, so it is repeated as long as the bubble is being
    // painted.
    if (where.live && m_media)
        m_media->keepLiveLocationFresh();
    const QRectF map = ContentGeometry::mapArea(box);
    p->save();
    QPainterPath clip;
    clip.addRoundedRect(map, 8, 8);
    p->setClipPath(clip, Qt::IntersectClip);
    p->fillRect(map, withAlpha(textColor(m_own), 0.08));
    if (m_media) {
        const int zoom = MessageContents::kLocationZoom;
        // The point keeps longitude in x and latitude in y, while tileOf takes latitude first;
        // hence the swapped order.
        const MessageContents::TilePoint centre =
            MessageContents::tileOf(where.point.y(), where.point.x(), zoom);
        // Shifts the centre tile so that the point falls on the middle of the map: with the point
        // at (200, 50) in its tile and the map's centre at (120, 65), the tile starts at (-80,
        // 15).
        const QPointF origin = map.center() - centre.inside;
        // One tile on each side is enough for a map up to 512 wide, since the point lies in the
        // centre tile and at least 256 more follow in every direction.
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const QRectF place(origin + QPointF(dx * 256, dy * 256), QSizeF(256, 256));
                // Tiles that would not be seen are skipped before mapTile is called, so they are
                // not asked for at all.
                if (!place.intersects(map))
                    continue;
                // A tile that is not there yet leaves the faint ground visible in its place.
                const QImage tile = m_media->mapTile(zoom, centre.x + dx, centre.y + dy);
                if (!tile.isNull())
                    p->drawImage(place, tile);
            }
        }
    }
    // Lifts the rounded clip, so the pin and the attribution are drawn whole.
    p->restore();
    // The bubble's map is a still picture of the map view: the same pin and
    // the small attribution of a map that does not move.
    PlaceMap::paintPin(*p, map.center(), 36, where.live);
    PlaceMap::paintStillAttribution(*p, map);
    qreal left = box.left();
    const qreal top = map.bottom() + 4;
    if (where.live) {
        p->setPen(Qt::NoPen);
        p->setBrush(colors().success);
        p->drawEllipse(QRectF(left, top + 6, 8, 8));
        // The title makes room for the dot of 8 and a gap of 4; the subtitle below starts at the
        // box's edge either way.
        left += 12;
    }
    text(p, QRectF(left, top, box.right() - left, 20), where.title, AppTheme::font(15, QFont::DemiBold),
         textColor(m_own));
    text(p, QRectF(box.left(), top + 20, box.width(), 16), where.subtitle, AppTheme::font(12),
         metaColor(m_own));
}

void ContentPainter::paintContact(const Message &message, const QRectF &box) const
{
    QPainter *p = m_painter;
    // A message without contact data is read as an empty object, so unlike the poll and location
    // methods this one does not need its part to be present.
    const MessageContents::ContactText contact =
        MessageContents::describeContact(message.extra().contact.value_or(QJsonObject()));
    AvatarSpec look;
    look.name = contact.name;
    look.id = contact.colorId;
    // The avatar of 32 starts 8 down, the middle of the 47 that the three lines of 18, 15 and 14
    // take; the lines start 4 to its right.
    paintAvatar(p, QRectF(box.left(), box.top() + 8, 32, 32), look);
    const qreal left = box.left() + 36;
    text(p, QRectF(left, box.top(), box.right() - left, 18), contact.name,
         AppTheme::font(15, QFont::DemiBold), textColor(m_own));
    text(p, QRectF(left, box.top() + 18, box.right() - left, 15), contact.phone, AppTheme::font(12),
         metaColor(m_own));
    if (contact.onKestrano)
        text(p, QRectF(left, box.top() + 33, box.right() - left, 14), u"On Kestrano"_s, AppTheme::font(11),
             metaColor(m_own));
}

// Draws the question, the kind line and one row per option: check mark, text, vote count and a
// thin bar below. The rows come from pollOption, which hit uses as well, so a tap lands on the
// option that is drawn there.
void ContentPainter::paintPoll(const Message &message, const QRectF &box) const
{
    QPainter *p = m_painter;
    const Poll &poll = *message->poll;
    const QColor ink = textColor(m_own);
    const QColor muted = metaColor(m_own);
    const QColor accent = accentColor(m_own);
    text(p, QRectF(box.left(), box.top(), box.width(), 22), poll.question,
         AppTheme::font(15, QFont::DemiBold), ink);
    text(p, QRectF(box.left(), box.top() + 22, box.width(), 16), MessageContents::pollKindLine(poll),
         AppTheme::font(11), muted);
    for (qsizetype i = 0; i < poll.options.size(); ++i) {
        const PollOption &option = poll.options[i];
        const QRectF row = ContentGeometry::pollOption(box, int(i));
        const QRectF mark(row.left(), row.top() + 4, 16, 16);
        CheckCircle::paint(p, mark, option.votedByMe,
                           {accent, m_own ? colors().bubbleOut : QColor(Qt::white), muted});
        const QString votes = QString::number(option.votes);
        const QFont count = AppTheme::font(12);
        const qreal countWidth = QFontMetricsF(count).horizontalAdvance(votes) + 2;
        // The 24 taken off is the mark of 16, its gap of 4 and another 4 before the count, so a
        // long option is cut before it reaches the number.
        text(p, QRectF(mark.right() + 4, row.top() + 2, row.width() - 24 - countWidth, 20), option.text,
             AppTheme::font(15), ink);
        text(p, QRectF(row.right() - countWidth, row.top() + 2, countWidth, 20), votes, count, muted,
             Qt::AlignRight | Qt::AlignVCenter);
        const QRectF track(row.left() + 20, row.top() + 24, row.width() - 20, 3);
        p->setPen(Qt::NoPen);
        p->setBrush(m_own ? withAlpha(colors().bubbleOutMeta, 0.3) : colors().divider);
        p->drawRoundedRect(track, 1.5, 1.5);
        // With no voters the faint track stays empty, which also avoids dividing by zero.
        if (poll.totalVoters > 0) {
            // Measured against voters, not votes: 3 votes among 4 voters fill 0.75 of the track.
            // Where people may choose several options, the bars can add up to more than a full
            // one.
            const qreal share = std::clamp(qreal(option.votes) / qreal(poll.totalVoters), 0.0, 1.0);
            p->setBrush(accent);
            p->drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * share, 3)), 1.5, 1.5);
        }
    }
    const qreal bottom = ContentGeometry::pollOption(box, int(poll.options.size())).top() + 2;
    text(p, QRectF(box.left(), bottom, box.width(), 16), MessageContents::pollVotesLine(poll.totalVoters),
         AppTheme::font(11), muted);
}

void ContentPainter::paintRemoved(ContentKind kind, const QRectF &box) const
{
    QPainter *p = m_painter;
    p->setPen(Qt::NoPen);
    p->setBrush(colors().surface);
    p->drawRoundedRect(box, 8, 8);
    const QRectF inner = box.adjusted(12, 12, -12, -12);
    Icons::paint(p, QRectF(inner.left(), inner.center().y() - 9, 18, 18),
                 kind == ContentKind::Removed ? u"block"_s : u"error"_s, colors().textMuted);
    // The label wraps rather than losing its end: the box grows with it.
    p->setFont(AppTheme::font(13));
    p->setPen(colors().textMuted);
    // The 26 is the icon of 18 and a gap of 8. In a box 240 wide that leaves 190, the value of
    // kUnavailableTextWidth, so paddings changed here have to change there too or the label wraps
    // differently from its measure.
    p->drawText(inner.adjusted(26, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                MessageContents::unavailableLabel(kind));
}

// Draws the notice with the texts of removedByOwnerText, then the request button when that offers
// one. The button's box comes from removedRequest, which hit tests as well.
void ContentPainter::paintRemovedByOwner(const Message &message, const QRectF &box) const
{
    QPainter *p = m_painter;
    const MessageContents::RemovedByOwnerText about = MessageContents::removedByOwnerText(message, m_own);
    p->setPen(Qt::NoPen);
    p->setBrush(colors().surface);
    p->drawRoundedRect(box, 8, 8);
    const QRectF inner = box.adjusted(12, 12, -12, -12);
    // A crossed-out cloud.
    const QRectF icon(inner.left(), inner.top(), 18, 18);
    Icons::paint(p, icon, u"cloud"_s, colors().textMuted);
    p->setPen(QPen(colors().textMuted, 1.6, Qt::SolidLine, Qt::RoundCap));
    p->drawLine(icon.topLeft() + QPointF(2, 2), icon.bottomRight() - QPointF(2, 2));
    const QFont font = AppTheme::font(13);
    const qreal left = icon.right() + 8;
    text(p, QRectF(left, inner.top(), inner.right() - left, 18), about.line, font, colors().textMuted);
    if (!about.countLine.isEmpty())
        text(p, QRectF(left, inner.top() + 20, inner.right() - left, 18), about.countLine, font,
             colors().textMuted);
    // The button needs the media record for its state, so a message that offers it but has no
    // record ends with the text.
    if (!about.offersRequest || !message->media)
        return;
    const Media &media = *message->media;
    // The live answer of BubbleMedia goes before the record's flag, which serves when there is
    // none to ask. While a request is under way the word is faded, and hit takes no tap.
    const bool requested = m_media ? m_media->requestedByMe(media) : media.requestedByMe;
    const bool busy = m_media && m_media->requestBusy(media.id);
    const QRectF button = ContentGeometry::removedRequest(box);
    const QColor accent = accentColor(m_own);
    text(p, button.adjusted(8, 0, -8, 0), requested ? u"Requested"_s : u"Request"_s,
         AppTheme::font(13, QFont::DemiBold), busy ? withAlpha(accent, 0.4) : accent);
}

// ---- hits --------------------------------------------------------------------------------

QList<RowPart> ContentPainter::buttons(const Message &message, ContentKind kind, const QRectF &box,
                                       BubbleMedia *media)
{
    // Lists the controls of one content as named, rectangular parts. A message without a media
    // record gives none, and round videos and documents add none here either.
    QList<RowPart> parts;
    const Media *file = message->media.get();
    if (!file)
        return parts;
    const auto button = [&](const QString &name, const QRectF &rect, const QString &key,
                            bool enabled = true) {
        // The rectangle is rounded outwards to whole pixels, so no edge of the drawn control is
        // lost.
        RowPart part{RowPart::Kind::Button, name, rect.toAlignedRect(), enabled};
        part.key = key;
        parts.append(part);
    };
    const bool visual = kind == ContentKind::Photo || kind == ContentKind::Video || kind == ContentKind::Gif;
    // A covered picture is one large button, and the return hides the controls under it, as the
    // cover does on screen. Without a BubbleMedia nothing counts as revealed.
    if (visual && file->spoiler && !(media && media->isRevealed(file->id))) {
        button(u"Show spoiler"_s, box, u"media-spoiler"_s);
        return parts;
    }
    const BubbleMedia::State state = media ? media->stateOf(*file) : BubbleMedia::State{};
    const bool downloading = state.transfer == BubbleMedia::Transfer::Downloading;
    if (kind == ContentKind::Video) {
        // Listed even without an address, but disabled; the download button beside it depends on
        // an address and on the file not being here.
        button(u"Play video"_s, ContentGeometry::videoPlay(box, false), {}, bool(file->url));
        if (file->url && state.transfer != BubbleMedia::Transfer::Local)
            button(downloading ? u"Cancel download"_s : u"Download"_s, ContentGeometry::videoDownload(box),
                   (downloading ? u"media-cancel-"_s : u"media-download-"_s) + file->id);
    } else if ((kind == ContentKind::Photo || kind == ContentKind::Gif) &&
               (downloading || state.transfer == BubbleMedia::Transfer::Remote ||
                state.transfer == BubbleMedia::Transfer::Failed)) {
        // The ring in the middle of a picture that is not here yet.
        button(downloading ? u"Cancel download"_s : u"Download"_s, ContentGeometry::ring(box),
               (downloading ? u"media-cancel-"_s : u"media-download-"_s) + file->id);
    } else if (kind == ContentKind::Voice || kind == ContentKind::Music) {
        AudioPlayback *playback = media ? media->playback() : nullptr;
        const bool current = playback && playback->isCurrent(file->id);
        // The name follows the player: "Pause" just for the current file while it plays. It is
        // disabled without an address and while the audio loads, the same rule as in hit.
        button(current && playback->playing() ? u"Pause"_s : u"Play"_s,
               ContentGeometry::playButton(box, kind), u"audio-play-"_s + file->id,
               file->url && !(current && playback->loading()));
    }
    return parts;
}

ContentAction ContentPainter::hit(const Message &message, ContentKind kind, const QRectF &box, QPointF at,
                                  BubbleMedia *media)
{
    // Returned unchanged whenever nothing below matches, so a point outside the box or on a part
    // that takes no tap gives the default action.
    ContentAction action;
    if (!box.contains(at))
        return action;
    const Media *file = message->media.get();
    const BubbleMedia::State state = media && file ? media->stateOf(*file) : BubbleMedia::State{};
    // Within a kind the first match wins. For pictures the cover comes first, then the small
    // download or cancel area, and then the rest of the box; testing the large area first would
    // swallow the small one. A photo that is Remote or Failed is downloaded by a tap anywhere on
    // it.
    switch (kind) {
    case ContentKind::Photo:
    case ContentKind::Video:
    case ContentKind::Gif:
        // The cover takes the first tap, whatever lies under it.
        if (file && file->spoiler && !(media && media->isRevealed(file->id)))
            action.kind = media ? ContentAction::Reveal : ContentAction::None;
        else if (kind == ContentKind::Video && file && file->url &&
                 state.transfer != BubbleMedia::Transfer::Local &&
                 ContentGeometry::videoDownload(box).contains(at))
            action.kind = state.transfer == BubbleMedia::Transfer::Downloading ? ContentAction::Cancel
                                                                               : ContentAction::Download;
        else if (kind != ContentKind::Video && state.transfer == BubbleMedia::Transfer::Downloading &&
                 ContentGeometry::ring(box).contains(at))
            action.kind = ContentAction::Cancel;
        else if (state.transfer == BubbleMedia::Transfer::Local &&
                 (kind == ContentKind::Gif || GifImageLook::isGifImage(*file)))
            // A GIF plays and pauses in place; one that cannot play takes no tap.
            action.kind =
                media && media->loops().gifFailed(file->id) ? ContentAction::None : ContentAction::PlayToggle;
        else if (state.transfer == BubbleMedia::Transfer::Local ||
                 (kind == ContentKind::Video && file && file->url))
            action.kind = ContentAction::Open; // videos stream when not downloaded
        else if (state.transfer != BubbleMedia::Transfer::Unavailable)
            action.kind = ContentAction::Download;
        break;
    case ContentKind::RoundVideo: {
        // The whole circle is the one button.
        const QPointF d = at - box.center();
        const qreal radius = std::min(box.width(), box.height()) / 2;
        // Measured as a distance from the centre, so the corners of the box do not count: in a box
        // of 220 the radius is 110 and a corner lies about 156 away.
        if (std::hypot(d.x(), d.y()) <= radius && file &&
            (file->url || state.transfer == BubbleMedia::Transfer::Local))
            action.kind = ContentAction::PlayToggle;
        break;
    }
    case ContentKind::Voice:
    case ContentKind::Music: {
        AudioPlayback *playback = media ? media->playback() : nullptr;
        const bool current = playback && file && playback->isCurrent(file->id);
        if (ContentGeometry::playButton(box, kind).contains(at)) {
            // Disabled while its audio loads: a second tap must not load it again.
            action.kind = file && file->url && !(current && playback->loading()) ? ContentAction::PlayToggle
                                                                                 : ContentAction::None;
            break;
        }
        const QRectF seek = ContentGeometry::seekArea(box, kind);
        // Tested before the seek strip on purpose. The strip is widened by 4 below while the chip
        // starts 2 below it, so they overlap, and there the chip has to win.
        if (current && ContentGeometry::speedChip(box, kind).contains(at)) {
            action.kind = ContentAction::Speed;
            break;
        }
        // Seeking needs the current file and a known length. The strip of just 8 for music is hard
        // to hit, so 4 more count above and below it.
        if (seek.adjusted(0, -4, 0, 4).contains(at) && current && playback->duration().count() > 0) {
            action.kind = ContentAction::Seek;
            // With the strip starting at 44 and 200 wide, a tap at x = 94 gives 0.25. The clamp
            // holds the result within the file, and a strip without width gives 0.
            action.fraction =
                seek.width() > 0 ? std::clamp((at.x() - seek.left()) / seek.width(), 0.0, 1.0) : 0;
        }
        break;
    }
    case ContentKind::Document: {
        if (!file || !file->url)
            break;
        // While downloading, the whole row cancels; this comes before the links, which are not
        // drawn then.
        if (state.transfer == BubbleMedia::Transfer::Downloading) {
            action.kind = ContentAction::Cancel;
            break;
        }
        // The name must be the one paintDocument drew, since the link's place depends on its
        // width.
        if (media && media->index() && media->index()->exportedPath(file->id) &&
            ContentGeometry::folderLink(box, ContentGeometry::documentName(*file)).contains(at)) {
            action.kind = ContentAction::ShowInFolder;
            break;
        }
        if (state.transfer == BubbleMedia::Transfer::Local) {
            if (ContentGeometry::openWithLink(box, *file).contains(at)) {
                action.kind = ContentAction::OpenWith;
                break;
            }
        }
        // Everything else on the row opens the file, also when it still has to be fetched or its
        // last download failed.
        action.kind = ContentAction::Open;
        break;
    }
    case ContentKind::Location:
        action.kind = ContentAction::Open;
        break;
    case ContentKind::RemovedByOwner:
        // The button is drawn only for others' files whose owner takes requests.
        if (file && file->requestsOpen && !file->requestCount && !(media && media->requestBusy(file->id)) &&
            ContentGeometry::removedRequest(box).contains(at))
            action.kind = ContentAction::RequestCopy;
        break;
    case ContentKind::Poll: {
        const Poll &poll = *message->poll;
        // A closed poll still shows its options but takes no votes.
        if (poll.closed)
            break;
        for (qsizetype i = 0; i < poll.options.size(); ++i) {
            // The rows touch, and QRectF counts its edges as inside, so a tap exactly on a shared
            // edge matches two rows; the loop runs on and the lower one is kept.
            if (ContentGeometry::pollOption(box, int(i)).contains(at)) {
                action.kind = ContentAction::Vote;
                action.optionId = poll.options[i].id;
            }
        }
        break;
    }
    default:
        break;
    }
    return action;
}

// ---- album pill ----------------------------------------------------------------------------

AlbumPill AlbumPill::of(const QList<Message> &members, BubbleMedia *media)
{
    // Adds up the album's files that have an address. Local files count in full towards what is
    // done and running ones with the bytes received. Four files of 10 MB, two here and one half
    // loaded, give 25 of 40 MB and the text "2 of 4 · 62%". Without a BubbleMedia the pill keeps
    // its default values.
    AlbumPill pill;
    if (!media)
        return pill;
    qint64 total = 0;
    qint64 done = 0;
    qint64 missingBytes = 0;
    int candidates = 0;
    int local = 0;
    int missing = 0;
    for (const Message &member : members) {
        const Media *file = member->media.get();
        // A file without an address cannot be fetched; counted in, it would keep the pill on
        // screen for good.
        if (!file || !file->url)
            continue;
        ++candidates;
        total += file->fileSize;
        const BubbleMedia::State state = media->stateOf(*file);
        if (state.transfer == BubbleMedia::Transfer::Local) {
            ++local;
            done += file->fileSize;
            continue;
        }
        ++missing;
        missingBytes += file->fileSize;
        if (state.transfer == BubbleMedia::Transfer::Downloading) {
            pill.running = true;
            done += state.progress.received;
        }
    }
    // Once each file is here the pill goes away. The text is still filled in below, but box and
    // paint test shown first.
    pill.shown = missing > 0;
    if (pill.running) {
        // Whole percent, rounded down. Records without sizes give 0 instead of a division by zero,
        // and the clamp holds at 100 if more bytes arrive than the records state.
        const qint64 percent = total < 1 ? 0 : std::clamp<qint64>(done * 100 / total, 0, 100);
        pill.text = u"%1 of %2 · %3%"_s.arg(local).arg(candidates).arg(percent);
    } else {
        pill.text = QString::number(missing) + u" · "_s + MediaTypes::formatBytes(missingBytes);
    }
    return pill;
}

// Padding of 8, icon of 14, gap of 4, the text and 8 more: a text 50 wide gives 84. A hidden pill
// gives an empty rectangle, so there is nothing to tap.
QRectF AlbumPill::box(QPointF albumTopLeft) const
{
    if (!shown)
        return {};
    const qreal width = 8 + 14 + 4 + QFontMetricsF(AppTheme::font(12)).horizontalAdvance(text) + 8;
    return {albumTopLeft + QPointF(4, 4), QSizeF(std::ceil(width), 22)};
}

void AlbumPill::paint(QPainter *p, QPointF albumTopLeft) const
{
    if (!shown)
        return;
    const QRectF r = box(albumTopLeft);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0, 0, 0, 138));
    p->drawRoundedRect(r, 11, 11);
    const QRectF icon(r.left() + 8, r.top() + 4, 14, 14);
    // cross() uses just the middle 40 percent of its box, so the box is grown from 14 to 20 to
    // make the cross about as strong as the arrow.
    if (running)
        ContentGlyphs::cross(p, icon.adjusted(-3, -3, 3, 3), Qt::white);
    else
        ContentGlyphs::downArrow(p, icon, Qt::white);
    // The 26 skips padding, icon and gap. On the right 6 is taken off rather than the 8 that box()
    // added, and those 2 spare keep the text from being cut.
    ContentPaint::text(p, r.adjusted(26, 0, -6, 0), text, AppTheme::font(12), Qt::white);
}

// One tap acts on the whole album: if anything is downloading, the running downloads are cancelled
// and none is started; otherwise each file that is not here is asked for. Unlike of(), this needs
// a BubbleMedia that is not null.
void AlbumPill::tap(const QList<Message> &members, BubbleMedia *media)
{
    // Decided once before the loop. Cancelling or starting a file changes the states, and asking
    // again for each member could turn the tap from cancelling into downloading halfway through.
    const bool running = of(members, media).running;
    for (const Message &member : members) {
        const Media *file = member->media.get();
        if (!file || !file->url)
            continue;
        const BubbleMedia::Transfer transfer = media->stateOf(*file).transfer;
        if (running && transfer == BubbleMedia::Transfer::Downloading)
            media->cancel(file->id);
        else if (!running && transfer != BubbleMedia::Transfer::Local)
            media->download(*file, members.first()->chatId);
    }
}
