#include "features/thread/ScrollToBottomButton.h"

#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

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
    resize(sizeHint());
}

QSize ScrollToBottomButton::sizeHint() const
{
    return {kDiameter + 2 * kBadgeSpace, kDiameter + kBadgeSpace + 2};
}

void ScrollToBottomButton::setUnread(int unread)
{
    if (unread == m_unread)
        return;
    m_unread = unread;
    setAccessibleDescription(m_unread > 0 ? badgeText() + QStringLiteral(" unread") : QString());
    update();
}

QString ScrollToBottomButton::badgeText() const
{
    if (m_unread <= 0)
        return {};
    return m_unread >= 1000 ? QStringLiteral("999+") : QString::number(m_unread);
}

void ScrollToBottomButton::paintEvent(QPaintEvent *)
{
    const AppColors &c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(kBadgeSpace, kBadgeSpace, kDiameter, kDiameter);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(circle.translated(0, 1.5));
    p.setBrush(c.surface);
    p.drawEllipse(circle);
    Icons::paint(&p, circle.adjusted(10, 10, -10, -10), QStringLiteral("expand-more"), c.textMuted);
    const QString badge = badgeText();
    if (badge.isEmpty())
        return;
    p.setFont(AppTheme::font(12, QFont::DemiBold));
    const qreal w = std::max<qreal>(20, p.fontMetrics().horizontalAdvance(badge) + 12);
    const QRectF pill(circle.center().x() - w / 2, circle.top() - 8, w, 20);
    p.setBrush(c.accent);
    p.drawRoundedRect(pill, 10, 10);
    p.setPen(Qt::white);
    p.drawText(pill, Qt::AlignCenter, badge);
}
