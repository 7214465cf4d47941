/*
 * Walks an already laid-out row and lists its parts as RowPart entries, text or button, without
 * painting. ofMessage takes the layout, the row's facts and the media state and passes one
 * PartList through the add helpers, so the order of their calls is the order of the list. Layout
 * rectangles are relative to the bubble's corner, and PartList shifts them into row coordinates.
 * Apart from an uncovered album tile, a button made here gets no press callback, so the centre of
 * its rectangle must stay on the spot a click should hit. Transfer, playback and reveal states are
 * read during the call, so the list describes that moment only.
 */
#include "features/thread/bubble/BubbleParts.h"

#include "features/stories/StoryQuotePaint.h"
#include "features/thread/bubble/contents/ContentPainter.h"
#include "features/thread/bubble/contents/FileLooks.h"
#include "features/thread/bubble/contents/FileStack.h"
#include "features/thread/bubble/contents/GifImageLook.h"
#include "features/thread/bubble/contents/OutgoingMediaBubble.h"
#include "records/Poll.h"
#include "services/media/AudioPlayback.h"
#include "services/media/BubbleAnimations.h"
#include "services/media/BubbleMedia.h"
#include "services/media/BubbleMediaLoops.h"
#include "services/media/LimitedGif.h"
#include "services/media/MediaTypes.h"

using namespace Qt::StringLiterals;

namespace {

// Collects parts placed inside one box (the bubble) into row coordinates.
class PartList {
public:
    explicit PartList(QPointF origin) : m_origin(origin) {}

    // The rectangle is shifted first and rounded outwards afterwards, so a fractional origin cuts
    // nothing off: left 0.2 and width 10 at origin 10.5 span 10.7 to 20.7 and become 10 to 21. The
    // returned reference points into the list, so set its extra fields before adding the next
    // part; an append may move the storage.
    RowPart &add(RowPart::Kind kind, const QString &name, const QRectF &rect, const QString &key = {},
                 bool enabled = true)
    {
        RowPart part{kind, name, rect.translated(m_origin).toAlignedRect(), enabled};
        part.key = key;
        m_parts.append(part);
        return m_parts.last();
    }
    RowPart &text(const QString &name, const QRectF &rect, const QString &key = {})
    {
        return add(RowPart::Kind::Text, name, rect, key);
    }
    RowPart &button(const QString &name, const QRectF &rect, const QString &key = {}, bool enabled = true)
    {
        return add(RowPart::Kind::Button, name, rect, key, enabled);
    }
    // Parts already placed in the box's coordinates.
    void append(QList<RowPart> parts)
    {
        for (RowPart &part : parts) {
            // These rectangles are whole pixels already, so the origin is rounded to a whole point
            // before the shift.
            part.rect.translate(m_origin.toPoint());
            m_parts.append(part);
        }
    }
    // Hands the list over by move, so this has to be the last call on a PartList.
    QList<RowPart> take() { return std::move(m_parts); }

private:
    QPointF m_origin;
    QList<RowPart> m_parts;
};

// A kind without its own case reads as "Photo", so a new kind that needs another name has to be
// added here.
QString kindName(ContentKind kind)
{
    switch (kind) {
    case ContentKind::Video:
        return u"Video"_s;
    case ContentKind::Gif:
        return u"GIF"_s;
    default:
        return u"Photo"_s;
    }
}

// Without a BubbleMedia nothing counts as revealed, so a file marked as a spoiler is then covered.
// A message without a file is not covered.
bool spoilerCovered(const Message &message, BubbleMedia *media)
{
    const Media *file = message->media.get();
    return file && file->spoiler && !(media && media->isRevealed(file->id));
}

// A layout with a story id lists no quote parts. The author gets the top 18 pixels of the quote
// box while the quoted text gets the whole box, so the two overlap, and a press on the quote lands
// in the middle of the box.
void addQuote(PartList &parts, const BubbleLayout &layout)
{
    if (!layout.storyId.isEmpty() || !layout.quoteText || layout.quoteRect.isEmpty())
        return;
    if (!layout.quoteAuthor.isEmpty())
        parts.text(layout.quoteAuthor,
                   QRectF(layout.quoteRect.left(), layout.quoteRect.top(), layout.quoteRect.width(), 18),
                   u"reply-quote-author"_s);
    if (!layout.quoteThumb.isEmpty() && layout.quoted)
        parts.text(kindName(MessageContents::contentKindOf(*layout.quoted)), layout.quoteThumb,
                   u"reply-thumb"_s);
    const QString quoted = layout.quoteText->text();
    // The quote takes a press only when the layout holds the quoted message's id; the key is the
    // same either way.
    if (layout.quotedId.isEmpty())
        parts.text(quoted, layout.quoteRect, u"reply-quote"_s);
    else
        parts.button(quoted, layout.quoteRect, u"reply-quote"_s);
}

// Lists the album as a whole first, then each tile with its controls, then the pill for all of
// them. Places count from one, so the second of four photos reads "Photo 2 of 4".
void addAlbum(PartList &parts, const BubbleLayout &layout, BubbleMedia *media,
              const BubbleParts::Actions &actions)
{
    const int count = int(layout.tiles.size());
    parts.text(u"Album, %1 items"_s.arg(count), layout.mediaRect, u"media-album"_s);
    QList<Message> members;
    for (int i = 0; i < count; ++i) {
        const BubbleLayout::AlbumTile &tile = layout.tiles[std::size_t(i)];
        members.append(tile.message);
        const QString place = u"%1 %2 of %3"_s.arg(kindName(tile.content)).arg(i + 1).arg(count);
        const QString key = u"album-tile-"_s + tile.message->id;
        if (spoilerCovered(tile.message, media)) {
            // The cover takes the first press, as it takes the first tap.
            parts.button(place + u", spoiler"_s, tile.rect, key);
        } else {
            RowPart &open = parts.button(place, tile.rect, key);
            // The callback and the message are copied into the press, so it does not depend on the
            // layout or the actions object staying alive. It has to be set before the loop below
            // adds parts, since the reference points into the list.
            if (actions.openTile)
                open.press = [open = actions.openTile, message = tile.message] { open(message); };
            // The tile's own download ring; its play button is the tile's press.
            for (const RowPart &part : ContentPainter::buttons(tile.message, tile.content, tile.rect, media))
                if (part.key.startsWith(u"media-"_s))
                    parts.button(part.name, part.rect, part.key, part.enabled);
        }
        if (!tile.menuButton.isEmpty())
            parts.button(u"Message menu"_s, tile.menuButton, u"album-menu-"_s + tile.message->id);
    }
    // The members hold every tile, covered ones included, so the pill's state speaks for the whole
    // album.
    const AlbumPill pill = AlbumPill::of(members, media);
    if (pill.shown)
        parts.button(pill.running ? u"Stop downloading"_s : u"Download all"_s,
                     pill.box(layout.mediaRect.topLeft()),
                     pill.running ? u"album-cancel-all"_s : u"album-download-all"_s);
}

// The caller must have checked that the message has a file. Name, type, progress and action parts
// share the tile's rectangle, so their keys tell them apart, not their places. Without a
// BubbleMedia the file counts as remote if it has a URL and as unavailable if it has none.
void addDocument(PartList &parts, const Message &message, const QRectF &box, BubbleMedia *media)
{
    const Media &file = *message->media;
    const BubbleMedia::State state =
        media ? media->stateOf(file)
              : BubbleMedia::State{
                    file.url ? BubbleMedia::Transfer::Remote : BubbleMedia::Transfer::Unavailable, {}};
    const QRectF tile = ContentGeometry::documentTile(box);
    const QString name = ContentGeometry::documentName(file);
    const QString extension = MediaTypes::fileExtension(file.fileName, file.mimeType);
    const QString summary = name + u", "_s + FileLooks::fileSizeLabel(file.fileSize, extension);
    const bool local = state.transfer == BubbleMedia::Transfer::Local;
    // Opening overrides being local: the tile is then listed as text, its type symbol is left out
    // and "Opening" is added further down.
    const bool opening = media && media->isOpening(file.id);
    // A file here opens from its tile; one that is not shows its state there.
    if (local && !opening)
        parts.button(summary, tile, u"document-tile"_s);
    else
        parts.text(summary, tile, u"document-tile"_s);
    // What stands on the tile: the file's picture, else its type's symbol.
    const bool pictured = media && media->index() && file.thumbnailUrl && !file.thumbnailUrl->isEmpty() &&
                          media->index()->thumbnailOf(file);
    const std::optional<FileTypeLook> look = FileLooks::fileTypeLook(extension);
    // A preview needs both a thumbnail URL on the file and a picture in the media index. A
    // pictured file gets no type symbol, even when it is local.
    if (pictured)
        parts.text(u"Preview of "_s + name, tile, u"document-thumbnail"_s);
    else if (look && local && !opening) // a state's mark takes the symbol's place
        parts.text(u"File type "_s + FileLooks::glyphLabel(look->glyph), tile, u"document-type-icon"_s);
    // Longer extensions get no part: "pdf" reads "PDF", while "torrent", with seven letters, is
    // left out.
    if (extension.size() >= 1 && extension.size() <= 4)
        parts.text(extension.toUpper(), tile, u"document-extension"_s);
    // The first matching state wins. A local file that is not opening and an unavailable file
    // match none of these, so they add no state part.
    if (state.transfer == BubbleMedia::Transfer::Downloading) {
        parts.text(MediaTypes::downloadProgressLabel(state.progress.received, state.progress.total,
                                                     state.progress.speed),
                   tile, u"document-progress"_s);
        parts.button(u"Cancel download"_s, tile, u"document-cancel"_s);
    } else if (opening) {
        parts.text(u"Opening"_s, tile, u"document-progress"_s);
    } else if (state.transfer == BubbleMedia::Transfer::Failed) {
        parts.button(u"Retry download"_s, tile, u"document-retry"_s);
    } else if (state.transfer == BubbleMedia::Transfer::Remote) {
        parts.button(u"Download"_s, tile, u"document-download"_s);
    }
    // The folder link depends on an exported path in the media index, not on the file being local,
    // and is held back during a download.
    const bool saved = state.transfer != BubbleMedia::Transfer::Downloading && media && media->index() &&
                       media->index()->exportedPath(file.id);
    if (saved)
        parts.button(u"Show in folder"_s, ContentGeometry::folderLink(box, name),
                     u"document-show-in-finder"_s);
    if (local)
        parts.button(u"Open with"_s, ContentGeometry::openWithLink(box, file), u"document-open-with"_s);
}

// Takes a share from 0 to 1 and rounds it to the nearest whole percent: 0.426 gives "43% played".
QString playedShare(double played)
{
    return u"%1% played"_s.arg(qRound(played * 100));
}

// Needs a message with a file. addContent appends the buttons from ContentPainter::buttons before
// this call, so the bar, waveform, time and speed follow them in the list.
void addAudio(PartList &parts, const Message &message, ContentKind kind, const QRectF &box, bool own,
              BubbleMedia *media)
{
    const Media &file = *message->media;
    AudioPlayback *playback = media ? media->playback() : nullptr;
    const ContentGeometry::AudioProgress progress = ContentGeometry::audioProgress(file, media);
    const bool current = progress.current;
    const bool music = kind == ContentKind::Music;
    const QRectF seek = ContentGeometry::seekArea(box, kind);
    // A music track shows its bar only while it plays; a voice note always.
    if (!music || current)
        parts.text(u"Seek bar, "_s + playedShare(progress.played), seek, u"audio-seek-"_s + file.id);
    // Only a voice note is asked for its waveform, and the answer may be missing or empty; the
    // seek bar part then stands without one.
    const std::optional<QList<int>> bars = music || !media ? std::nullopt : media->waveformOf(file);
    if (bars && !bars->isEmpty())
        parts.text(u"Waveform, "_s + playedShare(progress.played), ContentGeometry::waveform(box, kind),
                   u"voice-waveform"_s);
    const QRectF time(seek.left(), seek.bottom(), seek.width(), 18);
    parts.text(ContentGeometry::audioTime(file, music, current, progress.positionMs, progress.durationMs),
               time, u"audio-time-"_s + file.id);
    // The mark is for voice notes from others that are not current in the player. Without a
    // playback object there is no record of listening, so such a note counts as unheard.
    if (!own && !music && !current && !(playback && playback->listened(file.id)))
        parts.text(u"Not listened"_s, time, u"audio-unheard-"_s + file.id);
    if (current)
        parts.button(u"Playback speed"_s, ContentGeometry::speedChip(box, kind));
}

// The picture of a single photo or GIF as it stands: drawn from the file
// here, or the placeholder of one not here with its blurred thumbnail.
void addPicture(PartList &parts, const Media &file, ContentKind kind, const QRectF &box, BubbleMedia *media)
{
    // Without a BubbleMedia the transfer can only be Remote or Unavailable, so the Local branch
    // below may use media without a check.
    const BubbleMedia::Transfer transfer =
        media ? media->stateOf(file).transfer
              : (file.url ? BubbleMedia::Transfer::Remote : BubbleMedia::Transfer::Unavailable);
    const bool gifImage = GifImageLook::isGifImage(file);
    if (transfer == BubbleMedia::Transfer::Local) {
        if (kind == ContentKind::Photo)
            parts.text(media->undecodable(file) ? u"Photo, cannot be shown"_s : u"Photo"_s, box,
                       u"local-photo-"_s + file.id);
        else if (gifImage)
            parts.text(u"Animated picture"_s, box, u"gif-"_s + file.id);
        // The parts below are for files that are not local. A local GIF that is not a GIF image
        // has added nothing by now; its label and badge come from addGifMarks.
        return;
    }
    if (kind == ContentKind::Gif && !gifImage)
        parts.text(file.url ? u"GIF, not downloaded"_s : u"GIF, unavailable"_s, box,
                   u"gif-video-"_s + file.id);
    const bool thumbnail = media && media->index() && media->index()->thumbnailOf(file);
    if (thumbnail)
        parts.text(u"Blurred preview"_s, box, u"photo-blurred-thumbnail"_s);
}

// The figures of a picture's running download, under its ring.
void addDownloadProgress(PartList &parts, const Media &file, const QRectF &box, BubbleMedia *media)
{
    const BubbleMedia::State state = media ? media->stateOf(file) : BubbleMedia::State{};
    if (state.transfer != BubbleMedia::Transfer::Downloading)
        return;
    // The figures span the full width of the box, 8 below the ring and 20 high: a ring that ends
    // at 120 puts them from 128 to 148.
    const QRectF ring = ContentGeometry::ring(box);
    parts.text(MediaTypes::downloadProgressLabel(state.progress.received, state.progress.total,
                                                 state.progress.speed),
               QRectF(box.left(), ring.bottom() + 8, box.width(), 20), u"media-progress-"_s + file.id);
}

// What stands over a GIF: the "GIF" label while it plays (or until it is
// here), the play badge while one here stands still.
void addGifMarks(PartList &parts, const Media *file, const QRectF &box, BubbleMedia *media)
{
    // These starting values stand for a GIF that is not local or has no file: a label and no
    // badge.
    bool label = true;
    bool badge = false;
    if (file && media && media->stateOf(*file).transfer == BubbleMedia::Transfer::Local) {
        if (GifImageLook::isGifImage(*file)) {
            const LimitedGif *gif = media->animations().heldGif(file->id);
            // Without a held GIF, a decoded frame or an animation this is false, and neither mark
            // is listed. An animated picture gets exactly one of the two, by whether it is
            // playing.
            const bool animated = gif && !gif->frame().isNull() && gif->isAnimated();
            label = animated && gif->isPlaying();
            badge = animated && !gif->isPlaying();
        } else {
            // Only the badge is decided here, so a GIF that is not a GIF image keeps its label
            // even while the badge shows. The badge needs all three: it has not failed, it is not
            // playing, and gifWantsPlay says no.
            badge = !media->loops().gifFailed(file->id) && !media->loops().isPlaying(file->id) &&
                    !media->gifWantsPlay(*file);
        }
    }
    if (label)
        parts.text(u"GIF"_s, QRectF(box.topLeft() + QPointF(6, 6), QSizeF(34, 18)), u"gif-label"_s);
    // Pressed at its centre, which is the GIF's: the tap that plays it.
    if (badge)
        parts.button(u"Play GIF"_s, GifImageLook::playBadgeRect(box), u"gif-paused-badge"_s);
}

// The checks run from the outside in: a gate stands for everything behind it, then a file stack or
// an album takes the whole area, and only then is a single file looked at. In the switch, a return
// means that the kind has listed all its parts, while a break goes on to the shared buttons from
// ContentPainter.
void addContent(PartList &parts, const RowFacts &facts, const BubbleLayout &layout, BubbleMedia *media,
                const BubbleParts::Actions &actions)
{
    const Message &message = facts.message;
    const QRectF &box = layout.mediaRect;
    if (layout.covered) {
        parts.button(u"Tap to view"_s, box, u"request-media-gate"_s);
        return;
    }
    // A stack of files reads row by row, each with its own buttons.
    if (layout.fileStack) {
        parts.append(FileStack::parts(layout.tiles, box, media, facts.own));
        return;
    }
    if (!layout.tiles.empty()) {
        addAlbum(parts, layout, media, actions);
        return;
    }
    const Media *file = message->media.get();
    switch (layout.content) {
    case ContentKind::Removed:
        parts.text(u"Media removed by a moderator"_s, box, u"media-removed"_s);
        return;
    case ContentKind::RemovedByOwner: {
        const MessageContents::RemovedByOwnerText removed =
            MessageContents::removedByOwnerText(message, facts.own);
        parts.text(removed.line, box, u"media-removed-by-owner"_s);
        if (removed.offersRequest && file) {
            // The answer from BubbleMedia, when there is one, replaces the flag stored on the
            // file. The button stays listed after a request, with another name and key, and is
            // disabled only while the request is busy.
            const bool requested = media ? media->requestedByMe(*file) : file->requestedByMe;
            parts.button(requested ? u"Requested"_s : u"Request"_s, ContentGeometry::removedRequest(box),
                         requested ? u"removed-requested"_s : u"removed-request"_s,
                         !(media && media->requestBusy(file->id)));
        }
        return;
    }
    case ContentKind::Document:
        if (file)
            addDocument(parts, message, box, media);
        return;
    case ContentKind::Video:
        // The duration stays off the list while the spoiler cover is on, as do the picture and
        // progress parts of the photo and GIF cases below.
        if (file && file->durationSeconds && !spoilerCovered(message, media))
            parts.text(MediaTypes::formatDuration(*file->durationSeconds),
                       QRectF(box.topLeft() + QPointF(6, 6), QSizeF(56, 20)),
                       u"video-duration-"_s + file->id);
        break;
    case ContentKind::Photo:
        if (file && !spoilerCovered(message, media)) {
            addPicture(parts, *file, layout.content, box, media);
            addDownloadProgress(parts, *file, box, media);
        }
        break;
    case ContentKind::Gif:
        if (file && !spoilerCovered(message, media)) {
            addPicture(parts, *file, layout.content, box, media);
            // A GIF image downloads as a picture does.
            if (GifImageLook::isGifImage(*file))
                addDownloadProgress(parts, *file, box, media);
        }
        // This also runs for a message without a file, for which addGifMarks lists just the label.
        if (!spoilerCovered(message, media))
            addGifMarks(parts, file, box, media);
        break;
    case ContentKind::RoundVideo:
        if (file) {
            // The circle can be pressed when the video is local or has a URL; otherwise the button
            // is listed but disabled.
            const bool here = media && media->stateOf(*file).transfer == BubbleMedia::Transfer::Local;
            // The whole circle is the one button; its press is the click that plays or pauses.
            parts.button(MessageContents::roundVideoLabel(media && media->loops().isPlaying(file->id)), box,
                         u"round-video"_s, file->url.has_value() || here);
        }
        break;
    default:
        break;
    }
    parts.append(ContentPainter::buttons(message, layout.content, box, media));
    // addAudio reads the file without a check, so the test for one has to stay here.
    if (file && (layout.content == ContentKind::Voice || layout.content == ContentKind::Music))
        addAudio(parts, message, layout.content, box, facts.own, media);
}

void addCode(PartList &parts, const BubbleLayout &layout)
{
    for (const TextPiece &piece : layout.pieces) {
        if (!piece.code)
            continue;
        parts.text(BubbleParts::codeOf(layout, piece), piece.box, u"pre-block"_s);
        // The language strip runs from the block's left edge to the copy button and takes the
        // button's height, so the two do not overlap: a block at 10 with its button at 210 gives a
        // strip 200 wide.
        parts.text(piece.language,
                   QRectF(piece.box.left(), piece.box.top(), piece.copyBox.left() - piece.box.left(),
                          piece.copyBox.height()),
                   u"pre-language"_s);
        parts.button(BubbleParts::copyCodeLabel(), piece.copyBox, u"pre-copy"_s);
    }
}

// Where a run of the text starts: its stretch on its first line.
QRectF firstLineOf(const BubbleLayout &layout, const LinkifiedText::Segment &segment)
{
    // Looks for the piece that holds the run's first character, passing over code and pieces that
    // end before it or begin after it. If none holds it, the result is an empty rectangle.
    for (const TextPiece &piece : layout.pieces) {
        const int from = segment.start - piece.textStart;
        if (piece.code || from < 0 || from >= piece.layout->text().size())
            continue;
        const QTextLine line = piece.layout->lineForTextPosition(from);
        // A run that wraps is cut at the end of its first line: for a run from 30 to 60 on a line
        // that ends at 50, the box covers 30 to 50. Its centre then lies on the run itself.
        const int to = std::min(from + segment.length, line.textStart() + line.textLength());
        const qreal left = line.cursorToX(from);
        return QRectF(left, line.y(), line.cursorToX(to) - left, line.height()).translated(piece.origin);
    }
    return {};
}

// Text still covered by a spoiler is a button that uncovers it, as a tap on
// it does: one for each stretch that the same spoilers cover. Under a search
// the text is drawn plain and nothing is covered.
void addHiddenText(PartList &parts, const BubbleLayout &layout, const BubbleContext &context)
{
    if (!context.searchQuery.trimmed().isEmpty())
        return;
    // Neighbouring segments under the same covered spoilers share one button. A spoiler from 5 to
    // 20 with bold from 10 to 12 makes three segments, each hidden by the spoiler at 5, and only
    // the first gets a button. A segment that is not hidden empties this list, so the next stretch
    // gets its own.
    QList<int> previous;
    for (const LinkifiedText::Block &block : layout.text.blocks()) {
        for (const LinkifiedText::Segment &segment : block.segments) {
            const QList<int> hidden = segment.hiddenBy(layout.revealed);
            const QRectF where =
                hidden.isEmpty() || hidden == previous ? QRectF() : firstLineOf(layout, segment);
            previous = hidden;
            // firstLineOf returns an empty rectangle for a run it cannot place, and such a run
            // gets no button.
            if (where.width() > 0)
                parts.button(u"Show hidden text"_s, where, u"text-spoiler"_s);
        }
    }
}

void addLinkCard(PartList &parts, const BubbleLayout &layout)
{
    if (!layout.link)
        return;
    const BubbleLayout::LinkCard &card = *layout.link;
    // The name falls back from title to site to URL. Line breaks in the title become spaces so
    // that the name stays on one line; the copy keeps the layout's own title as it is.
    const QString name = !card.title.isEmpty()  ? QString(card.title).replace(u'\n', u' ')
                         : !card.site.isEmpty() ? card.site
                                                : card.url;
    if (card.video) {
        parts.button(name, card.rect, u"youtube-preview"_s);
        // The play box is 64 by 44 around the picture's centre: a centre at (100, 60) gives 68 to
        // 132 across and 38 to 82 down.
        if (!card.picture.isEmpty())
            parts.button(u"Play video"_s, QRectF(card.picture.center() - QPointF(32, 22), QSizeF(64, 44)),
                         u"youtube-play"_s);
        return;
    }
    parts.button(name, card.rect, u"link-preview"_s);
    if (card.picture.isEmpty())
        return;
    // A thumbnail stands beside the text, a large picture under it.
    const bool beside =
        card.picture.top() <= card.rect.top() + 1 && card.picture.width() < card.rect.width() / 2;
    // Both tests must hold for a thumbnail. In a card 300 wide, a picture 80 wide at the card's
    // top is one, while a picture 300 wide counts as large wherever it stands.
    parts.text(u"Link picture"_s, card.picture, beside ? u"link-preview-thumb"_s : u"link-preview-image"_s);
}

void addChips(PartList &parts, const BubbleLayout &layout)
{
    for (const ChipBox &chip : layout.chips) {
        QStringList names;
        for (const AvatarSpec &face : chip.faces)
            names.append(face.name);
        // A chip without a label is named by the people on its faces, so that it says more than
        // its emoji.
        const QString count = chip.label.isEmpty() ? names.join(u", "_s) : chip.label;
        RowPart &part = parts.button(chip.emoji + u' ' + count, chip.rect, u"reaction-chip-"_s + chip.emoji);
        // Both fields must be set before the faces are added below, because the reference points
        // into the growing list.
        part.checkable = true;
        part.checked = chip.mine;
        // The faces as painted: 18 square, 20 apart after the emoji.
        qreal x = chip.rect.left() + 8 + 18 + 4;
        // With the chip's left edge at 100, the first face starts at 130 and the second at 150.
        // These numbers have to follow the painter's, or the parts drift off the faces.
        for (const AvatarSpec &face : chip.faces) {
            parts.text(face.name, QRectF(x, chip.rect.top() + 3, 18, 18), u"reaction-face-"_s + face.id);
            x += 20;
        }
    }
}

void addStar(PartList &parts, const BubbleLayout &layout)
{
    if (!layout.starred || layout.metaRect.isEmpty())
        return;
    // On a dark backing the meta box includes a margin of 6 at the sides and 2 above and below,
    // which comes off first. The star is then a 12 pixel square at the left, centred in height: a
    // box from 40 to 60 puts it at 44 to 56.
    const QRectF meta = layout.metaOnDark ? layout.metaRect.adjusted(6, 2, -6, -2) : layout.metaRect;
    parts.text(u"Starred"_s, QRectF(meta.left(), meta.center().y() - 6, 12, 12), u"bubble-starred"_s);
}

void addHeaders(PartList &parts, const RowFacts &facts, const BubbleLayout &layout,
                const BubbleContext &context)
{
    if (layout.forwarded.isEmpty())
        return;
    if (BubbleMetrics::forwardTappable(facts.message, context))
        parts.button(layout.forwarded, layout.forwardedRect, u"forwarded-from"_s);
    else
        parts.text(layout.forwarded, layout.forwardedRect, u"forwarded-from"_s);
}

// An own text the server does not hold yet, keyed by its client id. A
// failed one is pressed like the bubble is clicked: it offers retry and
// delete; one on its way takes no press.
void addPendingText(PartList &row, const RowGeometry &g, const RowFacts &facts)
{
    const QString key = u"pending-"_s + facts.message->id;
    const QString body = facts.message->body.value_or(QString());
    // The bubble rectangle is already in row coordinates, so these parts belong in ofMessage's row
    // list, not in the one shifted by the bubble's corner. A message without a body still gets a
    // part, named only by its state.
    if (facts.failed())
        row.button(body + u", not sent"_s, g.bubble, key);
    else
        row.text(body + u", sending"_s, g.bubble, key);
}

} // namespace

namespace BubbleParts {

// The characters are cut from the message text, and the piece's layout gives only their number, so
// the drawn text must match its source in length. A piece that starts at 12 and draws 30
// characters returns characters 12 to 41.
QString codeOf(const BubbleLayout &layout, const TextPiece &piece)
{
    return layout.text.text().mid(piece.textStart, piece.layout->text().size());
}

QString copyCodeLabel()
{
    return u"Copy code"_s;
}

QList<RowPart> aboveMessage(const RowGeometry &g)
{
    PartList parts({0, 0});
    if (!g.divider.isEmpty())
        parts.text(u"Unread messages"_s, g.divider, u"unread-divider"_s);
    return parts.take();
}

QList<RowPart> ofMessage(const RowGeometry &g, const RowFacts &facts, const BubbleContext &context,
                         BubbleMedia *media, const Actions &actions)
{
    const BubbleLayout &layout = *g.layout;
    // Two lists are kept because the failure mark, the avatar and the pending text come in row
    // coordinates, while the rest is relative to the bubble. The row's parts are taken first, so
    // they stand before the bubble's content.
    PartList row({0, 0});
    if (!g.failedMark.isEmpty())
        row.button(u"Not sent. Tap for options."_s, g.failedMark, u"pending-failed"_s);
    if (facts.pending())
        addPendingText(row, g, facts);
    if (!g.avatar.isEmpty()) {
        const Message &m = facts.message;
        const QString name = facts.senderName.isEmpty() ? u"?"_s : facts.senderName;
        // An avatar takes a press only when it belongs to someone else who is not anonymous and
        // whose id is known.
        if (facts.own || m->anonymous || m->senderId.isEmpty())
            row.text(name, g.avatar, u"sender-avatar"_s);
        else
            row.button(name, g.avatar, u"sender-avatar"_s);
    }
    QList<RowPart> all = row.take();
    PartList parts(g.bubble.topLeft());
    switch (layout.kind) {
    // Big emoji list no header, quote or content parts; the star and the chips are still added
    // after the switch, as for the other kinds.
    case RowKind::BigEmoji: {
        QStringList emoji;
        for (const BubbleLayout::EmojiBox &box : layout.emoji)
            emoji.append(box.emoji);
        parts.text(emoji.join(u' '), QRectF(QPointF(0, 0), layout.size), u"big-emoji"_s);
        break;
    }
    case RowKind::Sticker:
        addHeaders(parts, facts, layout, context);
        addQuote(parts, layout);
        parts.button(layout.mediaLabel.isEmpty() ? u"Sticker"_s : layout.mediaLabel, layout.mediaRect,
                     u"sticker-message"_s);
        break;
    default:
        addHeaders(parts, facts, layout, context);
        addQuote(parts, layout);
        addContent(parts, facts, layout, media, actions);
        addHiddenText(parts, layout, context);
        addCode(parts, layout);
        addLinkCard(parts, layout);
        break;
    }
    addStar(parts, layout);
    addChips(parts, layout);
    all.append(parts.take());
    return all;
}

// Needs a row with an outgoing bubble that holds at least one item, since both are read without a
// check. The summary of the whole bubble comes first, and the controls that lie on it follow.
QList<RowPart> ofOutgoing(const RowGeometry &g)
{
    const OutgoingMediaBubble &bubble = *g.outgoing;
    PartList parts(g.bubble.topLeft());
    parts.text(bubble.accessibleText(), QRectF(QPointF(0, 0), bubble.size()), bubble.key());
    // The key names the ring's action and not its item, so several rings of one bubble can carry
    // the same key.
    for (const OutgoingMediaBubble::Ring &ring : bubble.rings())
        parts.button(ring.failed ? u"Try sending again"_s : u"Cancel sending"_s, ring.rect,
                     ring.failed ? u"outgoing-retry"_s : u"outgoing-cancel"_s);
    const OutgoingMedia &first = bubble.items().first();
    // Only a bubble with a single GIF gets this part; in an album the first item's GIF is passed
    // over.
    if (!bubble.isAlbum() && first.gif)
        parts.text(u"GIF"_s, bubble.preview(), u"outgoing-gif-"_s + first.gif->id);
    if (const std::optional<QRectF> label = bubble.gifLabel())
        parts.text(u"GIF"_s, *label, u"gif-label"_s);
    if (bubble.status() == OutgoingMediaBubble::Status::Waiting)
        parts.text(bubble.statusText(), bubble.statusRect(), u"outgoing-waiting"_s);
    for (const OutgoingMediaBubble::Button &button : bubble.buttons())
        parts.button(button.label, button.rect, button.key);
    return parts.take();
}

} // namespace BubbleParts
