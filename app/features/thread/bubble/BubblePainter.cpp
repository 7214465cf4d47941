/*
 * Paints one row of a chat thread from geometry and a layout worked out beforehand, and turns a
 * point in a bubble into a text position. paintRow draws the parts around the bubble in row
 * coordinates, moves the origin to the bubble's corner and hands over to a painter for the row's
 * kind; those painters share helpers for headers, quote, chips and time. The helpers have the
 * QPainter in common, so they set the pen, brush and font they need instead of counting on what
 * the step before left. An empty rectangle in the geometry or layout generally means that the part
 * is absent.
 */
#include "features/thread/bubble/BubblePainter.h"

#include "features/stickers/StickerPicture.h"
#include "features/stories/StoryQuotePaint.h"
#include "features/thread/DatePill.h"
#include "features/thread/bubble/BubbleColors.h"

#include "features/thread/bubble/contents/ContentPainter.h"
#include "features/thread/bubble/contents/FileStack.h"
#include "services/media/BubbleAnimations.h"
#include "services/media/BubbleMedia.h"
#include "services/settings/ScreenConfig.h"
#include "services/settings/ViewerSupport.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/avatar/ReceiptTick.h"
#include "widgets/emoji/NotoEmoji.h"
#include "widgets/icons/CheckCircle.h"
#include "widgets/icons/Icons.h"
#include "widgets/media/ImageBlur.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

using namespace Qt::StringLiterals;

namespace BubblePaint {

using BubbleColors::accentColor;
using BubbleColors::metaColor;
using BubbleColors::textColor;
using BubbleColors::withAlpha;

// Ten points, 36 degrees apart, alternate between the outer radius and 0.45 of it, starting
// straight up. In a 12 by 12 box at the origin the first point is (6, 0), and the sixth, an inner
// one, is (6, 8.7). The size comes from the box's width; its height only helps to place the
// centre.
void paintStar(QPainter *painter, const QRectF &box, const QColor &color)
{
    QPainterPath star;
    const QPointF c = box.center();
    const qreal outer = box.width() / 2;
    const qreal inner = outer * 0.45;
    for (int i = 0; i < 10; ++i) {
        const qreal r = i % 2 ? inner : outer;
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        const QPointF p(c.x() + r * std::cos(angle), c.y() + r * std::sin(angle));
        // The first point has to open the path: a lineTo there would draw an edge from (0, 0).
        i == 0 ? star.moveTo(p) : star.lineTo(p);
    }
    star.closeSubpath();
    painter->fillPath(star, color);
}

} // namespace BubblePaint

using namespace BubblePaint;

// Runs clockwise from just after the top left corner. arcTo wants the box of the full circle,
// twice the radius on a side, and counts angles counterclockwise from three o'clock, hence the
// sweeps of -90. With a right edge at 100, a top at 0 and a top right radius of 16, the line stops
// at x = 84 and the arc in the box from 68 to 100 ends at (100, 16). Radii are not clamped: two
// that add up to more than the side they share make the outline double back.
QPainterPath bubblePath(const QRectF &r, const BubbleCorners &c)
{
    QPainterPath path;
    path.moveTo(r.left() + c.topLeft, r.top());
    path.lineTo(r.right() - c.topRight, r.top());
    path.arcTo(QRectF(r.right() - 2 * c.topRight, r.top(), 2 * c.topRight, 2 * c.topRight), 90, -90);
    path.lineTo(r.right(), r.bottom() - c.bottomRight);
    path.arcTo(QRectF(r.right() - 2 * c.bottomRight, r.bottom() - 2 * c.bottomRight, 2 * c.bottomRight,
                      2 * c.bottomRight),
               0, -90);
    path.lineTo(r.left() + c.bottomLeft, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * c.bottomLeft, 2 * c.bottomLeft, 2 * c.bottomLeft), 270, -90);
    path.lineTo(r.left(), r.top() + c.topLeft);
    path.arcTo(QRectF(r.left(), r.top(), 2 * c.topLeft, 2 * c.topLeft), 180, -90);
    path.closeSubpath();
    return path;
}

// Looks for the first line of text level with the point and returns from there. Without clamp the
// point must lie on the text itself. With clamp, the first piece looked at also takes points above
// and below its own lines, so onlyPiece decides which piece gets them; a negative onlyPiece lets
// the search run over the pieces in order.
std::optional<BubbleHit> hitText(const BubbleLayout &layout, QPointF at, bool clamp, int onlyPiece)
{
    for (int p = 0; p < int(layout.pieces.size()); ++p) {
        if (onlyPiece >= 0 && p != onlyPiece)
            continue;
        const TextPiece &piece = layout.pieces[p];
        // Text that is not selectable gives no plain hit, but a clamped call still gets a position
        // in it.
        if (!piece.selectable && !clamp)
            continue;
        // Line positions count from the layout's own corner, and painting draws the layout at
        // piece.origin, so the same offset is taken off here.
        const QPointF local = at - piece.origin;
        const QTextLayout &text = *piece.layout;
        for (int l = 0; l < text.lineCount(); ++l) {
            const QTextLine line = text.lineAt(l);
            const bool lastLine = l == text.lineCount() - 1;
            const bool inLine = local.y() >= line.y() && local.y() < line.y() + line.height();
            // A clamped point above the first line counts for that line and one below the last
            // line for the last; otherwise the line must be level with the point.
            if (!inLine &&
                !(clamp && ((l == 0 && local.y() < line.y()) || (lastLine && local.y() >= line.y()))))
                continue;
            // Level with the line but beside its words ends the whole search, as the bubble may be
            // wider than the text. With a line at x = 0 whose text is 60 wide, a point at 75 hits
            // nothing.
            if (!clamp && (local.x() < line.x() || local.x() > line.x() + line.naturalTextWidth()))
                return std::nullopt;
            BubbleHit hit;
            hit.piece = p;
            // A clamped point above the text goes to its start and one below to its end, whatever
            // its x. Level with a line, clamping picks the nearest gap between characters, and a
            // plain hit picks the character under the point. If character 4 spans x from 20 to 30,
            // a point at 28 gives 5 when clamped and 4 when not.
            if (clamp && l == 0 && local.y() < line.y())
                hit.cursor = line.textStart();
            else if (clamp && lastLine && local.y() >= line.y() + line.height())
                hit.cursor = line.textStart() + line.textLength();
            else
                hit.cursor = line.xToCursor(local.x(), clamp ? QTextLine::CursorBetweenCharacters
                                                             : QTextLine::CursorOnCharacter);
            // The cursor counts within the piece, while segments count from the start of the
            // message's text. With textStart 40 and cursor 5 the offset is 45, which falls in a
            // segment that starts at 42 and is 6 long; 48 would be just past it.
            const int offset = piece.textStart + hit.cursor;
            // A hit in a code piece keeps the default segment, so the caller gets a cursor but no
            // segment.
            if (!piece.code) {
                // The walk goes on after a match, so of two segments covering the same offset the
                // later one is kept.
                for (const LinkifiedText::Block &block : layout.text.blocks()) {
                    for (const LinkifiedText::Segment &segment : block.segments) {
                        if (offset >= segment.start && offset < segment.start + segment.length)
                            hit.segment = segment;
                    }
                }
            }
            return hit;
        }
    }
    return std::nullopt;
}

// The geometry must carry a layout, which is used unchecked. The order of the calls is the
// stacking order: the tint lies behind the bubble, and the failure mark, avatar and selection mark
// go on last.
void BubblePainter::paintRow(const RowGeometry &g, const Selection &selection) const
{
    QPainter *p = m_painter;
    p->setRenderHint(QPainter::Antialiasing);
    if (!g.loadOlder.isEmpty())
        paintLoadOlder(g);
    if (!g.dayLine.isEmpty())
        paintDayLine(g);
    if (!g.divider.isEmpty())
        paintDivider(g);
    const BubbleLayout &layout = *g.layout;
    // The tint is the opacity of an accent band across the painter's window. It reaches 2 above
    // and 2 below the bubble: one from y = 100 to 140 gets a band from 98 to 142.
    if (m_facts.tint > 0) {
        const QRectF band(0, g.bubble.top() - 2, p->device() ? p->window().width() : g.bubble.right(),
                          g.bubble.height() + 4);
        p->fillRect(band, withAlpha(colors().accent, m_facts.tint));
    }
    // Rectangles in the layout are relative to the bubble, those in the geometry to the row. With
    // the bubble at (60, 100), a time box at (200, 30) lands at (260, 130). The restore has to
    // come before the marks and the avatar, or they would be shifted by the bubble's position.
    p->save();
    p->translate(g.bubble.topLeft());
    switch (layout.kind) {
    case RowKind::Service:
        paintService(layout, selection);
        break;
    case RowKind::Placeholder:
        paintPlaceholder(layout);
        break;
    case RowKind::BigEmoji:
        paintBigEmoji(layout);
        break;
    case RowKind::Sticker:
        paintSticker(layout);
        break;
    case RowKind::Bubble:
        paintBubble(layout, selection);
        break;
    }
    p->restore();
    if (!g.failedMark.isEmpty())
        Icons::paint(p, g.failedMark, u"error"_s, colors().danger);
    if (!g.avatar.isEmpty())
        paintAvatar(g);
    if (!g.selectionMark.isEmpty())
        CheckCircle::paint(p, g.selectionMark, m_facts.selected,
                           {colors().accent, Qt::white, colors().textMuted});
}

void BubblePainter::paintLoadOlder(const RowGeometry &g) const
{
    QPainter *p = m_painter;
    p->setPen(QPen(colors().accent, 1));
    p->setBrush(Qt::NoBrush);
    // A pen 1 wide is centred on its path, so the half unit inset keeps the whole stroke inside
    // the button's rectangle.
    p->drawRoundedRect(g.loadOlder.adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    p->setFont(AppTheme::font(14, QFont::DemiBold));
    p->drawText(g.loadOlder, Qt::AlignCenter, BubbleMetrics::loadOlderLabel());
}

void BubblePainter::paintDayLine(const RowGeometry &g) const
{
    DatePill::paint(m_painter, g.dayLine, g.dayText);
}

void BubblePainter::paintDivider(const RowGeometry &g) const
{
    QPainter *p = m_painter;
    // The strip is slightly see-through, so a little of what lies behind it shows under the label.
    p->fillRect(g.divider, withAlpha(colors().surface, 0.85));
    p->setPen(colors().textMuted);
    p->setFont(AppTheme::font(13, QFont::Medium));
    p->drawText(g.divider, Qt::AlignCenter, u"Unread messages"_s);
}

void BubblePainter::paintService(const BubbleLayout &layout, const Selection &selection) const
{
    QPainter *p = m_painter;
    p->setPen(Qt::NoPen);
    p->setBrush(withAlpha(colors().surface, 0.9));
    p->drawRoundedRect(QRectF(QPointF(0, 0), layout.size), 12, 12);
    p->setPen(colors().textMuted);
    // The thread's text selection runs through service lines too.
    for (int i = 0; i < int(layout.pieces.size()); ++i) {
        const TextPiece &piece = layout.pieces[i];
        QList<QTextLayout::FormatRange> marks;
        // Pieces outside the selection get {0, 0} and so no mark. For a selection from position 5
        // in piece 0 to position 3 in piece 2, a middle piece 12 long is marked from 0 to 12 and
        // piece 2 from 0 to 3.
        if (const auto [from, to] = selection.rangeIn(i, int(piece.layout->text().size())); to > from) {
            QTextLayout::FormatRange range;
            range.start = from;
            range.length = to - from;
            range.format.setBackground(withAlpha(colors().accent, 0.30));
            marks.append(range);
        }
        // The marks are applied for this draw call alone; the stored layout is not changed, so the
        // selection can move without laying out the text again.
        piece.layout->draw(p, piece.origin, marks);
    }
}

void BubblePainter::paintPlaceholder(const BubbleLayout &layout) const
{
    QPainter *p = m_painter;
    // Inset by half a unit for the edge: at 200 by 40 the path runs from 0.5 to 199.5 across, and
    // the stroke fills exactly 0 to 200.
    const QPainterPath path =
        bubblePath(QRectF(QPointF(0.5, 0.5), layout.size - QSizeF(1, 1)), layout.corners);
    p->setPen(QPen(colors().divider, 1));
    p->setBrush(colors().surface);
    p->drawPath(path);
    p->setPen(colors().textMuted);
    for (const TextPiece &piece : layout.pieces)
        piece.layout->draw(p, piece.origin);
}

// The background comes first, as everything else lies on it. The menu button and the time follow
// the media, because both have a variant meant to sit on top of a picture and would otherwise be
// painted over.
void BubblePainter::paintBubble(const BubbleLayout &layout, const Selection &selection) const
{
    QPainter *p = m_painter;
    const bool own = layout.own;
    const QColor fill = own ? colors().bubbleOut : colors().bubbleIn;
    const QPainterPath outline =
        bubblePath(QRectF(QPointF(0.5, 0.5), layout.size - QSizeF(1, 1)), layout.corners);
    p->fillPath(outline, fill);
    // A bubble as light as the chat's background gets a hairline edge.
    if (std::abs(fill.lightnessF() - colors().background.lightnessF()) < 0.04)
        p->strokePath(outline, QPen(colors().divider, 1));
    paintHeaders(layout);
    paintQuote(layout);
    paintMedia(layout);
    paintMenuButton(layout);
    paintPieces(layout, selection, textColor(own));
    paintLinkCard(layout);
    paintChips(layout, own);
    paintMeta(layout);
    paintComments(layout);
}

// There is no bubble behind the emoji, so the chips are asked for in the colours of the incoming
// side even when the message is the user's own.
void BubblePainter::paintBigEmoji(const BubbleLayout &layout) const
{
    paintHeaders(layout);
    for (size_t i = 0; i < layout.emoji.size(); ++i) {
        // The index is part of the animation's key, so the same emoji twice in one message runs as
        // two animations: message "ab" gives "ab/0" and "ab/1".
        const BubbleLayout::EmojiBox &box = layout.emoji[i];
        // Three rounds each time the row comes back on screen.
        const QImage frame =
            m_looks.media
                ? m_looks.media->animations().emojiFrame(m_facts.message->id + u'/' + QString::number(i),
                                                         box.emoji, 3, false, m_painter, box.rect)
                : QImage();
        NotoEmoji::paint(m_painter, box.rect, box.emoji, frame);
    }
    paintChips(layout, false);
    paintMeta(layout);
}

// Headers and quote are drawn only when the layout has a card to put them on; the sticker itself
// goes into mediaRect either way. The message must have its sticker set, as it is read without a
// check.
void BubblePainter::paintSticker(const BubbleLayout &layout) const
{
    QPainter *p = m_painter;
    if (!layout.card.isEmpty()) {
        p->setPen(Qt::NoPen);
        p->setBrush(layout.own ? colors().bubbleOut : colors().bubbleIn);
        p->drawRoundedRect(layout.card, 12, 12);
        paintHeaders(layout);
        paintQuote(layout);
    }
    // The sticker plays in place unless motion is reduced or power saving is
    // on; an empty box while it loads, the unavailable face when it cannot.
    const AppSettings *settings = m_looks.media ? m_looks.media->settings() : nullptr;
    // The cast holds only when the painter works on a widget. For an image or another device the
    // target stays null.
    QWidget *target = p->device() && p->device()->devType() == QInternal::Widget
                          ? static_cast<QWidget *>(p->device())
                          : nullptr;
    // When there are no settings to ask, the last argument is false, the same as when motion is
    // reduced.
    StickerPicture::paintInPlace(p, layout.mediaRect, m_facts.message->sticker->media, target,
                                 settings && !ScreenConfig::reduceMotion(settings));
    paintChips(layout, false);
    paintMeta(layout);
}

void BubblePainter::paintMenuButton(const BubbleLayout &layout) const
{
    paintMenuButton(layout.menuButton, layout.menuOnMedia);
}

// Serves both the bubble's own button and those on album tiles. The drawing is centred and smaller
// than the button: a 32 by 32 button gets a 24 wide disc and an 18 wide icon.
void BubblePainter::paintMenuButton(const QRectF &button, bool onMedia) const
{
    if (button.isEmpty())
        return;
    QPainter *p = m_painter;
    const QRectF circle = button.adjusted(4, 4, -4, -4);
    const QRectF icon(circle.center() - QPointF(9, 9), QSizeF(18, 18));
    // On the bubble the icon takes a softened text colour and needs no disc. On a picture the
    // colours below are unknown, so a translucent black disc goes under a white icon to keep it
    // visible.
    if (!onMedia) {
        const QColor ink = m_facts.own ? colors().bubbleOutText : colors().text;
        Icons::paint(p, icon, u"more"_s, withAlpha(ink, 0.75));
        return;
    }
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0, 0, 0, 66));
    p->drawEllipse(circle);
    Icons::paint(p, icon, u"more"_s, Qt::white);
}

// The badge belongs to the sender's line and is skipped when there is no sender; the forwarded
// line stands on its own.
void BubblePainter::paintHeaders(const BubbleLayout &layout) const
{
    QPainter *p = m_painter;
    if (!layout.sender.isEmpty()) {
        p->setPen(layout.senderColor);
        p->setFont(AppTheme::font(12, QFont::DemiBold));
        p->drawText(layout.senderRect, Qt::AlignLeft | Qt::AlignVCenter, layout.sender);
        if (!layout.badge.isEmpty()) {
            p->setPen(colors().textMuted);
            p->setFont(AppTheme::font(11));
            // The badge fills what the name leaves. In a bubble 300 wide with the name ending at
            // 120, it runs from 124 for 168 and stops at 292, which leaves 8 to the edge; a longer
            // badge is cut with an ellipsis.
            const QRectF badge(layout.senderRect.right() + 4, layout.senderRect.top(),
                               layout.size.width() - layout.senderRect.right() - 12,
                               layout.senderRect.height());
            p->drawText(badge, Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetricsF(p->font()).elidedText(layout.badge, Qt::ElideRight, badge.width()));
        }
    }
    if (!layout.forwarded.isEmpty()) {
        // The heavier weight marks a forwarded line that can be tapped.
        const bool tappable = BubbleMetrics::forwardTappable(m_facts.message, m_context);
        p->setPen(accentColor(layout.own));
        p->setFont(AppTheme::font(12, tappable ? QFont::DemiBold : QFont::Normal));
        p->drawText(layout.forwardedRect, Qt::AlignLeft | Qt::AlignVCenter, layout.forwarded);
    }
}

// A missing quoteText means that there is no quote. The variables left and top hold where the text
// begins: a thumbnail pushes it to the right and an author line pushes it down by 18.
void BubblePainter::paintQuote(const BubbleLayout &layout) const
{
    if (!layout.quoteText)
        return;
    QPainter *p = m_painter;
    const QRectF &r = layout.quoteRect;
    p->setPen(Qt::NoPen);
    p->setBrush(layout.quoteColor);
    p->drawRoundedRect(QRectF(r.left(), r.top(), 3, r.height()), 1.5, 1.5);
    qreal top = r.top();
    qreal left = r.left() + 11;
    // A story's thumbnail takes precedence over a quoted message's. The latter also needs the
    // quoted message itself, since paintThumb reads from it. With the quote at x = 12 the text
    // starts at 23; a message thumbnail ending at 59 moves it to 63.
    if (!layout.storyId.isEmpty()) {
        StoryQuotePaint::paintThumb(p, layout.quoteThumb, layout.storyQuote);
        left = layout.quoteThumb.right() + 8;
    } else if (!layout.quoteThumb.isEmpty() && layout.quoted) {
        paintThumb(layout.quoteThumb, *layout.quoted);
        left = layout.quoteThumb.right() + 4;
    }
    if (!layout.quoteAuthor.isEmpty()) {
        p->setPen(layout.quoteColor);
        p->setFont(AppTheme::font(13, QFont::DemiBold));
        p->drawText(QRectF(left, top, r.right() - left, 18), Qt::AlignLeft | Qt::AlignVCenter,
                    layout.quoteAuthor);
        top += 18;
    }
    p->setPen(metaColor(layout.own));
    layout.quoteText->draw(p, QPointF(left, top));
    // Emoji pictures are a second pass over the text and need the same origin, or they would sit
    // beside their places in the line.
    WrappedEmoji::draw(p, QPointF(left, top), *layout.quoteText, layout.quoteEmoji);
}

void BubblePainter::paintThumb(const QRectF &box, const Message &quoted) const
{
    QPainter *p = m_painter;
    const qreal ratio = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    // Asks for twice the box's width in device pixels, so 144 for a box 36 wide at a ratio of 2. A
    // picture twice as wide as it is tall has just that width once it is scaled to cover the
    // square.
    const QImage image = m_looks.thumbnail
                             ? m_looks.thumbnail(quoted, int(std::round(box.width() * 2 * ratio)), p, box)
                             : QImage();
    QPainterPath clip;
    clip.addRoundedRect(box, 4, 4);
    p->save();
    // Intersecting keeps a clip the painter already has, such as the area being repainted; the
    // restore at the end takes the rounded one off again.
    p->setClipPath(clip, Qt::IntersectClip);
    if (image.isNull()) {
        // A picture still loading, or one that cannot be decoded: an empty
        // square keeps its place.
        p->fillRect(box, withAlpha(textColor(m_facts.own), 0.12));
    } else {
        // Cover the square; a spoiler is blurred (a Gaussian of 4 at the size
        // shown).
        const QSizeF scaled = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        // Centred, so the overflow is cut evenly. A 200 by 100 picture covering a 36 square
        // becomes 72 by 36, and the clip removes 18 on the left and 18 on the right.
        const QRectF target(box.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
        // The picture is brought to its shown size before the blur, so a spoiler looks equally
        // blurred whatever the size of its source. At a ratio of 2 the blur works with 8 device
        // pixels, which is again 4 on screen.
        if (quoted->media && quoted->media->spoiler) {
            const qreal ratio = p->device()->devicePixelRatioF();
            const QImage shown =
                image.scaled((scaled * ratio).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            p->drawImage(target, ImageBlur::gaussian(shown, 4 * ratio));
        } else {
            p->drawImage(target, image);
        }
    }
    p->restore();
}

// The cases exclude one another and their order matters: a cover hides whatever is below it, then
// come a stack of files, an album, a single content and last a call.
void BubblePainter::paintMedia(const BubbleLayout &layout) const
{
    if (layout.mediaRect.isEmpty())
        return;
    QPainter *p = m_painter;
    // This returns before a content painter is made, so nothing of the hidden media is drawn under
    // the cover.
    if (layout.covered) {
        // Someone not in the contacts sent it: covered until tapped.
        const QRectF &r = layout.mediaRect;
        QLinearGradient fill(r.topLeft(), r.bottomRight());
        fill.setColorAt(0, withAlpha(colors().textMuted, 0.35));
        fill.setColorAt(1, withAlpha(colors().textMuted, 0.15));
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        p->drawRoundedRect(r, 8, 8);
        const QPointF centre = r.center();
        // Icon and label are centred as a group: the icon starts 26 above the middle and the label
        // ends 26 below it.
        Icons::paint(p, QRectF(centre.x() - 14, centre.y() - 26, 28, 28), u"eye-off"_s, Qt::white);
        p->setFont(AppTheme::font(13, QFont::Medium));
        const QRectF label(r.left(), centre.y() + 6, r.width(), 20);
        // The first pass is a dark copy one unit lower, a shadow that keeps the white label
        // readable on a light gradient.
        p->setPen(QColor(0, 0, 0, 90));
        p->drawText(label.translated(0, 1), Qt::AlignCenter, u"Tap to view"_s);
        p->setPen(Qt::white);
        p->drawText(label, Qt::AlignCenter, u"Tap to view"_s);
        return;
    }
    const bool own = layout.own;
    const QRectF &r = layout.mediaRect;
    const bool visual = MessageContents::isVisual(layout.content);
    // Pictures follow the tighter of the bubble's two top corners, less 2: corners of 18 and 6
    // give 4. The floor of 0 matters for corners below 2, where the radius would turn negative.
    const qreal radius =
        visual ? std::max<qreal>(0, std::min(layout.corners.topLeft, layout.corners.topRight) - 2) : 8;
    // A file stack keeps its entries in the same tiles list, so it must be tested before the
    // album, which would otherwise take them.
    if (layout.fileStack) {
        FileStack::paint(p, layout.tiles, m_looks.media, own);
        return;
    }
    if (!layout.tiles.empty()) {
        p->save();
        QPainterPath clip;
        clip.addRoundedRect(r, radius, radius);
        // One clip rounds the album as a whole, which is why the tiles are painted with a radius
        // of 0: only the outer corners are round.
        p->setClipPath(clip, Qt::IntersectClip);
        // Shows through wherever the tiles leave a gap.
        p->fillRect(r, colors().divider);
        QList<Message> members;
        for (const BubbleLayout::AlbumTile &tile : layout.tiles) {
            ContentPainter(p, m_looks.media, own, 0).asTile().paint(tile.message, tile.content, tile.rect);
            paintMenuButton(tile.menuButton, true);
            members.append(tile.message);
        }
        // The pill needs the complete list of messages and has to lie over the tiles, so it waits
        // until the loop is done.
        AlbumPill::of(members, m_looks.media).paint(p, r.topLeft());
        p->restore();
        return;
    }
    if (layout.content != ContentKind::None) {
        ContentPainter(p, m_looks.media, own, radius).paint(m_facts.message, layout.content, r);
        return;
    }
    if (m_facts.message->type == "call"_L1)
        paintCall(layout);
}

void BubblePainter::paintCall(const BubbleLayout &layout) const
{
    // A call the user missed reads in the danger colour, icon and title alike.
    QPainter *p = m_painter;
    const QRectF &r = layout.mediaRect;
    const std::optional<MessageCall> &call = m_facts.message.extra().call;
    // Without call details the row is drawn in the ordinary colours.
    const bool missed = call && call->missedBy(layout.own);
    const QRectF icon(r.left() + 6, r.center().y() - 11, 22, 22);
    Icons::paint(p, icon, layout.mediaIcon, missed ? colors().danger : accentColor(layout.own));
    p->setPen(missed ? colors().danger : textColor(layout.own));
    p->setFont(AppTheme::font(int(BubbleMetrics::kTextSize), QFont::DemiBold));
    // The title takes the rest of the width after the icon. In a row from 0 to 200 the icon covers
    // 6 to 28, and the title runs from 36 for 164, elided if longer.
    const QRectF title(icon.right() + 8, r.top(), r.right() - icon.right() - 8, r.height());
    p->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(p->font()).elidedText(layout.mediaLabel, Qt::ElideRight, title.width()));
}

void BubblePainter::paintLinkCard(const BubbleLayout &layout) const
{
    if (!layout.link)
        return;
    const BubbleLayout::LinkCard &card = *layout.link;
    QPainter *p = m_painter;
    const bool own = layout.own;
    const QColor accent = accentColor(own);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(accent);
    p->drawRoundedRect(QRectF(card.rect.left(), card.rect.top(), 3, card.rect.height()), 1.5, 1.5);
    const qreal left = card.rect.left() + 11;
    // A picture beside the text ends it 8 earlier; one that starts at or before the text's left
    // edge is not beside it, and the text keeps the full width. For a card from 12 to 300, a
    // picture at 240 ends the text at 232 and one at 12 leaves it at 300.
    const qreal right =
        card.picture.isEmpty() || card.picture.left() <= left ? card.rect.right() : card.picture.left() - 8;
    qreal y = card.rect.top();
    // Draws one block at y and moves y below it, so the order of the calls is the order on the
    // card, and empty text takes no room. No wrapping is requested, so the line breaks must
    // already be in the text: two breaks at a spacing of 16.4 make 3 times 17, or 51.
    auto lines = [&](const QString &text, const QFont &font, const QColor &color) {
        if (text.isEmpty())
            return;
        const qreal height = (text.count(u'\n') + 1) * std::ceil(QFontMetricsF(font).lineSpacing());
        p->setFont(font);
        p->setPen(color);
        p->drawText(QRectF(left, y, right - left, height), Qt::AlignLeft | Qt::AlignTop, text);
        y += height;
    };
    if (!card.site.isEmpty()) {
        p->setFont(AppTheme::font(13, QFont::DemiBold));
        p->setPen(accent);
        p->drawText(QRectF(left, y, right - left, 18), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetricsF(p->font()).elidedText(card.site, Qt::ElideRight, right - left));
        y += 18;
    }
    lines(card.title, BubbleMetrics::linkTitleFont(), textColor(own));
    lines(card.description, AppTheme::font(13), textColor(own));
    if (!card.picture.isEmpty()) {
        QPainterPath clip;
        clip.addRoundedRect(card.picture, 6, 6);
        // The clip holds until the restore at the end, so the text has to be drawn before this
        // point.
        p->setClipPath(clip);
        // Remains visible as the picture's background while there is no image to put over it.
        p->fillRect(card.picture, card.video ? QColor(Qt::black) : withAlpha(textColor(own), 0.08));
        const QImage image =
            m_looks.media ? m_looks.media->remoteImage(card.imageUrl, card.pixelWidth(card.picture.width()),
                                                       p, card.picture)
                          : QImage();
        if (!image.isNull()) {
            p->setRenderHint(QPainter::SmoothPixmapTransform);
            const QSizeF size =
                QSizeF(image.size()).scaled(card.picture.size(), Qt::KeepAspectRatioByExpanding);
            p->drawImage(QRectF(card.picture.center() - QPointF(size.width() / 2, size.height() / 2), size),
                         image);
        }
        if (card.video) {
            // The glyph's insets of 15 and 5 turn the 64 by 44 badge into a 34 by 34 square.
            const QRectF badge(card.picture.center() - QPointF(32, 22), QSizeF(64, 44));
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(0xFFFF0000u));
            p->drawRoundedRect(badge, 12, 12);
            ContentGlyphs::play(p, badge.adjusted(15, 5, -15, -5), Qt::white);
        }
    }
    p->restore();
}

// Goes through the pieces in order; the index i is also the one the selection counts by, so it
// must match the order in the layout.
void BubblePainter::paintPieces(const BubbleLayout &layout, const Selection &selection,
                                const QColor &text) const
{
    QPainter *p = m_painter;
    const QColor selectionColor =
        layout.own ? withAlpha(colors().bubbleOutAccent, 0.35) : withAlpha(colors().accent, 0.30);
    for (int i = 0; i < int(layout.pieces.size()); ++i) {
        const TextPiece &piece = layout.pieces[i];
        if (piece.code) {
            p->setPen(Qt::NoPen);
            p->setBrush(withAlpha(text, 0.08));
            p->drawRoundedRect(piece.box, 6, 6);
            // The header strip is as tall as the copy button's box. Its tint lies over that of the
            // whole block, which makes it a little stronger than the code below.
            const qreal headerHeight = piece.copyBox.height();
            QPainterPath header;
            header.addRoundedRect(QRectF(piece.box.topLeft(), QSizeF(piece.box.width(), headerHeight)), 6, 6);
            p->fillPath(header, withAlpha(text, 0.06));
            const QColor label = accentColor(layout.own);
            p->setPen(label);
            p->setFont(AppTheme::font(12, QFont::DemiBold));
            const QRectF language(piece.box.left() + 8, piece.box.top(),
                                  piece.copyBox.left() - piece.box.left() - 8, headerHeight);
            p->drawText(
                language, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(p->font()).elidedText(piece.language, Qt::ElideRight, language.width()));
            Icons::paint(p, QRectF(piece.copyBox.center() - QPointF(8, 8), QSizeF(16, 16)), u"copy"_s, label);
        }
        // Set for code pieces too, because their header leaves the accent colour in the pen.
        p->setPen(text);
        QList<QTextLayout::FormatRange> marks;
        if (const auto [from, to] = selection.rangeIn(i, int(piece.layout->text().size()));
            piece.selectable && to > from) {
            QTextLayout::FormatRange range;
            range.start = from;
            range.length = to - from;
            range.format.setBackground(selectionColor);
            marks.append(range);
        }
        // A marked piece with emoji is drawn from its plain text layout instead, and the picture
        // pass is skipped. The marks were measured on piece.layout, so their positions must fit
        // the plain layout's text as well.
        if (!marks.isEmpty() && !piece.emoji.isEmpty()) {
            plainTextLayout(piece)->draw(p, piece.origin, marks);
            continue;
        }
        piece.layout->draw(p, piece.origin, marks);
        WrappedEmoji::draw(p, piece.origin, *piece.layout, piece.emoji);
    }
}

// The side picks the accent colour apart from who sent the message: rows without a bubble pass
// false. The user's own reactions get the stronger tint.
void BubblePainter::paintChips(const BubbleLayout &layout, bool ownSide) const
{
    QPainter *p = m_painter;
    const QColor accent = accentColor(ownSide);
    const QFont countFont = AppTheme::font(12, QFont::DemiBold);
    for (const ChipBox &chip : layout.chips) {
        p->setPen(Qt::NoPen);
        p->setBrush(withAlpha(accent, chip.mine ? 0.30 : 0.14));
        p->drawRoundedRect(chip.rect, 14, 14);
        // The animation below fills this same box. Its key includes the burst number, so a new
        // burst starts a new round while repaints during one share a key.
        const QRectF emoji(chip.rect.left() + 8, chip.rect.top() + 3, 18, 18);
        // Each burst plays one round, once, while the chip is on screen.
        const QImage frame = chip.burst > 0 && m_looks.media
                                 ? m_looks.media->animations().emojiFrame(
                                       BubbleAnimations::chipKey(chip.messageId, chip.emoji, chip.burst),
                                       chip.emoji, 1, true, p, emoji)
                                 : QImage();
        // The still picture between bursts, the round's frames during one.
        NotoEmoji::paint(p, emoji, chip.emoji, frame);
        // A chip shows either its label or faces; a label ends the work on this chip.
        if (!chip.label.isEmpty()) {
            p->setFont(countFont);
            p->setPen(accent);
            p->drawText(QRectF(emoji.right() + 4, chip.rect.top(), chip.rect.right() - emoji.right() - 4,
                               chip.rect.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, chip.label);
            continue;
        }
        // Faces are 18 wide and step by 20. For a chip at x = 0 the emoji covers 8 to 26, and the
        // faces start at 30, 50 and so on.
        qreal x = emoji.right() + 4;
        for (const AvatarSpec &face : chip.faces) {
            paintUserAvatar(QRectF(x, chip.rect.top() + 3, 18, 18), face);
            x += 20;
        }
    }
}

void BubblePainter::paintComments(const BubbleLayout &layout) const
{
    if (layout.commentsRect.isEmpty())
        return;
    QPainter *p = m_painter;
    const QColor ink = metaColor(layout.own);
    const QRectF &r = layout.commentsRect;
    // An eye, then the count of views; a speech bubble, then the comments.
    const QRectF eye(r.left(), r.center().y() - 4, 12, 8);
    p->setPen(QPen(ink, 1.2));
    p->setBrush(Qt::NoBrush);
    p->drawEllipse(eye);
    p->setBrush(ink);
    p->drawEllipse(eye.center(), 2, 2);
    p->setFont(AppTheme::font(11));
    const QFontMetricsF fm(p->font());
    // From here x is a running position. With the box at 0 and a view count 20 wide, the count
    // starts at 16, the speech bubble at 44 and the comments at 60. The extra 1 in the text widths
    // keeps rounding from clipping the last digit.
    qreal x = r.left() + 16;
    p->drawText(QRectF(x, r.top(), fm.horizontalAdvance(layout.views) + 1, r.height()), Qt::AlignVCenter,
                layout.views);
    x += fm.horizontalAdvance(layout.views) + 8;
    Icons::paint(p, QRectF(x, r.center().y() - 6, 12, 12), u"chat"_s, ink);
    x += 16;
    // Set again so that the count does not depend on the pen the icon leaves behind.
    p->setPen(ink);
    p->drawText(QRectF(x, r.top(), r.right() - x + 1, r.height()), Qt::AlignVCenter, layout.comments);
}

void BubblePainter::paintMeta(const BubbleLayout &layout) const
{
    if (layout.metaRect.isEmpty())
        return;
    QPainter *p = m_painter;
    QRectF r = layout.metaRect;
    QColor ink = metaColor(layout.own);
    // The pill fills the full rectangle, and only then is r shrunk, so star, time and mark sit
    // inside its padding. White replaces the normal ink, which is chosen for the bubble's colour.
    if (layout.metaOnDark) {
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(0, 0, 0, 115));
        p->drawRoundedRect(r, 10, 10);
        r.adjust(6, 2, -6, -2);
        ink = Qt::white;
    }
    // Star, time and mark are placed one after another with no check against the right edge, so
    // the layout has to reserve the same widths. From 0, a star puts the time at 15; a time 30
    // wide puts the mark at 48.
    qreal x = r.left();
    if (layout.starred) {
        paintStar(p, QRectF(x, r.center().y() - 6, 12, 12), ink);
        x += 15;
    }
    p->setPen(ink);
    p->setFont(AppTheme::font(11));
    const qreal timeWidth = QFontMetricsF(p->font()).horizontalAdvance(layout.time);
    p->drawText(QRectF(x, r.top(), timeWidth + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, layout.time);
    x += timeWidth + 3;
    // A mark other than the tick or the clock draws nothing here.
    const QRectF mark(x, r.center().y() - 7, 14, 14);
    if (layout.mark == MetaMark::Tick)
        ReceiptTick::paint(p, mark, layout.receipt, layout.own, layout.metaOnDark);
    else if (layout.mark == MetaMark::Clock)
        Icons::paint(p, mark, u"clock"_s, ink);
}

void BubblePainter::paintAvatar(const RowGeometry &g) const
{
    const QString &sender = m_facts.message->senderId;
    // An anonymous sender is not looked up by id; the context supplies the picture for those
    // below.
    std::optional<AvatarSpec> look =
        m_looks.userAvatar && !m_facts.message->anonymous ? m_looks.userAvatar(sender) : std::nullopt;
    if (m_facts.message->anonymous)
        look = m_context.anonymousAvatar;
    // With no look found, one is made from the sender's name, or "?" when that is empty, and the
    // sender's id.
    if (!look)
        look = AvatarSpec{{}, m_facts.senderName.isEmpty() ? u"?"_s : m_facts.senderName, sender, {}, false};
    paintUserAvatar(g.avatar, *look);
}

// The photo is requested in device pixels, so a box 18 wide at a ratio of 2 asks for 36. Without
// an address or a media service the photo stays null and is passed on like that. The leading :: on
// the last call is needed because the member paintAvatar hides the free function of that name.
void BubblePainter::paintUserAvatar(const QRectF &box, const AvatarSpec &look) const
{
    // The photo once it has loaded (the media repaints the list then).
    QImage photo;
    if (look.photoUrl && m_looks.media)
        photo = m_looks.media->remoteImage(*look.photoUrl,
                                           int(box.width() * m_painter->device()->devicePixelRatioF()));
    ::paintAvatar(m_painter, box, look, photo);
}
