/*
 * Works out where everything in a thread row stands before it is painted. buildBubbleLayout runs a
 * Builder once; build sends service lines, placeholders, big emoji and stickers down paths of
 * their own and stacks other bubbles from top to bottom: headers, quote, body, footer, comments.
 * The steps share m_y, the bottom reached so far, m_contentWidth, the widest element, and m_padX,
 * the left edge, and write into one BubbleLayout. The meta row and chips are measured before the
 * footer places them, and alignment to the right waits until the final width is known.
 */
#include "features/thread/bubble/BubbleLayout.h"

#include "core/text/Emoji.h"
#include "core/text/TimeTexts.h"
#include "core/text/YouTubeVideo.h"
#include "features/stories/StoryQuotePaint.h"
#include "features/thread/bubble/QuotePreview.h"
#include "features/thread/bubble/contents/ContentPainter.h"
#include "features/thread/bubble/contents/FileStack.h"
#include "features/thread/bubble/contents/MediaSizes.h"
#include "records/IsoTime.h"
#include "records/MessageTexts.h"
#include "services/media/BubbleAnimations.h"
#include "services/media/BubbleMedia.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QUrl>
#include <QtGui/QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The text under the media: an album shows the first caption among its members.
const Message *firstCaptioned(const QList<Message> &items)
{
    for (const Message &item : items) {
        // A body without media does not count as a caption. The answer points into the list passed
        // in, so it is good only while that list lives unchanged.
        if (item->media && !item->body.value_or(QString()).isEmpty())
            return &item;
    }
    return nullptr;
}

// A replied-to photo or video shows its picture beside the quote when it
// has one to show: its thumbnail, or a photo's own file; else no square.
bool hasReplyThumb(const Message &quoted)
{
    const Media *media = quoted->media.get();
    if (!media || (quoted->type != "image"_L1 && quoted->type != "video"_L1))
        return false;
    const auto present = [](const std::optional<QString> &url) { return url && !url->isEmpty(); };
    // A video's own file is no picture, so a video without a thumbnail gets no square; a photo can
    // fall back to its url.
    return present(media->thumbnailUrl) || (quoted->type == "image"_L1 && present(media->url));
}

} // namespace

namespace BubbleMetrics {

QFont linkTitleFont()
{
    return AppTheme::font(int(kTextSize), QFont::DemiBold);
}

bool isWide(int width)
{
    return width >= 700;
}

qreal sidePadding(int width)
{
    return isWide(width) ? 64 : 16;
}

QString loadOlderLabel()
{
    return QStringLiteral("Load older messages");
}

QRectF loadOlderButton(int width)
{
    const qreal textWidth =
        QFontMetricsF(AppTheme::font(14, QFont::DemiBold)).horizontalAdvance(loadOlderLabel());
    // The label gets 20 on each side, but the button stays between the side paddings. The inner
    // max matters for tiny widths: at 30 the paddings take 32, and the width becomes 0 instead of
    // -2.
    const qreal buttonWidth = std::min(textWidth + 40, std::max<qreal>(0, width - 2 * sidePadding(width)));
    return {(width - buttonWidth) / 2, 16, buttonWidth, 36};
}

qreal maxBubbleWidth(int width)
{
    // A narrow row gives three quarters of its width up to 480: 600 gives 450, and 640 to 699 give
    // 480. From 700 on the cap is 560.
    return isWide(width) ? 560 : std::clamp(0.75 * width, 0.0, 480.0);
}

qreal rowRoom(int width, const BubbleContext &context, bool own)
{
    // Own messages have no avatar beside them, so that column is taken off for others' messages
    // alone; the selection marks take theirs from both sides.
    const qreal columns =
        (context.showAvatars && !own ? kAvatarColumn : 0) + (context.selecting ? kMarkColumn : 0);
    // The floor of 120 keeps later subtractions of padding from reaching zero or less, even when
    // the row itself is narrower than that.
    return std::max<qreal>(width - 2 * sidePadding(width) - columns, 120);
}

qreal bubbleRoom(int width, const BubbleContext &context, bool own)
{
    // The smaller limit wins: a row 400 wide without columns has 368 of room but a cap of 300, so
    // bubbles end at 300.
    return std::min(maxBubbleWidth(width), rowRoom(width, context, own));
}

bool takesSelectionMark(const RowFacts &facts)
{
    // Pending sends are not selectable yet; service lines and the
    // placeholders of deleted or moderated messages never are.
    const Message &m = facts.message;
    return !m.isService() && !m.extra().deletedAt && !m.extra().moderation && !facts.pending() &&
           facts.outgoing.isEmpty() && !facts.albumFolded;
}

bool forwardTappable(const Message &message, const BubbleContext &context)
{
    // A forward known by its message id alone still gets a header from buildHeaders, but in normal
    // weight, since there is no user or chat to open.
    return !context.selecting && (message.extra().forwardedFromUserId || message.extra().forwardedFromChatId);
}

} // namespace BubbleMetrics

namespace BubbleBuild {

using namespace BubbleMetrics;

// The colours of one side, chosen once by the constructor so that the build steps need not ask
// again whose message it is.
struct Side {
    QColor fill;
    QColor text;
    QColor meta;
    QColor accent;
};

Side sideOf(bool own)
{
    const AppColors &c = colors();
    if (own)
        return {c.bubbleOut, c.bubbleOutText, c.bubbleOutMeta, c.bubbleOutAccent};
    return {c.bubbleIn, c.text, c.textMuted, c.bubbleInAccent};
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

QFont monospace(int pixelSize)
{
    QFont font = AppTheme::font(pixelSize);
    font.setFamilies({u"monospace"_s, u"Consolas"_s, u"Menlo"_s, u"Courier New"_s});
    // The hint lets Qt pick another fixed-pitch face when none of the listed families is
    // installed.
    font.setStyleHint(QFont::Monospace);
    return font;
}

struct Measured {
    // Width of the widest line as the text fills it, not the width it was wrapped at; bubbles
    // shrink to this.
    qreal natural = 0;
    qreal lastLine = 0;
    qreal height = 0;
};

// Lays the text out in lines of at most `width`; glyphs stay cached for
// painting. With `emoji`, its colour emoji are measured once, not on each
// layout (the painter draws them over it).
std::unique_ptr<QTextLayout> layText(const QString &text, const QFont &font,
                                     const QList<QTextLayout::FormatRange> &formats, qreal width,
                                     Measured &measured, int maxLines = 0,
                                     Qt::Alignment align = Qt::AlignLeft,
                                     QList<WrappedEmoji::Stand> *emoji = nullptr)
{
    // QTextLayout breaks lines only at the line separator; the swap keeps offsets.
    QString shown = text;
    shown.replace(u'\n', QChar::LineSeparator);
    auto layout = std::make_unique<QTextLayout>(shown, font);
    QTextOption option(align);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setFormats(emoji ? formats + WrappedEmoji::standIns(shown, font, formats, *emoji) : formats);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    qreal y = 0;
    int lines = 0;
    measured = {};
    while (true) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        // Callers subtract paddings from the width, so it may arrive at zero or below; a line gets
        // at least 1.
        line.setLineWidth(std::max<qreal>(width, 1));
        line.setPosition({0, y});
        y += line.height();
        measured.natural = std::max(measured.natural, line.naturalTextWidth());
        measured.lastLine = line.naturalTextWidth();
        // Zero means no limit. With a limit, the text beyond it simply gets no line, and
        // buildQuote detects the overrun by comparing the last line's end with the text's length.
        if (maxLines > 0 && ++lines >= maxLines)
            break;
    }
    layout->endLayout();
    measured.height = y;
    return layout;
}

QString elided(const QString &text, const QFont &font, qreal width)
{
    return QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
}

// The marks of in-chat search matches; no marks when lower-casing changes the
// length (the offsets would not line up).
QList<QTextLayout::FormatRange> searchMarks(const QString &text, const QString &query, const QColor &mark)
{
    QList<QTextLayout::FormatRange> marks;
    const QString needle = query.trimmed().toLower();
    const QString haystack = text.toLower();
    // A blank query would match everywhere without moving forward, so it ends here.
    if (needle.isEmpty() || haystack.size() != text.size())
        return marks;
    qsizetype at = 0;
    while ((at = haystack.indexOf(needle, at)) >= 0) {
        QTextLayout::FormatRange range;
        range.start = int(at);
        range.length = int(needle.size());
        range.format.setBackground(mark);
        marks.append(range);
        // The search goes on behind the match, so marks do not overlap: "aa" in "aaaa" is marked
        // at 0 and at 2, not at 1.
        at += needle.size();
    }
    return marks;
}

QList<QTextLayout::FormatRange> entityFormats(const LinkifiedText::Block &block, int from, int to,
                                              const Side &side, bool own, const QSet<int> &revealed)
{
    QList<QTextLayout::FormatRange> formats;
    for (const LinkifiedText::Segment &segment : block.segments) {
        // Segments count from the start of the whole text, the layout from the start of its piece.
        // The segment is clipped to the piece and then shifted: with from at 11, a segment at 10
        // of length 5 becomes 0 of length 4.
        const int start = std::max(segment.start, from);
        const int end = std::min(segment.start + segment.length, to);
        if (end <= start)
            continue;
        QTextCharFormat format;
        bool styled = false;
        if (segment.link >= 0) {
            format.setForeground(side.accent);
            // On the own side a link is underlined as well as coloured; on the other side the
            // accent colour alone marks it.
            format.setFontUnderline(own);
            styled = true;
        }
        if (segment.bold) {
            format.setFontWeight(QFont::Bold);
            styled = true;
        }
        if (segment.italic) {
            format.setFontItalic(true);
            styled = true;
        }
        if (segment.code) {
            format.setFontFamilies(QStringList{u"monospace"_s, u"Consolas"_s, u"Menlo"_s, u"Courier New"_s});
            format.setBackground(withAlpha(side.text, 0.12));
            styled = true;
        }
        // Hidden text must be handled last, because it overrides the link's colour and underline
        // and the code's background. Weight, slant and font family stay as set above, so the
        // covered text takes the same room as the revealed one.
        if (!segment.hiddenBy(revealed).isEmpty()) {
            format.setForeground(Qt::transparent);
            format.setBackground(withAlpha(side.text, 0.35));
            format.setFontUnderline(false);
            styled = true;
        }
        // A segment without any styling adds no format; it is drawn with the painter's default pen
        // and the layout's font.
        if (!styled)
            continue;
        formats.append({start - from, end - start, format});
    }
    return formats;
}

// A call message without its record reads as an audio call of no outcome.
MessageCall callOf(const Message &message)
{
    return message.extra().call.value_or(MessageCall{{}, u"audio"_s, {}, std::nullopt});
}

// The call entry: its icon, 8, and its title, inside 6 of padding.
QSizeF callEntrySize(const Message &message, bool own)
{
    const qreal title = QFontMetricsF(AppTheme::font(int(kTextSize), QFont::DemiBold))
                            .horizontalAdvance(callOf(message).title(own));
    // A title 80.3 wide gives 122.3, rounded up to 123, so that the title is not cut by a fraction
    // of a pixel.
    return {std::ceil(6 + 22 + 8 + title + 6), 36};
}

// Good for one build: the running position and width are not reset between calls. It keeps
// references to its four arguments, which must outlive it; buildBubbleLayout creates and runs it
// in a single expression. The finished layout is shared out and does not need the builder any
// more.
class Builder {
public:
    Builder(const RowFacts &facts, const BubbleContext &context, const BubbleLooks &looks,
            const QSet<int> &revealed)
        : m_facts(facts), m_context(context), m_looks(looks), m_revealed(revealed),
          m_side(sideOf(facts.own)), m_alone{facts.message}
    {
        m_out = std::make_shared<BubbleLayout>();
        m_out->own = m_facts.own;
    }

    std::shared_ptr<BubbleLayout> build();

private:
    void buildService();
    void buildPlaceholder();
    // This and buildSticker answer false before they touch the layout or the running position, so
    // build can try one after the other and still go on to an ordinary bubble.
    bool buildBigEmoji();
    bool buildSticker();
    void buildHeaders(qreal inner);
    bool showsSender() const;
    void buildQuote(qreal inner);
    void buildStoryQuote(qreal inner);
    void buildMedia(qreal mediaWidth);
    void buildText(const QString &text, const std::optional<QList<TextEntity>> &entities, qreal inner);
    void buildMeta();
    void placeFooter(qreal inner, bool inlineMeta, bool overMedia);
    void buildChips();
    ChipBox chipOf(const QString &messageId, const MessageReaction &reaction, const QFontMetricsF &fm) const;
    void buildComments();
    // The card of the text's first link, or of the caption's preview.
    void buildLinkCard(qreal inner, const Message &source, bool recognise);
    void buildUnsupported(qreal inner);
    bool unsupported() const;
    // Reaction chips and the meta row under a content that sets no footer
    // width flow together to the bubble's end.
    void alignFooterToEnd(qreal innerRight);
    // A large picture of unknown size: its height at `width` once it loaded.
    qreal naturalPictureHeight(BubbleLayout::LinkCard &card, qreal width) const;
    qreal footerFlow(qreal left, qreal inner, qreal top);
    QSizeF metaSize() const;
    QSizeF mediaSize(qreal rowWidth) const;
    QList<QRectF> albumTiles(qreal width) const;
    // An album's members, or the message alone; the last one heads it.
    const QList<Message> &items() const;
    // Safe to take the last item, as items falls back to a list holding the message itself when
    // there is no album.
    const Message &head() const { return items().last(); }
    // The first item with media and a caption, if any.
    const Message *captionItem() const;

    const RowFacts &m_facts;
    const BubbleContext &m_context;
    const BubbleLooks &m_looks;
    const QSet<int> &m_revealed;
    Side m_side;
    std::shared_ptr<BubbleLayout> m_out;
    // Bottom of what has been placed, and so the top of the next element. Each step moves it down
    // by its own height and gap.
    qreal m_y = 0;
    qreal m_contentWidth = 0; // the widest element so far
    // Left edge of the elements placed next. build lowers it for the media of a photo or video
    // bubble and restores it afterwards; big emoji and the chips of stickers use 0.
    qreal m_padX = kPadX;
    const QList<Message> m_alone;
};

QSizeF Builder::metaSize() const
{
    const QFontMetricsF fm(AppTheme::font(11));
    qreal width = fm.horizontalAdvance(m_out->time);
    if (m_out->starred)
        width += 15;
    if (m_out->mark != MetaMark::None)
        width += 17;
    return {std::ceil(width), 16};
}

void Builder::buildMeta()
{
    // An album shows its last member's times and delivery, its first's star.
    const Message &m = m_facts.message;
    m_out->time = bubbleTimeText(head());
    // The duration joins the time text itself, so metaSize counts it without a case of its own.
    if (m.extra().call) {
        if (const std::optional<QString> duration = m.extra().call->durationLabel())
            m_out->time += u" · "_s + *duration;
    }
    m_out->starred = m->starred;
    // The order matters: a failed send gets no mark even if it is own, and a pending one gets the
    // clock before the tick is considered. Without a mark metaSize reserves no room for it.
    if (m_facts.failed())
        m_out->mark = MetaMark::None;
    else if (m_facts.pending())
        m_out->mark = MetaMark::Clock;
    else if (m_facts.own)
        m_out->mark = MetaMark::Tick;
    m_out->receipt = m_looks.receipt ? m_looks.receipt(head()) : Receipt::Sent;
}

void Builder::buildService()
{
    m_out->kind = RowKind::Service;
    // The caller's wording comes first. When there is no callback, or it answers with an empty
    // line, the text is made from the service record and the sender's name.
    QString line = m_looks.serviceLine ? m_looks.serviceLine(m_facts.message) : QString();
    if (line.isEmpty()) {
        std::optional<ServiceInfo> event;
        if (m_facts.message->service)
            event = *m_facts.message->service;
        line = serviceText(event, m_facts.senderName.isEmpty() ? u"Someone"_s : m_facts.senderName);
    }
    Measured measured;
    // The pill has 8 of padding on either side within the row's side paddings: a row of 400 wraps
    // the line at 352. Very narrow rows still wrap at 40.
    const qreal inner = std::max<qreal>(m_facts.width - 2 * sidePadding(m_facts.width) - 16, 40);
    TextPiece piece;
    piece.layout = layText(line, AppTheme::font(13), {}, inner, measured, 0, Qt::AlignHCenter);
    const qreal width = std::min(measured.natural, inner) + 16;
    // Centre the lines inside the pill.
    for (int i = 0; i < piece.layout->lineCount(); ++i) {
        // The lines were centred in the whole wrapping width; left so, they would stand too far
        // right in a pill that has shrunk to its widest line.
        QTextLine textLine = piece.layout->lineAt(i);
        textLine.setLineWidth(width - 16);
    }
    piece.origin = {8, 4};
    piece.selectable = true;
    m_out->pieces.push_back(std::move(piece));
    m_out->text = LinkifiedText(line, QList<TextEntity>{});
    m_out->size = {width, measured.height + 8};
}

void Builder::buildPlaceholder()
{
    // A placeholder is complete here, size included, because build returns straight after it: no
    // sender, quote, reactions or time are added. The text stands 8 inside the box on each side
    // and cannot be selected.
    m_out->kind = RowKind::Placeholder;
    m_out->placeholder = m_facts.message.placeholderText().value_or(u"This message is not available"_s);
    QFont font = AppTheme::font(13);
    font.setItalic(true);
    Measured measured;
    TextPiece piece;
    piece.layout = layText(m_out->placeholder, font, {}, maxBubbleWidth(m_facts.width) - 16, measured);
    piece.origin = {8, 8};
    piece.selectable = false;
    m_out->pieces.push_back(std::move(piece));
    m_out->size = {std::ceil(measured.natural) + 16, std::ceil(measured.height) + 16};
}

bool Builder::buildBigEmoji()
{
    const Message &m = m_facts.message;
    // A translation, a quote, a forward, a link card or a search shows the
    // emoji as text in a bubble, where those have their place.
    if (m->type != "text"_L1 || m_facts.translated || m_facts.quoted || m->replyToMessageId ||
        m.extra().replyToStoryId || m.extra().forwardedFromMessageId || m.extra().forwardedFromUserId ||
        m->linkPreview || !m_facts.album.isEmpty() || !m_context.searchQuery.trimmed().isEmpty())
        return false;
    const std::optional<QStringList> emoji = bigEmoji(m->body);
    if (!emoji)
        return false;
    m_out->kind = RowKind::BigEmoji;
    // The more emoji, the smaller each: one takes 96, two take 134.4 together, three take 158.4.
    // The squares stand side by side without a gap.
    const qreal side = emoji->size() == 1 ? 96 : emoji->size() == 2 ? 67.2 : 52.8;
    QFont font = AppTheme::font(int(side));
    font.setFamilies(emojiFallback() + QStringList{AppTheme::uiFamily()});
    if (m_facts.firstInRun && showsSender()) {
        // One line, cut with an ellipsis where a bubble would end.
        const QFont nameFont = AppTheme::font(12, QFont::DemiBold);
        m_out->sender = elided(m_facts.senderName.isEmpty() ? u"Unnamed account"_s : m_facts.senderName,
                               nameFont, bubbleRoom(m_facts.width, m_context, false));
        m_out->senderColor =
            nameColorFor(m_looks.nameColorKey ? m_looks.nameColorKey(m) : std::nullopt, colors().accent);
        m_out->senderRect = {0, 0, std::ceil(QFontMetricsF(nameFont).horizontalAdvance(m_out->sender)), 16};
        // The name row is 16 high with 2 below it; without a name the emoji start at 0.
        m_y = 18;
    }
    // Each emoji draws itself in its square; the text stays laid out under
    // them for selecting and copying.
    Measured measured;
    TextPiece piece;
    // The width of 2000 is there to keep the emoji on one line; the row's size comes from the
    // squares, not from this layout.
    piece.layout = layText(emoji->join(u' '), font, {}, 2000, measured);
    piece.origin = {0, m_y};
    m_out->pieces.push_back(std::move(piece));
    m_out->text = LinkifiedText(emoji->join(u' '), QList<TextEntity>{});
    for (const QString &one : *emoji)
        m_out->emoji.push_back({QRectF(side * qreal(m_out->emoji.size()), m_y, side, side), one});
    m_y += side;
    m_contentWidth = std::max(side * qreal(emoji->size()), m_out->senderRect.width());
    buildChips();
    m_padX = 0;
    // The reactions may spread to 240 even under a single emoji 96 wide, else they would stack
    // almost one to a line. footerFlow widens the content to what the chips really use.
    if (!m_out->chips.empty())
        m_y = footerFlow(0, std::max<qreal>(m_contentWidth, 240), m_y + 4);
    buildMeta();
    m_out->metaOnDark = true;
    const QSizeF meta = metaSize() + QSizeF(12, 4);
    // The time pill ends where the content ends for own messages and starts at the left for
    // others'. Content narrower than the pill leaves it at 0, and the row then grows to the pill's
    // width.
    const qreal left = m_facts.own ? std::max<qreal>(m_contentWidth - meta.width(), 0) : 0;
    m_out->metaRect = QRectF(QPointF(left, m_y + 4), meta);
    m_y += 4 + meta.height();
    m_contentWidth = std::max(m_contentWidth, meta.width());
    m_out->size = {std::ceil(m_contentWidth), std::ceil(m_y)};
    return true;
}

// A sticker is drawn bare: a card with the sender, the forwarded header and
// the reply quote above it when any is shown, the picture with the time on
// a dark pill in its corner, and the reactions under it.
bool Builder::buildSticker()
{
    const Message &m = m_facts.message;
    if (m->type != "sticker"_L1 || !m->sticker || m_facts.album.size() >= 2)
        return false;
    // The kind has to be set before buildQuote runs, which leaves out the reply's thumbnail for
    // stickers.
    m_out->kind = RowKind::Sticker;
    constexpr qreal kCardWidth = 240;
    const qreal cardInner = kCardWidth - 2 * kPadX;
    m_padX = kPadX;
    // Starting at the padding makes it possible to tell below whether a header or a quote was
    // placed at all: only then has the position moved and a card is needed.
    m_y = kPadY;
    buildHeaders(cardInner);
    m_out->badge.clear();
    // Without this test buildQuote would also place a story quote; a sticker that answers a story
    // shows none.
    if (m->replyToMessageId)
        buildQuote(cardInner);
    qreal top = 0;
    if (m_y > kPadY) {
        // The last element has already added its gap, 4 after a quote and 2 after a header row.
        // That gap is taken back and replaced by the card's own bottom padding.
        const qreal bottom = m_out->quoteText ? m_y - 4 + kPadY : m_y - 2 + kPadY;
        m_out->card = {0, 0, std::min(std::ceil(m_contentWidth) + 2 * kPadX, kCardWidth), bottom};
        // The picture keeps 4 of distance from the card, and starts at 0 when there is no card.
        top = bottom + 4;
    }
    const QSizeF picture = MessageContents::stickerSize(m->sticker->media);
    m_out->mediaRect = {0, top, picture.width(), picture.height()};
    m_contentWidth = std::max(m_out->card.width(), picture.width());
    m_y = m_out->mediaRect.bottom();
    buildMeta();
    m_out->metaOnDark = true;
    const QSizeF meta = metaSize() + QSizeF(12, 4);
    // The pill lies inside the picture, 4 from its right and bottom edges, and so adds nothing to
    // the row's height.
    m_out->metaRect =
        QRectF(m_out->mediaRect.bottomRight() - QPointF(meta.width() + 4, meta.height() + 4), meta);
    buildChips();
    m_padX = 0;
    if (!m_out->chips.empty())
        m_y = footerFlow(0, std::max<qreal>(m_contentWidth, kCardWidth), m_y + 4);
    m_out->size = {std::ceil(m_contentWidth), std::ceil(m_y)};
    if (m_facts.own) {
        // Own stickers stand at the right edge, their card above them.
        const qreal width = m_out->size.width();
        // Card and picture are shifted separately, each by what it lacks to the full width. With a
        // card of 220 over a picture of 180, the card stays and the picture moves by 40. The name,
        // forwarded line and quote move with the card, the time with the picture.
        const QPointF card(width - m_out->card.width(), 0);
        m_out->card.translate(card);
        m_out->senderRect.translate(card);
        m_out->forwardedRect.translate(card);
        m_out->quoteRect.translate(card);
        const QPointF picture(width - m_out->mediaRect.width(), 0);
        m_out->mediaRect.translate(picture);
        m_out->metaRect.translate(picture);
    }
    return true;
}

bool Builder::showsSender() const
{
    return m_context.showSenderNames && !m_facts.own &&
           m_facts.message->senderId != m_context.unnamedSenderId;
}

void Builder::buildHeaders(qreal inner)
{
    const Message &m = m_facts.message;
    if (showsSender() && m_facts.firstInRun) {
        m_out->sender = m_facts.senderName.isEmpty() ? u"Unnamed account"_s : m_facts.senderName;
        const QFont font = AppTheme::font(12, QFont::DemiBold);
        // Anonymous messages get no badge, as it would be looked up by the real sender's id.
        m_out->badge = m->anonymous || !m_looks.memberBadge ? QString() : m_looks.memberBadge(m->senderId);
        const qreal badgeWidth = m_out->badge.isEmpty()
                                     ? 0
                                     : 4 + QFontMetricsF(AppTheme::font(11)).horizontalAdvance(m_out->badge);
        // The badge takes its width from the name, but no more than half the row. At 200 of room a
        // badge of 30 leaves the name 170, and one of 150 still leaves it 100.
        m_out->sender = elided(m_out->sender, font, inner - std::min(badgeWidth, inner / 2));
        m_out->senderColor =
            nameColorFor(m_looks.nameColorKey ? m_looks.nameColorKey(m) : std::nullopt, colors().accent);
        const qreal width = QFontMetricsF(font).horizontalAdvance(m_out->sender);
        m_out->senderRect = {m_padX, m_y, width, 16};
        m_contentWidth = std::max(m_contentWidth, std::min(width + badgeWidth, inner));
        m_y += 18;
    }
    if (m.extra().forwardedFromMessageId || m.extra().forwardedFromUserId) {
        // The label falls back in steps: the caller's text, then the name stored with the message,
        // then a wording without a name.
        QString label = m_looks.forwardedLabel ? m_looks.forwardedLabel(m) : QString();
        if (label.isEmpty()) {
            const QString name = m.extra().forwardedFromName.value_or(QString());
            label = name.isEmpty() ? u"Forwarded message"_s : u"Forwarded from "_s + name;
        }
        // The text must be cut and measured in the weight it is shown in, and that weight depends
        // on whether a tap leads anywhere.
        const QFont font =
            AppTheme::font(12, forwardTappable(m, m_context) ? QFont::DemiBold : QFont::Normal);
        m_out->forwarded = elided(label, font, inner);
        const qreal width = QFontMetricsF(font).horizontalAdvance(m_out->forwarded);
        m_out->forwardedRect = {m_padX, m_y, width, 16};
        m_contentWidth = std::max(m_contentWidth, width);
        m_y += 18;
    }
}

// Called by buildQuote once it knows that there is a story id, which is read here without a check.
void Builder::buildStoryQuote(qreal inner)
{
    // Behind a 3-pixel bar and 8 pixels in: the thumbnail, then two lines.
    m_out->storyId = *m_facts.message.extra().replyToStoryId;
    m_out->storyQuote = m_looks.storyQuote ? m_looks.storyQuote(m_out->storyId)
                                           : StoryQuotes::Quote{StoryQuotes::State::Gone, std::nullopt};
    const qreal textLeft = 11 + StoryQuotePaint::kThumb + 8;
    // The text keeps at least 40 of room; the quote's rectangle is still cut to the inner width
    // below.
    const qreal room = std::max<qreal>(inner - textLeft, 40);
    const QFont titleFont = AppTheme::font(13, QFont::DemiBold);
    m_out->quoteAuthor = elided(StoryQuotePaint::title(m_out->storyQuote), titleFont, room);
    m_out->quoteColor = m_side.accent;
    QFont font = AppTheme::font(13);
    // Italics mark a story of which nothing is left to show. A story that is gone but still at
    // hand keeps the upright font.
    const bool gone = m_out->storyQuote.state == StoryQuotes::State::Gone && !m_out->storyQuote.story;
    font.setItalic(gone);
    QString text = StoryQuotePaint::line(m_out->storyQuote);
    // Line breaks become spaces so that the text fits the single line it gets; cutting it to the
    // room beforehand puts the ellipsis in place.
    text.replace(u'\n', u' ');
    text = elided(text, font, room);
    QTextCharFormat muted;
    muted.setForeground(m_side.meta);
    Measured measured;
    m_out->quoteText = layText(text, font, {{0, int(text.size()), muted}}, room, measured, 1);
    m_out->quoteThumb = QRectF(m_padX + 11, m_y, StoryQuotePaint::kThumb, StoryQuotePaint::kThumb);
    const qreal width =
        std::max(measured.natural, QFontMetricsF(titleFont).horizontalAdvance(m_out->quoteAuthor)) + textLeft;
    // The thumbnail's square sets the height whatever the state of the story, so the bubble does
    // not change height when the story arrives.
    m_out->quoteRect = {m_padX, m_y, std::min(width, inner), StoryQuotePaint::kThumb};
    m_contentWidth = std::max(m_contentWidth, m_out->quoteRect.width());
    m_y += m_out->quoteRect.height() + 4;
}

void Builder::buildQuote(qreal inner)
{
    const Message &m = m_facts.message;
    // A reply to a message wins when both ids are set; the story quote is shown only without it.
    if (!m->replyToMessageId && m.extra().replyToStoryId) {
        buildStoryQuote(inner);
        return;
    }
    if (!m->replyToMessageId)
        return;
    // A pending reply whose target is not at hand shows no quote at all.
    if (!m_facts.quoted && m_facts.pending())
        return;
    QFont font = AppTheme::font(13);
    // The text stands behind the 3-pixel bar and 8 of space.
    qreal textLeft = 11;
    qreal top = 0;
    if (m_facts.quoted) {
        const Message &q = *m_facts.quoted;
        m_out->quotedId = q->id;
        // The quote of a deleted or moderated message shows no picture, even if the record still
        // has its media.
        const bool shown = !q.extra().deletedAt && !q.extra().moderation;
        if (shown && hasReplyThumb(q) && m_out->kind != RowKind::Sticker) {
            m_out->quoteThumb = QRectF(m_padX + 11, m_y, 32, 32);
            m_out->quoted = q;
            // The square of 32 and 4 of space push the text from 11 to 47.
            textLeft += 36;
        }
        QString author = m_looks.authorName ? m_looks.authorName(q)
                         : m_looks.userName ? m_looks.userName(q->senderId)
                                            : QString();
        // The own id overrides whatever name the callbacks gave. An unset own id leaves the name
        // as it is.
        if (m_context.myUserId && q->senderId == *m_context.myUserId)
            author = u"You"_s;
        if (!author.isEmpty()) {
            m_out->quoteAuthor = elided(author, AppTheme::font(13, QFont::DemiBold), inner - textLeft);
            // Height of the author's row above the text. Without an author it stays 0 and the text
            // moves up.
            top = 18;
        }
        // Others' quotes take the author's name colour (the accent when that
        // colour is unknown), else the side's accent.
        const std::optional<QString> key = m_looks.nameColorKey ? m_looks.nameColorKey(q) : std::nullopt;
        m_out->quoteColor = m_facts.own || !key ? m_side.accent : nameColorFor(key, colors().accent);
    } else {
        // The target's id is kept although its message is not at hand; the quote then shows a
        // general wording in italics.
        m_out->quotedId = *m->replyToMessageId;
        font.setItalic(true);
        m_out->quoteColor = m_side.accent;
    }
    QString text = m_facts.quoted ? quotePreview(*m_facts.quoted) : u"Earlier message"_s;
    text.replace(u'\n', u' ');
    QTextCharFormat muted;
    muted.setForeground(m_side.meta);
    Measured measured;
    m_out->quoteText = layText(text, font, {{0, int(text.size()), muted}}, inner - textLeft, measured, 2,
                               Qt::AlignLeft, &m_out->quoteEmoji);
    // Ellipsis on the second line when the text runs on.
    if (m_out->quoteText->lineCount() == 2) {
        const QTextLine last = m_out->quoteText->lineAt(1);
        // layText stopped after two lines, so text remains if the second one ends early. With 90
        // characters and a second line from 40 to 78, everything from 40 on is cut to one line
        // with an ellipsis and the quote is laid out again.
        if (last.textStart() + last.textLength() < text.size()) {
            const QString shown =
                text.left(last.textStart()) + elided(text.mid(last.textStart()), font, inner - textLeft);
            m_out->quoteText = layText(shown, font, {{0, int(shown.size()), muted}}, inner - textLeft,
                                       measured, 2, Qt::AlignLeft, &m_out->quoteEmoji);
        }
    }
    const qreal width =
        std::max(measured.natural,
                 QFontMetricsF(AppTheme::font(13, QFont::DemiBold)).horizontalAdvance(m_out->quoteAuthor)) +
        textLeft;
    // The author's row, the text and 2 below it make the height: 18, 32 and 2 give 52. Beside a
    // thumbnail it is at least 34, the square and the same 2.
    m_out->quoteRect = {m_padX, m_y, std::min(width, inner),
                        std::max(top + measured.height + 2, m_out->quoteThumb.isEmpty() ? 0.0 : 34.0)};
    m_contentWidth = std::max(m_contentWidth, m_out->quoteRect.width());
    m_y += m_out->quoteRect.height() + 4;
}

QSizeF Builder::mediaSize(qreal rowWidth) const
{
    // Covered media gets a fixed size by kind, so its real proportions are not needed and do not
    // show through the layout.
    if (m_facts.covered)
        return MessageContents::contentKindOf(m_facts.message) == ContentKind::RoundVideo ? QSizeF(200, 200)
                                                                                          : QSizeF(240, 160);
    const bool wide = isWide(m_facts.width);
    const QString &type = m_facts.message->type;
    // File stacks have to be tested before mosaics, since a stack of two or more would also pass
    // the size test below.
    if (FileStack::isStack(m_facts.album))
        return {std::round(MediaSizes::fileBubbleWidth(wide, rowWidth)),
                std::ceil(FileStack::height(m_facts.album, m_facts.own))};
    if (m_facts.album.size() >= 2) {
        const qreal width = std::round(MediaSizes::albumWidth(wide, rowWidth));
        qreal height = 0;
        // The mosaic's height is the lowest bottom edge among its tiles; the last tile need not be
        // the lowest.
        for (const QRectF &tile : albumTiles(width))
            height = std::max(height, tile.bottom());
        return {width, std::ceil(height)};
    }
    if (type == "call"_L1)
        return callEntrySize(m_facts.message, m_facts.own);
    if (MessageContents::contentKindOf(m_facts.message) == ContentKind::RemovedByOwner)
        return {240, MessageContents::removedByOwnerHeight(
                         MessageContents::removedByOwnerText(m_facts.message, m_facts.own))};
    if (MessageContents::contentKindOf(m_facts.message) != ContentKind::None) {
        const QSizeF size = MessageContents::contentSize(m_facts.message, wide, rowWidth);
        return {std::round(size.width()), std::round(size.height())};
    }
    return {240, 64};
}

QList<QRectF> Builder::albumTiles(qreal width) const
{
    QList<std::optional<qreal>> ratios;
    // A member without media stands in the list without a ratio, so that tiles and members keep
    // the same indexes.
    for (const Message &member : m_facts.album)
        ratios.append(member->media ? MediaSizes::aspectOf(*member->media) : std::nullopt);
    return MediaSizes::albumMosaic(int(m_facts.album.size()), width, ratios);
}

const QList<Message> &Builder::items() const
{
    // Both sides are members of lasting lists, so a reference can be returned; m_alone exists for
    // the sake of this.
    return m_facts.album.isEmpty() ? m_alone : m_facts.album;
}

const Message *Builder::captionItem() const
{
    return firstCaptioned(items());
}

void Builder::buildMedia(qreal mediaWidth)
{
    const Message &m = m_facts.message;
    const QString &type = m->type;
    // The width comes from the caller, who may have narrowed it to the bubble; the height is the
    // one mediaSize finds for the row.
    QSizeF size(mediaWidth, mediaSize(m_facts.width).height());
    // An album narrowed to the bubble's room is as high as its tiles at that
    // width, not at the width it would have had: no strip under the tiles.
    if (m_facts.album.size() >= 2 && !FileStack::isStack(m_facts.album)) {
        qreal bottom = 0;
        for (const QRectF &tile : albumTiles(mediaWidth))
            bottom = std::max(bottom, tile.bottom());
        size.setHeight(std::ceil(bottom));
    }
    m_out->mediaRect = QRectF(QPointF(m_padX, m_y), size);
    // Covered media stops here: no tiles, menus, label or content kind are set, only the box it
    // takes.
    if (m_facts.covered) {
        m_out->covered = true;
        m_contentWidth = std::max(m_contentWidth, size.width());
        m_y += size.height();
        return;
    }
    m_out->content = MessageContents::contentKindOf(m);
    if (FileStack::isStack(m_facts.album)) {
        m_out->fileStack = true;
        const QList<QRectF> rows = FileStack::rows(m_facts.album, size.width(), m_facts.own);
        // Rows come relative to the stack's own corner and are moved to the bubble's coordinates.
        // Row i belongs to album member i. File rows get no menu rectangle.
        for (qsizetype i = 0; i < rows.size(); ++i)
            m_out->tiles.push_back({rows[i].translated(m_out->mediaRect.topLeft()),
                                    m_facts.album[i],
                                    MessageContents::contentKindOf(m_facts.album[i]),
                                    {}});
    } else if (m_facts.album.size() >= 2) {
        const QList<QRectF> tiles = albumTiles(size.width());
        for (qsizetype i = 0; i < tiles.size(); ++i) {
            const QRectF tile = tiles[i].translated(m_out->mediaRect.topLeft());
            const ContentKind kind = MessageContents::contentKindOf(m_facts.album[i]);
            // Each photo or video of an album has its own message menu.
            const QRectF menu = MessageContents::isVisual(kind) && !m_facts.pending()
                                    ? QRectF(tile.right() - 32, tile.top(), 32, 32)
                                    : QRectF();
            m_out->tiles.push_back({tile, m_facts.album[i], kind, menu});
        }
    }
    if (type == "call"_L1) {
        const MessageCall call = callOf(m);
        m_out->mediaLabel = call.title(m_facts.own);
        m_out->mediaIcon = call.isVideo() ? u"video"_s : u"phone"_s;
    } else if (m->media && m->media->isRemoved()) {
        m_out->mediaLabel = u"Media removed by a moderator"_s;
    } else {
        // The caption is shown under the box, so the label names the kind.
        m_out->mediaLabel = quotePreview(Message::fromData([&] {
            // The message is rebuilt from a copy of its data without the body, which leaves the
            // original untouched.
            MessageData data = m.data();
            data.body.reset();
            return data;
        }()));
    }
    m_contentWidth = std::max(m_contentWidth, size.width());
    m_y += size.height();
}

void Builder::buildText(const QString &text, const std::optional<QList<TextEntity>> &entities, qreal inner)
{
    // During a search the text is one plain block without entities. Matches are then found at
    // offsets of the raw text, also where they run across a link or the edge of a code block.
    const bool searching = !m_context.searchQuery.trimmed().isEmpty();
    m_out->text = searching ? LinkifiedText(text, QList<TextEntity>{}) : LinkifiedText(text, entities);
    const QFont font = AppTheme::font(int(kTextSize));
    const QList<LinkifiedText::Block> blocks =
        searching ? QList<LinkifiedText::Block>{LinkifiedText::Block{0, int(text.size()), false, {}, {}}}
                  : m_out->text.blocks();
    const QColor mark =
        m_facts.own ? withAlpha(colors().bubbleOutAccent, 0.3) : withAlpha(colors().accent, 0.25);
    for (qsizetype b = 0; b < blocks.size(); ++b) {
        const LinkifiedText::Block &block = blocks[b];
        int from = block.start;
        int to = block.end;
        if (!block.code) {
            // The line break next to a code block belongs to the block's frame.
            if (b > 0 && from < to && text.at(from) == u'\n')
                ++from;
            if (b + 1 < blocks.size() && to > from && text.at(to - 1) == u'\n')
                --to;
            // Text that was nothing but the line break beside a code block leaves no piece behind.
            if (from >= to)
                continue;
        }
        TextPiece piece;
        // The piece's offset in the whole text, taken after the trimming, so that a position in
        // the piece plus this gives the position in the text.
        piece.textStart = from;
        Measured measured;
        const QString part = text.mid(from, to - from);
        if (block.code) {
            piece.code = true;
            piece.language = block.language.isEmpty() ? u"code"_s : block.language;
            // A code block has 4 above it here and 4 below it at the end of this branch.
            m_y += 4;
            // The code stands 8 inside its box on both sides, so it wraps 16 earlier than plain
            // text.
            piece.wrapWidth = inner - 16;
            piece.layout = layText(part, monospace(int(kTextSize)), {}, piece.wrapWidth, measured, 0,
                                   Qt::AlignLeft, &piece.emoji);
            // The header row is as tall as its copy button (a comfortable
            // target); the code sits 6 below it and 8 above the block's end.
            piece.box = {m_padX, m_y, inner, kCodeHeader + 6 + measured.height + 8};
            // Placed against the full inner width for now. build narrows the box and moves the
            // button once the bubble's width is known.
            piece.copyBox = {m_padX + inner - kCodeHeader, m_y, kCodeHeader, kCodeHeader};
            piece.origin = {m_padX + 8, m_y + kCodeHeader + 6};
            // The bubble is widened by the code's longest line plus 76, but not past the inner
            // width.
            m_contentWidth = std::max(m_contentWidth, std::min(inner, measured.natural + 16 + 60));
            m_y += piece.box.height() + 4;
        } else {
            const QList<QTextLayout::FormatRange> formats =
                searching ? searchMarks(part, m_context.searchQuery, mark)
                          : entityFormats(block, from, to, m_side, m_facts.own, m_revealed);
            piece.wrapWidth = inner;
            piece.layout = layText(part, font, formats, inner, measured, 0, Qt::AlignLeft, &piece.emoji);
            piece.origin = {m_padX, m_y};
            m_contentWidth = std::max(m_contentWidth, measured.natural);
            m_y += measured.height;
        }
        m_out->pieces.push_back(std::move(piece));
    }
}

void Builder::buildChips()
{
    const QFont countFont = AppTheme::font(12, QFont::DemiBold);
    const QFontMetricsF fm(countFont);
    // An album offers each member's reactions, each chip toggling its own member's.
    for (const Message &item : items()) {
        // The chip keeps the id of its own member, so equal emoji on two members of an album give
        // two chips.
        for (const MessageReaction &reaction : item->reactions)
            m_out->chips.push_back(chipOf(item->id, reaction, fm));
    }
}

ChipBox Builder::chipOf(const QString &messageId, const MessageReaction &reaction,
                        const QFontMetricsF &fm) const
{
    ChipBox chip;
    chip.emoji = reaction.emoji;
    chip.messageId = messageId;
    chip.mine = reaction.reactedBy(m_context.myUserId);
    if (m_looks.media)
        chip.burst = m_looks.media->animations().takeBursts(chip.messageId, chip.emoji);
    // Faces appear for one to three reactions, and only if the list of users accounts for each of
    // them; else the chip shows the number.
    const bool faces = reaction.count <= 3 && reaction.count == reaction.userIds.size() && reaction.count > 0;
    qreal width = 8 + 18 + 4;
    if (faces) {
        for (const QString &userId : reaction.userIds) {
            std::optional<AvatarSpec> look = m_looks.userAvatar ? m_looks.userAvatar(userId) : std::nullopt;
            // A user without a known avatar still gets a face, made from the name or, without a
            // name, from a question mark.
            if (!look) {
                const QString name = m_looks.userName ? m_looks.userName(userId) : QString();
                look = AvatarSpec{{}, name.isEmpty() ? u"?"_s : name, userId, {}, false};
            }
            chip.faces.append(*look);
        }
        // Faces are 18 wide with 2 between them and 3 at the end: two give 30 + 36 + 2 + 3 = 71.
        width += chip.faces.size() * 18 + (chip.faces.size() - 1) * 2 + 3;
    } else {
        chip.label = QString::number(reaction.count);
        width += fm.horizontalAdvance(chip.label) + 8;
    }
    // Only the size is settled here; footerFlow and alignFooterToEnd give the chip its place.
    chip.rect = {0, 0, std::ceil(width), 24};
    return chip;
}

void Builder::buildComments()
{
    const std::optional<qint64> &count = m_facts.message.extra().commentCount;
    // A missing count hides the row, while a count of 0 shows it as "0 comments". A missing view
    // count, by contrast, reads as 0.
    if (!m_context.showComments || !count || m_facts.pending())
        return;
    m_out->views = QString::number(m_facts.message.extra().viewCount.value_or(0));
    m_out->comments = *count == 1 ? u"1 comment"_s : QString::number(*count) + u" comments"_s;
    const QFontMetricsF fm(AppTheme::font(11));
    const qreal width =
        16 + fm.horizontalAdvance(m_out->views) + 8 + 16 + fm.horizontalAdvance(m_out->comments);
    m_out->commentsRect = {m_padX, m_y + 4, width, 18};
    m_contentWidth = std::max(m_contentWidth, width);
    // The 4 above the row and its height of 18. build calls this after the footer, so the row is
    // the lowest in the bubble.
    m_y += 22;
}

// Flows the chips from `left`, then the meta row at the end; answers the bottom.
qreal Builder::footerFlow(qreal left, qreal inner, qreal top)
{
    qreal x = left;
    qreal lineTop = top;
    for (ChipBox &chip : m_out->chips) {
        // The first test keeps a chip wider than the whole line from leaving an empty line above
        // it. With 100 of room, chips of 45 stand at 0 and 49; the third would end at 143 and
        // wraps.
        if (x > left && x + chip.rect.width() > left + inner) {
            x = left;
            // A chip is 24 high and lines are 4 apart, so two lines starting at 0 end at 52.
            lineTop += 28;
        }
        chip.rect.moveTo(x, lineTop);
        x += chip.rect.width() + 4;
        // The gap after the last chip is not part of the content's width.
        m_contentWidth = std::max(m_contentWidth, x - 4 - left);
    }
    return m_out->chips.empty() ? top : lineTop + 24;
}

namespace {

// The text cut into at most `lines` lines of the width, the last ending in an
// ellipsis when the text goes on.
QString wrapped(const QString &text, const QFont &font, qreal width, int lines)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList out;
    while (out.size() < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        out.append(text.mid(line.textStart(), line.textLength()).trimmed());
        // The ellipsis is appended first because the line by itself fits the width, and elidedText
        // would return it unchanged. The cut then makes room for the ellipsis.
        if (out.size() == lines && line.textStart() + line.textLength() < text.size())
            out.last() = QFontMetricsF(font).elidedText(out.last() + u"…"_s, Qt::ElideRight, width);
    }
    layout.endLayout();
    return out.join(u'\n');
}

qreal linesHeight(const QString &text, const QFont &font)
{
    // Counts the breaks that wrapped put in, so the text must come from there. Two lines at a
    // spacing of 17.2 give 36, as each line is rounded up; an empty text takes no height.
    return text.isEmpty() ? 0 : (text.count(u'\n') + 1) * std::ceil(QFontMetricsF(font).lineSpacing());
}

} // namespace

qreal Builder::naturalPictureHeight(BubbleLayout::LinkCard &card, qreal width) const
{
    // Unknown proportions are learnt from the picture itself: no box while
    // it loads (nor when it cannot), then as tall as it is at the card's width.
    const QImage image =
        m_looks.media ? m_looks.media->remoteImage(card.imageUrl, card.pixelWidth(width)) : QImage();
    if (image.isNull() || image.width() < 1) {
        // Tells that the card has no picture box yet for want of the image. Without a media
        // service nothing is awaited.
        card.pictureWaits = bool(m_looks.media);
        return 0;
    }
    // At 300 wide a picture of 600 by 400 gets 200; a square one would get 300 and is held to 220.
    return std::min(220.0, width * qreal(image.height()) / qreal(image.width()));
}

// Places the card under the text at the current position, or does nothing when there is no
// preview. With recognise set, a video link in the body itself can make a card; captions pass
// false and rely on the preview stored with the message.
void Builder::buildLinkCard(qreal inner, const Message &source, bool recognise)
{
    std::shared_ptr<const LinkPreview> preview = source->linkPreview;
    // A video-service link in a text gets its card without the server's
    // preview; a translation shows none.
    if (!preview && !m_facts.translated && recognise) {
        if (const std::optional<VideoLinkPreview> video = YouTubeVideo::previewIn(source->body))
            preview = std::make_shared<const LinkPreview>(LinkPreview{video->url, {}, {}, video->siteName});
    }
    if (!preview)
        return;
    BubbleLayout::LinkCard card;
    card.url = preview->url;
    const std::optional<YouTubeVideo> video = YouTubeVideo::fromUrl(preview->url);
    card.video = video.has_value();
    card.site = preview->siteName.value_or(QString());
    // The name of the site falls back to the video service's or to the host of the address, so
    // that the card has a first line where possible.
    if (card.site.isEmpty())
        card.site = card.video ? u"YouTube"_s : QUrl(preview->url).host();
    // The card's content stands 11 in, like the text of a quote.
    const qreal textWidth = inner - 11;
    card.imageUrl = preview->imageUrl.value_or(video ? video->thumbnailUrl() : QString());
    const bool large = card.video || MessageContents::largePreviewPicture(*preview);
    const bool thumb = !card.imageUrl.isEmpty() && !large;
    // A small picture stands at the right: 56 for it and 8 of space narrow the text column, which
    // must be known before the texts are wrapped.
    const qreal columnWidth = thumb ? textWidth - 64 : textWidth;
    card.title = wrapped(preview->title.value_or(QString()), BubbleMetrics::linkTitleFont(), columnWidth, 2);
    // Video cards leave out the description, which then adds no height below.
    if (!card.video)
        card.description =
            wrapped(preview->description.value_or(QString()), AppTheme::font(13), columnWidth, 3);
    const qreal top = m_y + 4;
    qreal y = top;
    if (!card.site.isEmpty())
        y += 18;
    y += linesHeight(card.title, BubbleMetrics::linkTitleFont());
    y += linesHeight(card.description, AppTheme::font(13));
    const qreal left = m_padX + 11;
    if (thumb) {
        card.picture = {left + textWidth - 56, top, 56, 56};
        // A short text must not let the card end above the bottom of its small picture.
        y = std::max(y, top + 56);
    } else if (!card.imageUrl.isEmpty()) {
        qreal height = 220;
        // Videos use 16:9 whatever the preview says, and without the cap of 220: 320 wide gives
        // 180.
        if (card.video)
            height = textWidth / (16.0 / 9.0);
        else if (preview->imageWidth.value_or(0) >= 1 && preview->imageHeight.value_or(0) >= 1)
            height = std::min(220.0, textWidth * qreal(*preview->imageHeight) / qreal(*preview->imageWidth));
        else
            height = naturalPictureHeight(card, textWidth);
        // A height of 0 means that the picture's proportions are still unknown; the card then ends
        // below its text.
        if (height > 0) {
            card.picture = {left, y + 4, textWidth, std::round(height)};
            y = card.picture.bottom();
        }
    }
    card.rect = {m_padX, top, inner, y - top};
    // A card widens the bubble to its full inner width, however short the text above it.
    m_contentWidth = std::max(m_contentWidth, inner);
    m_y = y;
    m_out->link = std::move(card);
}

// Places the time row in one of four spots: on the media, on the last text line, beside the last
// chip, or on a line of its own. Except on the media its x stays provisional until build knows the
// bubble's width.
void Builder::placeFooter(qreal inner, bool inlineMeta, bool overMedia)
{
    const QSizeF meta = metaSize();
    if (overMedia) {
        m_out->metaOnDark = true;
        const QSizeF pill = meta + QSizeF(12, 4);
        m_out->metaRect =
            QRectF(m_out->mediaRect.bottomRight() - QPointF(pill.width() + 6, pill.height() + 6), pill);
        // The position is left alone, since a pill lying on the picture takes no height.
        return;
    }
    // A code block ends in its frame, so the time cannot share its last line.
    if (inlineMeta && !m_out->pieces.empty() && !m_out->pieces.back().code) {
        const TextPiece &last = m_out->pieces.back();
        const QTextLine line = last.layout->lineAt(last.layout->lineCount() - 1);
        // The line, a gap of 8 and the time must fit. At 300 of room with a time of 60, a line of
        // 200 makes 268 and shares; one of 240 makes 308 and sends the time below.
        if (line.naturalTextWidth() + 8 + meta.width() <= inner) {
            m_contentWidth = std::max(m_contentWidth, line.naturalTextWidth() + 8 + meta.width());
            const qreal bottom = last.origin.y() + line.y() + line.height();
            // The bottoms of the time and the text line are level. The running position does not
            // move, as no height is added.
            m_out->metaRect = QRectF(QPointF(0, bottom - meta.height()), meta);
            return; // x is placed once the bubble's width is known
        }
    }
    qreal bottom = footerFlow(m_padX, inner, m_y + 4);
    // The meta row ends the flow: beside the last chips when they leave room.
    qreal metaTop = bottom;
    if (!m_out->chips.empty()) {
        const ChipBox &last = m_out->chips.back();
        if (last.rect.right() + 8 + meta.width() <= m_padX + inner) {
            // The chip is 24 high and the time 16, so starting 8 lower makes them end at the same
            // height.
            metaTop = last.rect.top() + 8;
            m_contentWidth = std::max(m_contentWidth, last.rect.right() - m_padX + 8 + meta.width());
            bottom = std::max(bottom, metaTop + meta.height());
        } else {
            // No room beside the chip: the time goes 4 below the chips on its own line.
            metaTop = bottom + 4;
            bottom = metaTop + meta.height();
        }
    } else {
        bottom = metaTop + meta.height();
    }
    m_contentWidth = std::max(m_contentWidth, meta.width());
    m_out->metaRect = QRectF(QPointF(0, metaTop), meta);
    m_y = bottom;
}

bool Builder::unsupported() const
{
    // Everything the bubble can place has a view of its own; a call always
    // shows its entry, a group of media its mosaic or stack.
    if (m_facts.message->type == "call"_L1 || !m_facts.album.isEmpty())
        return false;
    const ContentKind kind = MessageContents::contentKindOf(m_facts.message);
    // A single message whose content has no kind, or whose media is missing, is shown as a line of
    // text instead of a box.
    return kind == ContentKind::None || kind == ContentKind::Missing;
}

void Builder::buildUnsupported(qreal inner)
{
    m_out->mediaLabel = u"Unsupported message type"_s;
    QFont font = AppTheme::font(int(kTextSize));
    font.setItalic(true);
    QTextCharFormat muted;
    muted.setForeground(m_side.meta);
    Measured measured;
    TextPiece piece;
    piece.layout =
        layText(m_out->mediaLabel, font, {{0, int(m_out->mediaLabel.size()), muted}}, inner, measured);
    piece.origin = {m_padX, m_y};
    piece.selectable = false;
    piece.wrapWidth = inner;
    m_out->pieces.push_back(std::move(piece));
    m_contentWidth = std::max(m_contentWidth, measured.natural);
    m_y += measured.height;
}

// Needs the time row at its final x, as the last line of chips is aligned to it.
void Builder::alignFooterToEnd(qreal innerRight)
{
    // Chips of one line move together; the line the meta row ends stops
    // 8 before it.
    for (size_t first = 0; first < m_out->chips.size();) {
        const qreal top = m_out->chips[first].rect.top();
        size_t end = first;
        // Chips lie in reading order and those of a line share the very same top, so a line is an
        // unbroken stretch of the list and plain equality finds its end.
        while (end < m_out->chips.size() && m_out->chips[end].rect.top() == top)
            ++end;
        const qreal right = m_out->chips[end - 1].rect.right();
        // A time beside the chips starts 8 below their top, within their height of 24; on a line
        // of its own it starts 28 below and does not count.
        const bool besideMeta = !m_out->metaRect.isEmpty() && m_out->metaRect.top() >= top &&
                                m_out->metaRect.top() < top + m_out->chips[first].rect.height();
        const qreal shift = (besideMeta ? m_out->metaRect.left() - 8 : innerRight) - right;
        // Lines move to the right or not at all. With the time at 240 and the last chip ending at
        // 100, the whole line moves by 132.
        for (size_t i = first; i < end; ++i)
            m_out->chips[i].rect.translate(std::max<qreal>(shift, 0), 0);
        first = end;
    }
}

std::shared_ptr<BubbleLayout> Builder::build()
{
    const Message &m = m_facts.message;
    m_out->revealed = m_revealed;
    // Set before the early returns, so that each kind of row has its corners.
    m_out->corners =
        bubbleCorners(m_facts.firstInRun, m_facts.lastInRun, m_facts.own, m_context.cornerRadius);
    if (isServiceLine(m)) {
        buildService();
        return m_out;
    }
    if (m.extra().deletedAt || m.extra().moderation) {
        buildPlaceholder();
        return m_out;
    }
    if (buildBigEmoji() || buildSticker())
        return m_out;

    const QString &type = m->type;
    const bool isText = type == "text"_L1;
    const qreal maxWidth = bubbleRoom(m_facts.width, m_context, m_facts.own);
    const ContentKind kind = MessageContents::contentKindOf(m);
    const bool blank = !isText && unsupported();
    const bool mediaBubble = MessageContents::isVisual(kind) && !m_facts.covered;
    // Files and music keep to their content's width.
    const bool fitsContent =
        !m_facts.covered && (FileStack::isStack(m_facts.album) || kind == ContentKind::Document ||
                             (kind == ContentKind::Music && !m.extra().location));
    // Photos, videos and albums size the bubble themselves (past the cap
    // of text bubbles); only a row too narrow for them holds them in.
    qreal mediaWidth = 0;
    if (!isText && !blank) {
        // Visual media may use the whole row, other content stays within the cap for text bubbles.
        const qreal room = mediaBubble ? rowRoom(m_facts.width, m_context, m_facts.own) : maxWidth;
        // The 4 are the two edges of 2 around a photo: a row of 400 without columns has 368 of
        // room and holds media of at most 364.
        mediaWidth = std::min(mediaSize(m_facts.width).width(), std::max<qreal>(room - 4, 120));
    }
    // In a media bubble only the media reaches the edge: the headers, quotes,
    // caption, card, footer and comments keep 6 inside its 2 of padding.
    m_padX = mediaBubble ? 2 + 6 : kPadX;
    // The widest the bubble may get. Photos fix it and files cap it at their content; for the rest
    // it is the usual cap, raised if the content with its padding needs more.
    const qreal bubbleMax = mediaBubble   ? mediaWidth + 4
                            : fitsContent ? mediaWidth + 2 * kPadX
                                          : std::max(maxWidth, mediaWidth + 2 * kPadX);
    const qreal inner = bubbleMax - 2 * (mediaBubble ? 2 : kPadX);
    m_y = mediaBubble ? 2 : kPadY;
    // For a photo of 320 the bubble is 324, the inner width 320 and the headers get 308, which
    // leaves 8 on each side.
    const qreal headerInner = mediaBubble ? inner - 12 : inner;

    buildHeaders(headerInner);
    buildQuote(headerInner);
    // Before the body, because placeFooter asks for the size of the time row and of the chips to
    // choose their places.
    buildMeta();
    buildChips();
    // Without a width of its own the footer flows to the bubble's end.
    const bool footerToEnd = !mediaBubble && !fitsContent;
    if (isText) {
        buildText(m->body.value_or(QString()), m->entities, inner);
        buildLinkCard(inner, m, true);
        // The time may share the last text line only when neither chips nor a link card come
        // between them.
        placeFooter(inner, m_out->chips.empty() && !m_out->link, false);
    } else if (blank) {
        buildUnsupported(inner);
        placeFooter(inner, false, false);
    } else {
        const qreal mediaLeft = m_padX;
        // The media alone starts at the narrow edge; the old value is put back for the caption and
        // the footer.
        m_padX = mediaBubble ? 2 : kPadX;
        buildMedia(mediaBubble ? mediaWidth : std::min(mediaWidth, inner));
        m_padX = mediaLeft;
        // A photo or video alone in its bubble opens the message menu from
        // its top-right corner; while selecting, a click selects instead.
        const bool menu = !m_facts.pending() && !m_context.selecting;
        if (mediaBubble && m_out->tiles.empty() && menu)
            m_out->menuButton = QRectF(m_out->mediaRect.right() - 32, m_out->mediaRect.top(), 32, 32);
        if (m_out->content == ContentKind::Music && menu) {
            m_out->menuButton = ContentGeometry::musicMenu(m_out->mediaRect);
            // Music has its menu beside the content and not on top of a picture.
            m_out->menuOnMedia = false;
        }
        const Message *captioned = captionItem();
        const bool caption = captioned && (type == "image"_L1 || type == "video"_L1 || type == "audio"_L1 ||
                                           type == "document"_L1);
        if (caption) {
            m_y += 4;
            // captionItem answers only for items with a body that is not empty, so it can be read
            // without a check.
            buildText(*(*captioned)->body, (*captioned)->entities, headerInner);
            buildLinkCard(headerInner, *captioned, false);
        }
        // The time lies on the picture only if nothing follows below it; a caption, a card or
        // reactions give it a row of their own.
        const bool overMedia = mediaBubble && !caption && !m_out->link && m_out->chips.empty();
        placeFooter(headerInner, false, overMedia);
        if (overMedia)
            m_y = m_out->mediaRect.bottom();
    }
    buildComments();
    m_y += mediaBubble ? 2 : kPadY;
    // A media bubble keeps the width of its media. Others shrink to their widest element: 130.4 of
    // content becomes 131 plus the padding, up to the maximum.
    const qreal width =
        mediaBubble ? mediaWidth + 4 : std::min(bubbleMax, std::ceil(m_contentWidth) + 2 * kPadX);
    m_out->size = {width, std::ceil(m_y)};
    // Code blocks span the bubble's final inner width.
    for (TextPiece &piece : m_out->pieces) {
        if (!piece.code)
            continue;
        // The boxes were made at the full inner width and would stick out of a bubble that has
        // shrunk; the copy button follows the new right edge.
        piece.box.setWidth(width - 2 * m_padX);
        piece.copyBox.moveLeft(piece.box.right() - piece.copyBox.width());
    }
    // The meta row ends at the bubble's right inner edge.
    if (!m_out->metaOnDark)
        m_out->metaRect.moveLeft(width - (mediaBubble ? 8 : kPadX) - m_out->metaRect.width());
    // Comes after the time row has been moved, since the chips beside it stop at its left edge.
    if (footerToEnd)
        alignFooterToEnd(width - kPadX);
    return m_out;
}

} // namespace BubbleBuild

// Lays a piece out again at its own wrapping width without the formats that stand in for colour
// emoji. The piece must have a layout. Its text already holds line separators in place of line
// breaks, so laying it out twice does not alter it.
std::unique_ptr<QTextLayout> plainTextLayout(const TextPiece &piece)
{
    const QTextLayout &laid = *piece.layout;
    QList<QTextLayout::FormatRange> formats = laid.formats();
    // The emoji formats are the last ones, one for each entry in the piece's list, and are dropped
    // from the end.
    formats.resize(formats.size() - piece.emoji.size());
    BubbleBuild::Measured measured;
    return BubbleBuild::layText(laid.text(), laid.font(), formats, piece.wrapWidth, measured, 0,
                                laid.textOption().alignment());
}

QString shownTextOf(const RowFacts &facts)
{
    // A single message has an empty album, so its own body is used, with or without media.
    const Message *captioned = firstCaptioned(facts.album);
    return (captioned ? *captioned : facts.message)->body.value_or(QString());
}

bool isServiceLine(const Message &message)
{
    // A deleted or moderated service message does not count, because build tests for service lines
    // first and would otherwise not reach its placeholder.
    return message.isService() && !message.extra().deletedAt && !message.extra().moderation;
}

std::shared_ptr<BubbleLayout> buildBubbleLayout(const RowFacts &facts, const BubbleContext &context,
                                                const BubbleLooks &looks, const QSet<int> &revealed)
{
    return BubbleBuild::Builder(facts, context, looks, revealed).build();
}

QString bubbleTimeText(const Message &message)
{
    if (const std::optional<QString> &edited = message.extra().editedAt) {
        // An edit time that cannot be read falls through to the creation time; if that fails too,
        // the text is empty and the time takes no width.
        if (const std::optional<QDateTime> at = parseIsoTime(*edited))
            return editedLabel(*at);
    }
    const std::optional<QDateTime> created = parseIsoTime(message->createdAt);
    return created ? clockTime(*created) : QString();
}
