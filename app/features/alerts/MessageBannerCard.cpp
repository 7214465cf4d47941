/*
 * Draws one alert as a raised card and turns pointer and key input into two callbacks, tap and
 * dismiss. Height and painting share the same line count and text width, so the card is as tall as
 * what gets drawn in it. Mouse handling runs from press through move to release: the press records
 * the starting point and resting place, the move drags the card upwards, and the release decides
 * between dismissing, opening and just snapping back. The card never removes itself; that is left
 * to whoever supplied the callbacks.
 */
#include "features/alerts/MessageBannerCard.h"

#include "widgets/avatar/ChatAvatar.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace MessageBannerCardLook {

// The outer margin is part of the widget and leaves room for the shadow painted around the card.
constexpr int kMargin = 8;
constexpr int kInnerTopBottom = 8;
constexpr int kInnerSides = 12;
constexpr int kRadius = 12;
constexpr int kAvatar = 36;
constexpr int kAvatarGap = 8;
// The upward distance that dismisses, and also the limit below which a movement still counts as a
// click.
constexpr int kSwipe = 24;

QFont titleFont()
{
    return AppTheme::font(15, QFont::DemiBold);
}

QFont lineFont()
{
    return AppTheme::font(13);
}

// The width the title and the message line get in a card of that width.
int textWidthIn(int width)
{
    // A card 420 wide leaves 420 - 2 * (8 + 12) - 36 - 8 = 336 pixels for text.
    return width - 2 * (kMargin + kInnerSides) - kAvatar - kAvatarGap;
}

// At most `lines` lines of text in the width, the last cut with an ellipsis.
void drawLines(QPainter &painter, const QString &text, const QRect &box, int lines)
{
    // Both the measuring and the wrapping use the painter's font, so the caller must set it before
    // calling.
    const QFontMetrics metrics(painter.font());
    QTextLayout layout(text, painter.font());
    layout.beginLayout();
    int y = box.top();
    for (int n = 0; n < lines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(box.width());
        // A line is the last one either because the allowance is used up or because it reaches the
        // end of the text.
        const bool last = n == lines - 1 || line.textStart() + line.textLength() >= text.size();
        if (last) {
            // The last line takes all the remaining text, not just its wrapped part, so the
            // ellipsis appears when something is left over. simplified() turns line breaks in that
            // remainder into spaces.
            const QString rest =
                metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, box.width());
            painter.drawText(QRect(box.left(), y, box.width(), metrics.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, rest);
            break;
        }
        // Wrapping leaves the space at the break on the line; trimming removes it.
        painter.drawText(QRect(box.left(), y, box.width(), metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         text.mid(line.textStart(), line.textLength()).trimmed());
        y += metrics.height();
    }
    layout.endLayout();
}

} // namespace MessageBannerCardLook

using namespace MessageBannerCardLook;

MessageBannerCard::MessageBannerCard(InAppBanner banner, std::function<void()> tap,
                                     std::function<void()> dismiss, QWidget *parent)
    : QAbstractButton(parent), m_banner(std::move(banner)), m_tap(std::move(tap)),
      m_dismiss(std::move(dismiss))
{
    setObjectName(u"in-app-banner-"_s + m_banner.chatId);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // A concealed banner leaves the chat title out of what assistive tools read.
    setAccessibleName(m_banner.concealed ? u"New message. Open chat."_s
                                         : u"New message in "_s + m_banner.chatTitle + u". Open chat."_s);
    // As tall as its text: a one-line message makes a lower card than a
    // message that wraps onto its second line.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The pointer and keys are handled below; a click comes from a tool's press.
    connect(this, &QAbstractButton::clicked, this, [this] { m_tap(); });
}

int MessageBannerCard::lineCount(int width) const
{
    const QString line = m_banner.line();
    if (line.isEmpty())
        return 0;
    // In a 420-pixel card a message 336 pixels wide still fits on one line, and one of 337 takes
    // two. Longer ones stay at two and are cut by drawLines().
    return QFontMetrics(lineFont()).horizontalAdvance(line) > textWidthIn(width) ? 2 : 1;
}

int MessageBannerCard::heightForWidth(int width) const
{
    const int text =
        QFontMetrics(titleFont()).height() + lineCount(width) * QFontMetrics(lineFont()).height();
    // The avatar sets the minimum: text up to 36 pixels tall gives 2 * (8 + 8) + 36 = 68, while 50
    // pixels of text give 82.
    return 2 * (kMargin + kInnerTopBottom) + std::max(kAvatar, text);
}

void MessageBannerCard::paintEvent(QPaintEvent *)
{
    const AppColors &c = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    // A soft shadow below the raised card.
    for (int i = 3; i >= 1; --i) {
        // Three faint layers overlap, so the shadow is darkest next to the card. The largest, at i
        // = 3, reaches 1.5 pixels sideways and 4.5 down, which stays inside the 8-pixel margin.
        QColor shade = Qt::black;
        shade.setAlphaF(0.05);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(card.adjusted(-i / 2.0, 0, i / 2.0, i * 1.5), kRadius + i, kRadius + i);
    }
    painter.setBrush(c.surface);
    painter.setPen(hasFocus() ? QPen(c.accent, 2) : QPen(c.divider, 1));
    painter.drawRoundedRect(card, kRadius, kRadius);

    const QRectF avatar(card.left() + kInnerSides, card.center().y() - kAvatar / 2.0, kAvatar, kAvatar);
    AvatarSpec look;
    look.name = m_banner.chatTitle;
    look.id = m_banner.chatId;
    look.service = m_banner.concealed;
    paintAvatar(&painter, avatar, look);

    // Text starts at 8 + 12 + 36 + 8 = 64, so with 336 pixels of width in a 420-pixel card it ends
    // at 400, 20 from the right edge as the avatar is from the left.
    const int textLeft = kMargin + kInnerSides + kAvatar + kAvatarGap;
    const int textWidth = textWidthIn(width());
    const int titleHeight = QFontMetrics(titleFont()).height();
    const int lineHeight = QFontMetrics(lineFont()).height();
    const int lines = lineCount(width());
    // Title and message are centred as one block, so a title without a message sits level with the
    // avatar's middle.
    const int y = int(card.center().y()) - (titleHeight + lines * lineHeight) / 2;
    painter.setFont(titleFont());
    painter.setPen(c.text);
    painter.drawText(QRect(textLeft, y, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(titleFont()).elidedText(m_banner.chatTitle, Qt::ElideRight, textWidth));
    if (lines == 0)
        return;
    painter.setFont(lineFont());
    painter.setPen(c.textMuted);
    drawLines(painter, m_banner.line(), QRect(textLeft, y + titleHeight, textWidth, lines * lineHeight),
              lines);
}

// The base class isn't called here or on release, so the mouse doesn't also emit clicked and one
// click runs m_tap once.
void MessageBannerCard::mousePressEvent(QMouseEvent *event)
{
    // Global positions: the card moves under the pointer while it is dragged.
    m_pressedAt = event->globalPosition().toPoint();
    m_restY = y();
}

void MessageBannerCard::mouseMoveEvent(QMouseEvent *event)
{
    // The card follows the pointer upwards only, the one way that dismisses it.
    if (event->buttons() & Qt::LeftButton)
        move(x(), m_restY + std::min(0, event->globalPosition().toPoint().y() - m_pressedAt.y()));
}

void MessageBannerCard::mouseReleaseEvent(QMouseEvent *event)
{
    // With a threshold of 24, moving up 24 dismisses. Moving 5 across and 10 up adds up to 15 and
    // opens; 15 across and 10 up adds up to 25 and does neither.
    const QPoint moved = event->globalPosition().toPoint() - m_pressedAt;
    if (moved.y() <= -kSwipe) {
        // It leaves from where it was dragged to.
        m_dismiss();
        return;
    }
    // The card goes back before the test below, because mapFromGlobal() depends on where it
    // stands.
    move(x(), m_restY);
    if (moved.manhattanLength() < kSwipe && rect().contains(mapFromGlobal(event->globalPosition()).toPoint()))
        m_tap();
}

// Enter, Space and Escape are handled without the base class, which would emit clicked for Space
// and run m_tap through that signal as well.
void MessageBannerCard::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        m_tap();
        return;
    case Qt::Key_Escape:
        m_dismiss();
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}
