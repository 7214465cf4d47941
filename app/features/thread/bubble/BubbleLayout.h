#pragma once

#include "features/thread/bubble/BubbleShape.h"
#include "features/thread/bubble/LinkifiedText.h"
#include "features/thread/bubble/contents/ContentKind.h"
#include "models/AvatarSpec.h"
#include "models/TimelineRoles.h"
#include "records/Receipt.h"
#include "services/stories/StoryQuotes.h"
#include "widgets/text/WrappedEmoji.h"

#include <QtCore/QDate>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QTextLayout>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BubbleMedia;
class OutgoingMediaBubble;
class QPainter;

// What the screen knows about the open chat that changes how rows look.
struct BubbleContext {
    std::optional<QString> myUserId;
    bool showSenderNames = true; // false in direct chats
    bool showAvatars = false;    // group chats: the avatar column beside others' bubbles
    qreal cornerRadius = 18;     // the device setting, 0 to 20
    QString searchQuery;         // in-chat search: matches marked, links plain
    bool showComments = false;   // channels: the views and comments line of posts
    bool selectable = true;      // false while the chat's content is protected
    bool request = false;        // a message request: others' media stay covered until tapped
    // Messages are being selected: message rows start with their check mark
    // and the rest of the row narrows by its column.
    bool selecting = false;
    // A channel's direct messages: the subscriber's own rows carry no name.
    std::optional<QString> unnamedSenderId;
    // The avatar beside anonymous posts: the chat's (or the channel's).
    std::optional<AvatarSpec> anonymousAvatar;

    bool operator==(const BubbleContext &) const = default;
};

// Look-ups into the store that a row needs beyond its roles. Each has a
// plain default, so a delegate works without a store (tests, previews).
struct BubbleLooks {
    std::function<Receipt(const Message &)> receipt;
    std::function<QString(const Message &)> forwardedLabel;
    std::function<QString(const Message &)> serviceLine;
    // The name colour key of a message's sender, for names and quote bars.
    std::function<std::optional<QString>(const Message &)> nameColorKey;
    // A user's shown name (reaction faces, quote authors); empty when unknown.
    std::function<QString(const QString &userId)> userName;
    // Who wrote a quoted message as the quote names them; without it the
    // quote names known users only.
    std::function<QString(const Message &)> authorName;
    // A user's avatar as everywhere else: photo, name and name colour (the
    // sender's avatar, reaction faces); none when the user is not known.
    std::function<std::optional<AvatarSpec>(const QString &userId)> userAvatar;
    std::function<QString(const QDate &day)> dayLabel;
    // The decoded thumbnail of a message's media at a pixel size, or a null
    // image while it loads (the provider repaints the view when it arrives).
    // Drawn by the painter in the box, an animated one may play there.
    std::function<QImage(const Message &, int pixelSize, const QPainter *, const QRectF &box)> thumbnail;
    // Groups: the member badge of a sender ("admin", a custom title), or empty.
    std::function<QString(const QString &userId)> memberBadge;
    // The story a reply answers, as far as it is known (none: not shown).
    std::function<StoryQuotes::Quote(const QString &storyId)> storyQuote;
    // The media store behind the contents (download states, pictures,
    // playback); none draws every file as not downloaded.
    QPointer<BubbleMedia> media;
};

// Everything one row is drawn from: its roles and its neighbours.
struct RowFacts {
    Message message;
    // The message shows its translation: its own link card is dropped.
    bool translated = false;
    int width = 0;
    bool own = false;
    bool firstInRun = true;
    bool lastInRun = true;
    // An album is drawn whole by its first row, photos and videos as a
    // mosaic and documents as a stack: there `album` holds its members (two
    // to ten); the later members' rows are folded away. Its run edges are
    // those of its first and last members.
    QList<Message> album;
    bool albumFolded = false;
    bool dayStart = false;
    bool unreadDivider = false;
    bool highlight = false;
    // The row's background in the accent colour at this opacity (0..1).
    double tint = 0;
    // The first row while older messages can be loaded: the "Load older
    // messages" button stands above it.
    bool loadOlder = false;
    // In a message request, others' media not uncovered yet: a "Tap to
    // view" cover of a fixed size stands in its place.
    bool covered = false;
    // While selecting: the message is among the selected ones.
    bool selected = false;
    TimelineRoles::SendState sendState = TimelineRoles::SendState::Stored;
    QString sendError;
    QString senderName;
    std::optional<Message> quoted;
    // A pending media row: its item, or an album's items in order (drawn by
    // the first row of the run, the later rows folded away).
    QList<OutgoingMedia> outgoing;

    bool pending() const { return sendState != TimelineRoles::SendState::Stored; }
    bool failed() const { return sendState == TimelineRoles::SendState::Failed; }
};

// A laid-out piece of text inside a row.
struct TextPiece {
    std::unique_ptr<QTextLayout> layout;
    QPointF origin;    // top left inside the bubble
    int textStart = 0; // offset of the piece in the linkified text
    bool code = false;
    QRectF box;       // code blocks: the block's frame
    QString language; // code blocks
    QRectF copyBox;   // code blocks: the copy button
    bool selectable = true;
    // The colour emoji the layout holds stand-ins for (painted over it), and
    // the width it wraps at, to lay it out plainly for painting a selection.
    QList<WrappedEmoji::Stand> emoji;
    qreal wrapWidth = 0;
};

// The piece laid out again without stand-ins, as a selection is painted on.
std::unique_ptr<QTextLayout> plainTextLayout(const TextPiece &piece);

struct ChipBox {
    QRectF rect;
    QString emoji;
    QString label;           // the count, or empty when faces are shown
    QList<AvatarSpec> faces; // the reactors' avatars, when few enough to show
    bool mine = false;
    QString messageId;
    int burst = 0; // reactions that just arrived: above 0 the emoji plays a round
};

enum class RowKind { Bubble, Service, Placeholder, BigEmoji, Sticker };
enum class MetaMark { None, Tick, Clock };

// The measured row contents at one width; positions are relative to the
// bubble's top left (or the centred pill of a service line).
struct BubbleLayout {
    RowKind kind = RowKind::Bubble;
    bool own = false;
    QSizeF size;
    BubbleCorners corners;

    QString sender;
    QString badge;
    QColor senderColor;
    QRectF senderRect;

    QString forwarded;
    QRectF forwardedRect;

    QRectF quoteRect;
    QString quoteAuthor;
    QColor quoteColor;
    std::unique_ptr<QTextLayout> quoteText;
    QList<WrappedEmoji::Stand> quoteEmoji;
    QString quotedId;
    QRectF quoteThumb; // a replied-to photo or video
    std::optional<Message> quoted;
    // A reply to a story: its id and what was known of it when laid out.
    QString storyId;
    StoryQuotes::Quote storyQuote;

    QRectF mediaRect; // stickers: the picture's box
    // The message menu's button over a photo or video alone in its bubble:
    // the 32-pixel square that takes taps (a 24-pixel circle inside).
    QRectF menuButton;
    // A music row's button is drawn in the text colour, without the dark disc.
    bool menuOnMedia = true;
    bool covered = false; // mediaRect holds the "Tap to view" cover
    // Stickers: the card above the picture holding the sender, the
    // forwarded header and the reply quote (empty when none is shown).
    QRectF card;
    ContentKind content = ContentKind::None; // what paints the media box
    struct AlbumTile {
        QRectF rect; // inside the bubble
        Message message;
        ContentKind content = ContentKind::None;
        // Opens this tile's message menu; empty on tiles that show none.
        QRectF menuButton;
    };
    std::vector<AlbumTile> tiles; // an album's mosaic, inside mediaRect
    bool fileStack = false;       // the tiles are the rows of a run of documents
    QString mediaLabel;
    QString mediaIcon;

    LinkifiedText text; // the body or caption that the text pieces show
    QSet<int> revealed; // the offsets of the spoilers in it that were uncovered
    std::vector<TextPiece> pieces;

    std::vector<ChipBox> chips;

    // A row of big emoji: each one's square box.
    struct EmojiBox {
        QRectF rect;
        QString emoji;
    };
    std::vector<EmojiBox> emoji;

    QRectF metaRect;
    QString time;
    bool starred = false;
    MetaMark mark = MetaMark::None;
    Receipt receipt = Receipt::Sent;
    bool metaOnDark = false;

    QString placeholder;

    // The preview card of the first link, under the text.
    struct LinkCard {
        QRectF rect; // the whole card, bar included
        QString url;
        QString site;
        QString title;       // wrapped to at most 2 lines
        QString description; // wrapped to at most 3 lines
        QString imageUrl;
        QRectF picture; // large under the text, or the thumbnail beside it
        bool video = false;
        // A large picture of unknown size that has no box until it loads.
        bool pictureWaits = false;
        // The pixel width the picture is fetched and decoded at for a box.
        static int pixelWidth(qreal boxWidth) { return int(boxWidth * 2); }
    };
    std::optional<LinkCard> link;

    QRectF commentsRect; // channel posts: views and comments
    QString views;
    QString comments;
};

// The row as placed at a width: the lines above the message and the bubble.
struct RowGeometry {
    int height = 0;
    QRectF loadOlder; // the "Load older messages" button, empty unless shown
    QRectF dayLine;
    QString dayText;
    QRectF divider;
    QRectF bubble;     // in row coordinates
    QRectF failedMark; // empty unless the send failed
    QRectF avatar;     // empty unless the avatar is drawn
    // While selecting: the message's check mark at the row's start (empty
    // on rows that cannot be selected: service lines, placeholders, sends).
    QRectF selectionMark;
    std::shared_ptr<const BubbleLayout> layout;
    // A pending media row: what `bubble` holds in place of a message bubble.
    std::shared_ptr<const OutgoingMediaBubble> outgoing;
};

namespace BubbleMetrics {
constexpr qreal kTextSize = 15;
constexpr qreal kPadX = 8;
constexpr qreal kPadY = 6;
constexpr qreal kAvatarColumn = 38; // 34 and 4 of gap
constexpr qreal kFailedColumn = 26; // 22 and 4 of gap
constexpr qreal kMarkSize = 20;
constexpr qreal kMarkColumn = 28; // the selection mark and 8 of gap
constexpr qreal kCodeHeader = 28; // a code block's header row and its square copy button
qreal sidePadding(int width);
// The outlined button above the first row while older messages can load.
QString loadOlderLabel();
QRectF loadOlderButton(int width);
bool isWide(int width);
qreal maxBubbleWidth(int width);
// What the avatar and selection mark columns leave of the row (at least 120).
qreal rowRoom(int width, const BubbleContext &context, bool own);
// The widest a message bubble may be in its row: the width's maximum, kept
// inside the row's room.
qreal bubbleRoom(int width, const BubbleContext &context, bool own);
// Whether a row carries the selection mark while selecting: stored messages
// drawn as bubbles, big emoji or stickers.
bool takesSelectionMark(const RowFacts &facts);
// Whether the forwarded header leads to its origin: it names a user or a
// chat, and no messages are being selected.
bool forwardTappable(const Message &message, const BubbleContext &context);
// A link card's title: the message's own size, semi-bold.
QFont linkTitleFont();
} // namespace BubbleMetrics

// Whether a message shows as a centred service line: a deleted or moderated
// service message shows its placeholder bubble instead, like any other.
bool isServiceLine(const Message &message);

// Lays out one row's contents; the only place that measures text.
std::shared_ptr<BubbleLayout> buildBubbleLayout(const RowFacts &facts, const BubbleContext &context,
                                                const BubbleLooks &looks, const QSet<int> &revealed);

// The body or caption the row shows: an album's text sits on whichever
// member carries it, not always on the first.
QString shownTextOf(const RowFacts &facts);

// The clock time of a message, its edit label, or empty when it does not parse.
QString bubbleTimeText(const Message &message);
