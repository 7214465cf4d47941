/*
 * Measures and paints the bubble of media still being sent, and turns a click on it into a
 * request. The constructor does the whole layout: the preview first, then the status line below it
 * with its buttons, then the frame's size, and last a shift that lines up narrower parts with the
 * right edge. The rectangles count from the frame's top left; painting moves the painter there,
 * and hit tests take points in the same coordinates. Nothing is measured again later, so changed
 * items need a new bubble.
 */
#include "features/thread/bubble/contents/OutgoingMediaBubble.h"

#include "features/thread/bubble/contents/GifImageLook.h"

#include "features/thread/bubble/BubbleColors.h"
#include "features/thread/bubble/contents/ContentPainter.h"
#include "features/thread/bubble/contents/MediaSizes.h"
#include "services/media/BubbleMedia.h"
#include "services/media/MediaTypes.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace OutgoingBubbleLooks {

constexpr qreal kPad = 8; // inside the frame, every side
constexpr qreal kMaxFrame = 280;
// 264: what the widest frame leaves for a preview or a wrapped error.
constexpr qreal kInner = kMaxFrame - 2 * kPad;
constexpr qreal kGap = 4;
constexpr qreal kRing = 48;
constexpr qreal kButtonHeight = 24;
constexpr qreal kPreviewRadius = 8;

QColor secondary()
{
    return BubbleColors::withAlpha(Qt::white, 0.7);
}

QColor black(qreal alpha)
{
    return QColor(0, 0, 0, int(std::lround(alpha * 255)));
}

QString percent(double progress)
{
    return QString::number(std::lround(std::clamp(progress, 0.0, 1.0) * 100)) + u"%"_s;
}

bool failed(const OutgoingMedia &item)
{
    return item.error.has_value();
}

// A failure outranks waiting, so an item with both an error and the waiting flag counts as failed.
bool waiting(const OutgoingMedia &item)
{
    return !failed(item) && item.waiting;
}

bool isImage(const OutgoingMedia &item)
{
    return item.category == MediaCategory::Image;
}

} // namespace OutgoingBubbleLooks

using namespace OutgoingBubbleLooks;

OutgoingMediaBubble::OutgoingMediaBubble(QList<OutgoingMedia> items, qreal available, qreal windowWidth,
                                         BubbleMedia *media)
    : m_items(std::move(items)), m_media(media)
{
    // With no items nothing is measured and paint draws nothing; the steps below read the first
    // item and divide by the count.
    if (m_items.isEmpty())
        return;
    const QSizeF content = isAlbum() ? layOutAlbum(available) : layOutSingle(windowWidth);
    // The status line's top depends on the content's height, so the preview is measured first: a
    // 240 × 180 picture puts the line at 8 + 180 + 4 = 192.
    layOutStatus(content.width(), kPad + content.height() + kGap);
    m_size.setWidth(std::min(kMaxFrame, std::max({content.width(), m_statusRect.width(),
                                                  m_buttons.empty() ? 0.0 : m_buttons.front().rect.width()}) +
                                            2 * kPad));
    qreal bottom = m_statusRect.bottom();
    for (const Button &button : m_buttons)
        bottom = std::max(bottom, button.rect.bottom());
    m_size.setHeight(bottom + kPad);
    // The column is aligned to the frame's end: move everything narrower
    // than the frame to its right edge.
    const qreal right = m_size.width() - kPad;
    auto alignEnd = [right](QRectF &rect) { rect.moveRight(right); };
    if (!isAlbum()) {
        alignEnd(m_preview);
        // The layout left the ring at the origin, because its centre is known only after the
        // preview has moved: at the left end of a row, in the middle of the other looks.
        for (Ring &ring : m_rings)
            ring.rect.moveCenter(m_look == Look::Row
                                     ? QPointF(m_preview.left() + kRing / 2, m_preview.center().y())
                                     : m_preview.center());
    } else {
        // An album moves as one piece: the same shift for preview, tiles, rings and caption keeps
        // them in place relative to one another.
        const qreal shift = right - m_preview.right();
        m_preview.translate(shift, 0);
        for (QRectF &tile : m_tiles)
            tile.translate(shift, 0);
        for (Ring &ring : m_rings)
            ring.rect.translate(shift, 0);
        m_captionRect.translate(shift, 0);
    }
    alignEnd(m_statusRect);
    // Buttons sit in one row under the status line, the last at the end.
    qreal x = right;
    // Goes from the last button to the first, so the last one ends at the right edge and the one
    // before it stops 4 to its left.
    for (auto it = m_buttons.rbegin(); it != m_buttons.rend(); ++it) {
        it->rect.moveRight(x);
        x = it->rect.left() - kGap;
    }
}

QString OutgoingMediaBubble::key() const
{
    if (isAlbum())
        return u"outgoing-album-"_s + m_items.first().albumId.value_or(QString());
    return m_items.isEmpty() ? QString() : u"outgoing-"_s + m_items.first().id;
}

std::optional<QImage> OutgoingMediaBubble::pictureOf(const OutgoingMedia &item, int pixelHeight) const
{
    if (!m_media)
        return std::nullopt;
    return m_media->localPicture(item.file, QSize(0, pixelHeight));
}

// Picks the look, the preview's box and the single ring. GIF data is tested before the category,
// so an item that has it takes the GIF look whatever its category is.
QSizeF OutgoingMediaBubble::layOutSingle(qreal windowWidth)
{
    const OutgoingMedia &item = m_items.first();
    QSizeF box;
    if (item.gif) {
        m_look = Look::Gif;
        std::optional<qreal> aspect;
        // A side of 0 leaves the ratio unset, and gifBubbleSize then falls back to 0.8 instead of
        // this line dividing by 0.
        if (item.gif->width >= 1 && item.gif->height >= 1)
            aspect = qreal(item.gif->width) / qreal(item.gif->height);
        box = MediaSizes::gifBubbleSize(aspect, windowWidth >= 600, windowWidth);
        // A window just below 600 can give more than the frame holds: at 590 a ratio of 2 gives
        // 295 × 147.5, which shrinks to 264 × 132 with its shape kept.
        if (box.width() > kInner)
            box = box.scaled(kInner, box.height(), Qt::KeepAspectRatio);
    } else if (isImage(item)) {
        m_look = Look::Image;
        // 180 high and as wide as the picture's shape allows; the stand-in
        // (and a picture still being decoded) is 240 wide.
        box = {240, 180};
        const std::optional<QImage> picture = pictureOf(item, 540);
        // At 180 high, a 1600 × 900 picture would be 320 wide and is held to 264, while a 900 ×
        // 1200 one is 135 wide.
        if (picture && !picture->isNull() && picture->height() > 0)
            box.setWidth(std::clamp(180.0 * picture->width() / picture->height(), 48.0, kInner));
    } else if (item.category == MediaCategory::Video) {
        m_look = Look::Video;
        box = {240, 160};
    } else {
        m_look = Look::Row;
        box = {MediaSizes::kVoiceWidth, kRing};
    }
    m_preview = QRectF(QPointF(kPad, kPad), box);
    m_rings.push_back({QRectF(0, 0, kRing, kRing), item.clientMessageId, failed(item), item.progress});
    return box;
}

// Returns the size of the mosaic with its caption, without the frame's inner space, though the
// rectangles it stores already include that offset.
QSizeF OutgoingMediaBubble::layOutAlbum(qreal available)
{
    // The frame's inner 264 decides unless less than 280 is available; then the width is what is
    // available less 16.
    const qreal width = std::min({kInner, available - 2 * kPad, 420.0});
    // No ratios are passed, so the tiles' shapes depend on the count and width alone: three items
    // at 264 give a top tile 198 high and two of 131 × 131 below it.
    const QList<QRectF> tiles = MediaSizes::albumMosaic(int(m_items.size()), width);
    qreal height = 0;
    for (qsizetype i = 0; i < tiles.size() && i < m_items.size(); ++i) {
        const QRectF tile = tiles[i].translated(kPad, kPad);
        m_tiles.push_back(tile);
        QRectF ring(0, 0, kRing, kRing);
        ring.moveCenter(tile.center());
        const OutgoingMedia &item = m_items[i];
        m_rings.push_back({ring, item.clientMessageId, failed(item), item.progress});
        height = std::max(height, tiles[i].bottom());
    }
    m_preview = QRectF(kPad, kPad, width, height);
    // The first caption that is not blank stands for the whole album; it is kept untrimmed.
    for (const OutgoingMedia &item : m_items) {
        if (item.caption && !item.caption->trimmed().isEmpty()) {
            m_caption = *item.caption;
            break;
        }
    }
    if (m_caption.isEmpty())
        return m_preview.size();
    const QFontMetricsF metrics(AppTheme::font(14));
    // The height of 10000 leaves the text free to wrap downwards. Painting must use the same font
    // and width, or the lines would not fit the measured height.
    const QRectF text = metrics.boundingRect(QRectF(0, 0, width, 10000), Qt::TextWordWrap, m_caption);
    m_captionRect = QRectF(kPad, m_preview.bottom() + kGap, width, std::ceil(text.height()));
    // Takes the top space off again, since the constructor adds it when it places the status line.
    return {width, m_captionRect.bottom() - kPad};
}

// Chooses one state for the whole bubble: one failed item makes it failed, otherwise one waiting
// item makes it waiting, otherwise it shows the average progress. Three items at 1, 0.5 and 0 show
// 50%.
void OutgoingMediaBubble::layOutStatus(qreal contentWidth, qreal top)
{
    const OutgoingMedia *firstFailed = nullptr;
    bool anyWaiting = false;
    double progress = 0;
    for (const OutgoingMedia &item : m_items) {
        if (failed(item) && !firstFailed)
            firstFailed = &item;
        anyWaiting = anyWaiting || waiting(item);
        progress += std::clamp(item.progress, 0.0, 1.0);
    }
    auto addButton = [this](const QString &key, const QString &label) {
        // 16 is the room beside the label, 8 at each end. The button is placed later: its top at
        // the end of this method, its side in the constructor.
        const qreal width = QFontMetricsF(AppTheme::font(12, QFont::DemiBold)).horizontalAdvance(label) + 16;
        m_buttons.push_back({QRectF(0, 0, width, kButtonHeight), key, label});
    };
    if (firstFailed) {
        m_status = Status::Failed;
        m_statusText = *firstFailed->error;
        // Text and failure come from the same item, so Details hands over the failure whose text
        // is shown.
        m_failure = firstFailed->failure;
        const QFontMetricsF metrics(AppTheme::font(12));
        // 18 makes room for the 14 wide error mark and a gap of 4; painting indents the text by
        // the same 18.
        const qreal natural = metrics.horizontalAdvance(m_statusText) + 18;
        // Wrapped within the widest frame, whatever the preview's width, so
        // the row's height never waits for a picture to decode.
        const qreal width = std::min(natural, kInner);
        const QRectF text =
            metrics.boundingRect(QRectF(0, 0, width - 18, 10000), Qt::TextWordWrap, m_statusText);
        m_statusRect = QRectF(kPad, top, std::min(width, text.width() + 18), std::max(14.0, text.height()));
        // Details goes in before Remove, since the constructor puts the last button at the right
        // end.
        if (BubbleMedia::isStorageFull(m_failure))
            addButton(u"outgoing-storage-full"_s, u"Details"_s);
        addButton(isAlbum() ? u"outgoing-album-remove"_s : u"outgoing-remove"_s, u"Remove"_s);
    } else if (anyWaiting) {
        m_status = Status::Waiting;
        m_statusText = u"Waiting for network…"_s;
        const qreal natural = QFontMetricsF(AppTheme::font(11)).horizontalAdvance(m_statusText) + 16;
        // Text that needs more than the preview's width, or 120 if that is larger, is elided in
        // painting; the 16 holds the clock and its gap.
        m_statusRect = QRectF(kPad, top, std::min(natural, std::max(contentWidth, 120.0)), 16);
        // A single item is cancelled by its ring; this button cancels the album's items together.
        if (isAlbum())
            addButton(u"outgoing-album-cancel"_s, u"Cancel"_s);
    } else {
        m_status = Status::Progress;
        m_statusText = percent(progress / double(m_items.size()));
        m_statusRect =
            QRectF(kPad, top, QFontMetricsF(AppTheme::font(11)).horizontalAdvance(m_statusText) + 16, 16);
    }
    for (Button &button : m_buttons)
        button.rect.moveTop(m_statusRect.bottom() + kGap);
}

QString OutgoingMediaBubble::accessibleText() const
{
    QString state;
    switch (m_status) {
    case Status::Failed:
        state = u"not sent: "_s + m_statusText;
        break;
    case Status::Waiting:
        state = m_statusText;
        break;
    case Status::Progress:
        state = u"sending, "_s + m_statusText;
        break;
    }
    if (isAlbum())
        return QString::number(m_items.size()) + u" items, "_s + state;
    const OutgoingMedia &item = m_items.first();
    const QString name = item.audioKind == QLatin1String("voice") ? u"Voice message"_s : item.fileName();
    return name + u", "_s + state;
}

// ---- painting --------------------------------------------------------------------------

void OutgoingMediaBubble::paint(QPainter *painter, QPointF topLeft, qreal radius) const
{
    if (m_items.isEmpty())
        return;
    painter->save();
    painter->translate(topLeft);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colors().accent);
    painter->drawRoundedRect(QRectF(QPointF(0, 0), m_size), radius, radius);
    if (isAlbum())
        paintAlbum(painter);
    else
        paintSingle(painter);
    paintStatus(painter);
    painter->restore();
}

namespace OutgoingBubbleLooks {

// Replaces the painter's clip and leaves it set, so callers save the painter before and restore it
// after.
void clipRounded(QPainter *p, const QRectF &box, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    p->setClipPath(path);
}

void iconBox(QPainter *p, const QRectF &box, const QString &icon, qreal size, const QColor &color)
{
    p->fillRect(box, black(0.87));
    QRectF glyph(0, 0, size, size);
    glyph.moveCenter(box.center());
    Icons::paint(p, glyph, icon, color);
}

void line(QPainter *p, const QRectF &box, const QString &text, int size, const QColor &color,
          Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    const QFont font = AppTheme::font(size);
    p->setFont(font);
    p->setPen(color);
    p->drawText(box, align, QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width()));
}

} // namespace OutgoingBubbleLooks

void OutgoingMediaBubble::paintSingle(QPainter *p) const
{
    const OutgoingMedia &item = m_items.first();
    const QRectF box = m_preview;
    p->save();
    switch (m_look) {
    case Look::Gif: {
        clipRounded(p, box, kPreviewRadius);
        // The image is asked for in device pixels: a box 240 wide on a screen with ratio 2 needs
        // 480.
        const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
        const QImage picture =
            m_media ? m_media->remoteImage(item.gif->previewUrl, int(box.width() * dpr)) : QImage();
        if (picture.isNull()) {
            p->fillRect(box, black(0.87));
            line(p, box, u"GIF"_s, 18, Qt::white, Qt::AlignCenter);
        } else {
            ContentPaint::cover(p, box, picture);
        }
        break;
    }
    case Look::Image: {
        clipRounded(p, box, kPreviewRadius);
        const std::optional<QImage> picture = pictureOf(item, 540);
        if (picture && !picture->isNull())
            ContentPaint::cover(p, box, *picture);
        else
            iconBox(p, box, u"image"_s, 32, Qt::white);
        p->fillRect(box, black(0.26));
        if (item.mimeType == QLatin1String("image/gif"))
            break;
    }
    case Look::Video: {
        clipRounded(p, box, kPreviewRadius);
        p->fillRect(box, black(0.87));
        const QRectF icon(box.left() + 8, box.bottom() - 6 - 14, 14, 14);
        Icons::paint(p, icon, u"video"_s, secondary());
        line(p, QRectF(icon.right() + kGap, icon.top() - 2, box.width() - 34, 18),
             MediaTypes::formatBytes(item.size()), 11, secondary());
        break;
    }
    case Look::Row: {
        // The ring takes the first 48 and the text starts 8 past it, which leaves 164 of the row's
        // 220.
        const qreal left = box.left() + kRing + 8;
        const QRectF name(left, box.top() + 4, box.right() - left, 20);
        line(p, name, item.audioKind == QLatin1String("voice") ? u"Voice message"_s : item.fileName(), 14,
             Qt::white);
        line(p, name.translated(0, 20), MediaTypes::formatBytes(item.size()), 11, secondary());
        break;
    }
    }
    p->restore();
    // Drawn after the restore, so the preview's clip no longer applies; the ring comes last, on
    // top.
    if (const std::optional<QRectF> label = gifLabel())
        GifImageLook::paintLabel(p, label->topLeft());
    paintRing(p, m_rings.front());
}

// The look stays at Row for an album or an empty bubble, so the first item is read for a single
// image only.
std::optional<QRectF> OutgoingMediaBubble::gifLabel() const
{
    // A GIF picked from search, or a GIF file sent as a picture.
    const bool gif = m_look == Look::Gif ||
                     (m_look == Look::Image && m_items.first().mimeType == QLatin1String("image/gif"));
    if (isAlbum() || !gif)
        return std::nullopt;
    return GifImageLook::labelRect(m_preview.topLeft() + QPointF(6, 6));
}

void OutgoingMediaBubble::paintAlbum(QPainter *p) const
{
    p->save();
    clipRounded(p, m_preview, kPreviewRadius);
    for (size_t i = 0; i < m_tiles.size(); ++i) {
        const QRectF &tile = m_tiles[i];
        const OutgoingMedia &item = m_items[qsizetype(i)];
        if (isImage(item)) {
            const std::optional<QImage> picture = pictureOf(item, 360);
            p->save();
            // Intersecting keeps the rounded corners of the whole mosaic; replacing the clip would
            // let the corner tiles paint square ones.
            p->setClipRect(tile, Qt::IntersectClip);
            if (picture && !picture->isNull())
                ContentPaint::cover(p, tile, *picture);
            else
                iconBox(p, tile, u"image"_s, 28, Qt::white);
            p->restore();
        } else {
            iconBox(p, tile, u"video"_s, 28, secondary());
        }
        p->fillRect(tile, black(0.26));
    }
    // The caption lies below the preview, so the clip has to go before it is drawn.
    p->restore();
    for (const Ring &ring : m_rings)
        paintRing(p, ring);
    if (!m_caption.isEmpty()) {
        p->setFont(AppTheme::font(14));
        p->setPen(Qt::white);
        p->drawText(m_captionRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_caption);
    }
}

void OutgoingMediaBubble::paintRing(QPainter *p, const Ring &ring) const
{
    p->save();
    p->setPen(Qt::NoPen);
    p->setBrush(black(0.54));
    p->drawEllipse(ring.rect);
    QRectF glyph(0, 0, 22, 22);
    glyph.moveCenter(ring.rect.center());
    // The glyph matches what hit returns for this ring: retry once failed, cancel otherwise.
    if (ring.failed) {
        ContentGlyphs::refresh(p, glyph.adjusted(-4, -4, 4, 4), Qt::white);
    } else {
        QRectF arc(0, 0, 42, 42);
        arc.moveCenter(ring.rect.center());
        ContentGlyphs::ring(p, arc, ring.progress, Qt::white, 3);
        Icons::paint(p, glyph, u"close"_s, Qt::white);
    }
    p->restore();
}

void OutgoingMediaBubble::paintStatus(QPainter *p) const
{
    const QRectF box = m_statusRect;
    switch (m_status) {
    case Status::Failed: {
        // The shared error mark is white inside: on white, the mark takes
        // the frame's colour.
        const QRectF mark(box.left(), box.top() + 1, 14, 14);
        p->save();
        p->setPen(Qt::NoPen);
        p->setBrush(Qt::white);
        p->drawEllipse(mark.adjusted(0.5, 0.5, -0.5, -0.5));
        p->setPen(QPen(colors().accent, 1.8, Qt::SolidLine, Qt::RoundCap));
        p->drawLine(QPointF(mark.center().x(), mark.top() + 3.5), QPointF(mark.center().x(), mark.top() + 8));
        // With the round cap and a pen of 1.8 this point is a dot, which completes the exclamation
        // mark under the stroke.
        p->drawPoint(QPointF(mark.center().x(), mark.top() + 10.5));
        p->restore();
        p->setFont(AppTheme::font(12));
        p->setPen(Qt::white);
        p->drawText(box.adjusted(18, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_statusText);
        break;
    }
    case Status::Waiting: {
        Icons::paint(p, QRectF(box.left(), box.center().y() - 6, 12, 12), u"clock"_s, secondary());
        line(p, box.adjusted(16, 0, 0, 0), m_statusText, 11, secondary());
        break;
    }
    case Status::Progress: {
        line(p, box.adjusted(0, 0, -16, 0), m_statusText, 11, secondary(), Qt::AlignRight | Qt::AlignVCenter);
        Icons::paint(p, QRectF(box.right() - 12, box.center().y() - 6, 12, 12), u"clock"_s, secondary());
        break;
    }
    }
    for (const Button &button : m_buttons) {
        p->save();
        p->setPen(Qt::NoPen);
        p->setBrush(BubbleColors::withAlpha(Qt::white, 0.16));
        p->drawRoundedRect(button.rect, kButtonHeight / 2, kButtonHeight / 2);
        p->setFont(AppTheme::font(12, QFont::DemiBold));
        p->setPen(Qt::white);
        p->drawText(button.rect, Qt::AlignCenter, button.label);
        p->restore();
    }
}

// ---- clicks ----------------------------------------------------------------------------

std::optional<OutgoingMediaBubble::Action> OutgoingMediaBubble::hit(QPointF at) const
{
    // Rings are tested before buttons, and a ring acts on its own item alone, in an album too.
    for (const Ring &ring : m_rings) {
        // The ring is round: a tap in its square's corner is on the picture.
        const QPointF d = at - ring.rect.center();
        // The reach is 24: a point 20 right and 20 down of the centre is about 28.3 away and
        // misses.
        if (std::hypot(d.x(), d.y()) <= kRing / 2)
            return Action{ring.failed ? Action::Retry : Action::Cancel, {ring.id}, {}};
    }
    for (const Button &button : m_buttons) {
        if (!button.rect.contains(at))
            continue;
        if (button.key == QLatin1String("outgoing-storage-full"))
            return Action{Action::StorageDetails, {}, m_failure};
        // In an album of five with two failed, Remove returns those two ids; the album's Cancel
        // and a single item's Remove return the ids of the bubble's items without a choice.
        QStringList ids;
        for (const OutgoingMedia &item : m_items) {
            // An album's "Remove" drops its failed items; the others go on.
            if (button.key != QLatin1String("outgoing-album-remove") || failed(item))
                ids.append(item.clientMessageId);
        }
        return Action{Action::Cancel, ids, {}};
    }
    return std::nullopt;
}
