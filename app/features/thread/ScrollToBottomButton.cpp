/*
 * Paints a round button with a down arrow and keeps a count badge over its top edge. setUnread()
 * stores the count and calls placeBadge(), which hides the badge or gives it text, colour and
 * place. The widget is larger than the circle so that badge and shadow fit inside it.
 */
#include "features/thread/ScrollToBottomButton.h"

#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLabel>

namespace {
constexpr int kDiameter = 44;
constexpr int kBadgeSpace = 10;
} // namespace

ScrollToBottomButton::ScrollToBottomButton(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("scroll-to-bottom"));
    setToolTip(QStringLiteral("Scroll to bottom"));
    setAccessibleName(QStringLiteral("Scroll to bottom"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // The count is a child of its own, so that it is found by its key.
    m_badge = new QLabel(this);
    m_badge->setObjectName(QStringLiteral("scroll-to-bottom-badge"));
    m_badge->setTextFormat(Qt::PlainText);
    m_badge->setAlignment(Qt::AlignCenter);
    // The badge lies over the button, so without this a click on the count would not go straight
    // to the button.
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_badge->setFont(AppTheme::font(12, QFont::DemiBold));
    m_badge->hide();
    // The badge's style sheet has the accent colour written into it and must be built again when
    // the theme changes.
    connect(&AppTheme::instance(), &AppTheme::changed, this, &ScrollToBottomButton::placeBadge);
    resize(sizeHint());
}

void ScrollToBottomButton::placeBadge()
{
    const QString text = badgeText();
    m_badge->setVisible(!text.isEmpty());
    if (text.isEmpty())
        return;
    m_badge->setText(text);
    m_badge->setStyleSheet(
        QStringLiteral("background: %1; color: white; border-radius: 10px;").arg(colors().accent.name()));
    // A text 7 pixels wide would give 19 and is raised to 20, a full circle at radius 10. One of
    // 24 gives 36, so the left edge is 10 + 22 - 18 = 14.
    const int width = std::max(20, m_badge->fontMetrics().horizontalAdvance(text) + 12);
    // Centred on the circle's top edge, 8 above it.
    m_badge->setGeometry(kBadgeSpace + kDiameter / 2 - width / 2, kBadgeSpace - 8, width, 20);
}

QRect ScrollToBottomButton::circle()
{
    return {kBadgeSpace, kBadgeSpace, kDiameter, kDiameter};
}

QSize ScrollToBottomButton::sizeHint() const
{
    // This makes 64 by 56. The 2 pixels below the circle hold the shadow, which is drawn 1.5
    // lower.
    return {kDiameter + 2 * kBadgeSpace, kDiameter + kBadgeSpace + 2};
}

void ScrollToBottomButton::setUnread(int unread)
{
    if (unread == m_unread)
        return;
    m_unread = unread;
    setAccessibleDescription(m_unread > 0 ? badgeText() + QStringLiteral(" unread") : QString());
    placeBadge();
}

QString ScrollToBottomButton::badgeText() const
{
    if (m_unread <= 0)
        return {};
    // 999 is still written out and 1000 becomes "999+". Zero or less gave an empty text above,
    // which hides the badge.
    return m_unread >= 1000 ? QStringLiteral("999+") : QString::number(m_unread);
}

void ScrollToBottomButton::paintEvent(QPaintEvent *)
{
    const AppColors &c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(ScrollToBottomButton::circle());
    p.setPen(Qt::NoPen);
    // The shadow goes first so that the circle covers all but its lower rim.
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(circle.translated(0, 1.5));
    p.setBrush(c.surface);
    p.drawEllipse(circle);
    Icons::paint(&p, circle.adjusted(10, 10, -10, -10), QStringLiteral("expand-more"), c.textMuted);
}
