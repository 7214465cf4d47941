/*
 * Paints two sample chat bubbles and keeps the widget exactly as tall as they need. The layout
 * lives in bubble(), which heightForWidth() calls without a painter to measure and paintEvent()
 * calls with one to draw, so measured and painted sizes come from the same sums. A new look or a
 * new width goes through fitHeight(), which fixes the height from that measurement. A theme change
 * only repaints, since colours don't affect the layout.
 */
#include "features/settings/ChatLookPreview.h"

#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace {

constexpr int kMaxBubble = 260;
constexpr int kBandPad = 12;
constexpr int kBubbleGap = 8;
constexpr int kPadX = 10;
constexpr int kPadY = 6;

// Rounds to a whole size and never goes below 1, so a very small scale can't ask for a font of
// size 0. A 13 at scale 0.8 is 10.4 and becomes 10.
int scaled(double size, double scale)
{
    return std::max(1, int(std::lround(size * scale)));
}

} // namespace

ChatLookPreview::ChatLookPreview(const Look &look, QWidget *parent) : QWidget(parent), m_look(look)
{
    setObjectName(QStringLiteral("chat-preview"));
    setAccessibleName(QStringLiteral("Preview of how messages look"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&AppTheme::instance(), &AppTheme::changed, this, [this] { update(); });
    fitHeight();
}

void ChatLookPreview::fitHeight()
{
    const int wanted = heightForWidth(width() > 0 ? width() : 360);
    // setFixedHeight() can resize the widget, which leads back here through resizeEvent(). The
    // second pass finds both values equal to the wanted height and stops. The minimum is compared
    // too, because a height that happens to match may not be fixed yet.
    if (height() != wanted || minimumHeight() != wanted)
        setFixedHeight(wanted);
}

void ChatLookPreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitHeight();
}

void ChatLookPreview::setLook(const Look &look)
{
    if (look == m_look)
        return;
    m_look = look;
    fitHeight();
    // Needed even after fitHeight(): a new wallpaper, name colour or corner radius leaves the
    // height as it was, so no resize would cause a repaint.
    update();
}

QColor ChatLookPreview::backgroundColor() const
{
    return wallpaperColor(m_look.wallpaper, AppTheme::instance().brightness()).value_or(colors().background);
}

QList<ChatLookPreview::Bubble> ChatLookPreview::bubbles() const
{
    // The second bubble's quote has to match the first bubble's text, as it stands for a reply to
    // it. Only the quote's author comes from the look.
    return {{.outgoing = true,
             .text = QStringLiteral("How does this look?"),
             .time = QStringLiteral("9:03"),
             .read = true},
            {.sender = QStringLiteral("Friend"),
             .quoteAuthor = m_look.ownName,
             .quote = QStringLiteral("How does this look?"),
             .text = QStringLiteral("Exactly like this. 👌"),
             .time = QStringLiteral("9:04")}};
}

int ChatLookPreview::heightForWidth(int width) const
{
    int height = kBandPad;
    for (const Bubble &b : bubbles())
        height += bubble(nullptr, b, 0, width) + kBubbleGap;
    // The loop adds a gap after each bubble, so the last one is taken off: 12 + first + 8 + second
    // + 12.
    return height - kBubbleGap + kBandPad;
}

void ChatLookPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), backgroundColor());
    painter.fillRect(QRect(0, 0, width(), 1), colors().divider);
    painter.fillRect(QRect(0, height() - 1, width(), 1), colors().divider);
    int y = kBandPad;
    for (const Bubble &b : bubbles())
        y += bubble(&painter, b, y, width()) + kBubbleGap;
}

// Everything up to the null check on the painter only measures; the drawing below reuses those
// numbers. A spacing changed in one half must change in the other, or the bubble's contents no
// longer fit its box.
int ChatLookPreview::bubble(QPainter *painter, const Bubble &b, int y, int width) const
{
    const AppColors &c = colors();
    const double scale = m_look.textScale;
    const QColor fill = b.outgoing ? c.bubbleOut : c.bubbleIn;
    const QColor textColor = b.outgoing ? c.bubbleOutText : c.text;
    const QColor meta = b.outgoing ? c.bubbleOutMeta : c.textMuted;
    const QColor authorColor = nameColorFor(m_look.nameColor, c.accent);

    const QFont senderFont = AppTheme::font(scaled(13, scale), QFont::DemiBold);
    const QFont quoteAuthorFont = AppTheme::font(scaled(12, scale), QFont::DemiBold);
    const QFont quoteFont = AppTheme::font(scaled(13, scale));
    const QFont textFont = AppTheme::font(scaled(15, scale));
    const QFont timeFont = AppTheme::font(scaled(11, scale));
    const QFont tickFont = AppTheme::font(scaled(13, scale));
    const QFontMetrics senderMetrics(senderFont), quoteAuthorMetrics(quoteAuthorFont),
        quoteMetrics(quoteFont), textMetrics(textFont), timeMetrics(timeFont), tickMetrics(tickFont);

    // At a width of 360 this is min(260, 336) = 260, leaving 240 for the contents; at 200 it is
    // 176, leaving 156.
    const int maxWidth = std::min(kMaxBubble, width - 2 * kBandPad);
    const int inner = maxWidth - 2 * kPadX;
    const QString tick = b.outgoing ? (b.read ? QStringLiteral("✓✓") : QStringLiteral("✓")) : QString();
    const int stampWidth = timeMetrics.horizontalAdvance(b.time) +
                           (tick.isEmpty() ? 0 : 3 + tickMetrics.horizontalAdvance(tick));
    const int textWidth = textMetrics.horizontalAdvance(b.text);
    // The time sits after the text when both fit on its line, else below.
    const bool stampInline = textWidth + 8 + stampWidth <= inner;
    // Measures the text wrapped to the inner width; the height of 10000 is just room enough for
    // the lines to run down.
    const QRect textRect = textMetrics.boundingRect(QRect(0, 0, inner, 10000), Qt::TextWordWrap, b.text);
    int content =
        std::max(stampInline ? textWidth + 8 + stampWidth : std::max(textRect.width(), stampWidth), 0);
    if (!b.sender.isEmpty())
        content = std::max(content, senderMetrics.horizontalAdvance(b.sender));
    // The extra 14 is the quote's side padding: 9 on the left, past the coloured strip, and 5 on
    // the right. The drawing code uses the same 9 and 14.
    if (!b.quote.isEmpty())
        content = std::max(content, std::max(quoteAuthorMetrics.horizontalAdvance(b.quoteAuthor),
                                             quoteMetrics.horizontalAdvance(b.quote)) +
                                        14);
    content = std::min(content, inner);

    int height = kPadY;
    if (!b.sender.isEmpty())
        height += senderMetrics.height() + 2;
    // The 8 is 4 above the author's line and 4 below the quoted line.
    const int quoteHeight = b.quote.isEmpty() ? 0 : quoteAuthorMetrics.height() + quoteMetrics.height() + 8;
    if (quoteHeight)
        height += quoteHeight + 4;
    const int textHeight =
        stampInline ? std::max(textMetrics.height(), timeMetrics.height()) : textRect.height();
    height += textHeight + (stampInline ? 0 : timeMetrics.height()) + kPadY;
    if (!painter)
        return height;

    const int bubbleWidth = content + 2 * kPadX;
    const int left = b.outgoing ? width - kBandPad - bubbleWidth : kBandPad;
    const QRect box(left, y, bubbleWidth, height);
    // Half the height is the largest radius used: a setting of 20 on a bubble 30 high is drawn as
    // 15.
    const double radius = std::min(m_look.cornerRadius, height / 2.0);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(box, radius, radius);

    int cy = y + kPadY;
    const int cx = left + kPadX;
    if (!b.sender.isEmpty()) {
        painter->setFont(senderFont);
        painter->setPen(c.text);
        painter->drawText(QRect(cx, cy, content, senderMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          senderMetrics.elidedText(b.sender, Qt::ElideRight, content));
        cy += senderMetrics.height() + 2;
    }
    if (quoteHeight) {
        const QRect quoteBox(cx, cy, content, quoteHeight);
        QColor quoteFill = b.outgoing ? c.bubbleOutAccent : QColor(Qt::black);
        quoteFill.setAlphaF(0.08f);
        painter->setPen(Qt::NoPen);
        painter->setBrush(quoteFill);
        painter->drawRoundedRect(quoteBox, 6, 6);
        // The clip gives the strip the quote box's rounded left corners. Restoring the painter
        // afterwards keeps the clip off the text that follows.
        painter->save();
        QPainterPath clip;
        clip.addRoundedRect(quoteBox, 6, 6);
        painter->setClipPath(clip);
        painter->fillRect(QRect(quoteBox.left(), quoteBox.top(), 3, quoteBox.height()),
                          b.quoteAuthor.isEmpty() ? meta : authorColor);
        painter->restore();
        const int qx = quoteBox.left() + 9;
        const int qw = quoteBox.width() - 14;
        painter->setFont(quoteAuthorFont);
        painter->setPen(authorColor);
        painter->drawText(QRect(qx, cy + 4, qw, quoteAuthorMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          quoteAuthorMetrics.elidedText(b.quoteAuthor, Qt::ElideRight, qw));
        painter->setFont(quoteFont);
        painter->setPen(textColor);
        painter->drawText(QRect(qx, cy + 4 + quoteAuthorMetrics.height(), qw, quoteMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          quoteMetrics.elidedText(b.quote, Qt::ElideRight, qw));
        cy += quoteHeight + 4;
    }
    painter->setFont(textFont);
    painter->setPen(textColor);
    painter->drawText(QRect(cx, cy, content, textHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                      b.text);
    // Beside the text, the stamp lines up with the bottom of the line: a text height of 20 and a
    // time height of 15 put it 5 lower. Otherwise it starts right under the wrapped text.
    const int stampTop = stampInline ? cy + textHeight - timeMetrics.height() : cy + textHeight;
    int sx = cx + content - stampWidth;
    painter->setFont(timeFont);
    painter->setPen(meta);
    painter->drawText(QRect(sx, stampTop, timeMetrics.horizontalAdvance(b.time), timeMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, b.time);
    if (!tick.isEmpty()) {
        sx += timeMetrics.horizontalAdvance(b.time) + 3;
        painter->setFont(tickFont);
        painter->setPen(b.read ? c.readTick : meta);
        painter->drawText(QRect(sx, stampTop, tickMetrics.horizontalAdvance(tick), timeMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, tick);
    }
    return height;
}
