/*
 * Paints a clickable row by hand: a tinted circle with an icon, a title above a subtitle, and an
 * optional badge and divider. Subclasses pass new values through setContent(), which schedules the
 * repaint. paintEvent() works out every position from the current size and draws the badge before
 * the texts, because the badge narrows their space. The compact flag drives both sizeHint() and
 * the painted sizes.
 */
#include "features/home/SummaryRow.h"

#include "models/ChatRowTexts.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

SummaryRow::SummaryRow(Look look, QWidget *parent) : QAbstractButton(parent), m_look(std::move(look))
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(m_look.title);
}

QString SummaryRow::countText() const
{
    return m_count > 0 ? ChatRowTexts::unreadText(m_count) : QString();
}

void SummaryRow::setContent(const QString &subtitle, qint64 count, bool compact)
{
    m_subtitle = subtitle;
    m_count = count;
    // The size hint depends on the density alone, so a new text or count needs a repaint but no
    // new layout.
    const bool resized = compact != m_compact;
    m_compact = compact;
    if (resized)
        updateGeometry();
    update();
}

QSize SummaryRow::sizeHint() const
{
    return {300, m_compact ? 60 : 70};
}

void SummaryRow::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SummaryRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SummaryRow::paintEvent(QPaintEvent *)
{
    const AppColors &c = colors();
    const QColor tint = m_look.tint();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Keyboard focus gets the same faint wash as the pointer.
    if (m_hovered || hasFocus()) {
        QColor hover = c.text;
        hover.setAlphaF(0.04);
        painter.fillRect(rect(), hover);
    }
    const qreal radius = m_compact ? 20 : 23;
    // In a compact row 60 high the radius is 20: the circle spans 12 to 52 across and 10 to 50
    // down, and the icon, inset by 10, gets 20 by 20.
    const QRectF circle(12, height() / 2.0 - radius, 2 * radius, 2 * radius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawEllipse(circle);
    Icons::paint(&painter, circle.adjusted(radius * 0.5, radius * 0.5, -radius * 0.5, -radius * 0.5),
                 m_look.icon, Qt::white);
    const int left = int(circle.right()) + 12;
    int right = width() - 12;
    if (m_count > 0) {
        const qreal badge = m_compact ? 9 : 10;
        const QString text = countText();
        const QFont font = AppTheme::font(m_compact ? 10 : 12, QFont::DemiBold);
        // Never narrower than it is high, so a short number sits in a full circle. Compact: a text
        // 7 wide gives max(18, 16) = 18, one 20 wide gives 29.
        const qreal w = std::max(2 * badge, QFontMetrics(font).horizontalAdvance(text) + badge);
        const QRectF box(right - w, height() / 2.0 - badge, w, 2 * badge);
        painter.setBrush(tint);
        painter.drawRoundedRect(box, badge, badge);
        painter.setPen(Qt::white);
        painter.setFont(font);
        painter.drawText(box, Qt::AlignCenter, text);
        right = int(box.left()) - 8;
    }
    const QFont title = AppTheme::font(m_compact ? 15 : 14, m_compact ? QFont::Medium : QFont::DemiBold);
    painter.setFont(title);
    painter.setPen(c.text);
    const int mid = height() / 2;
    painter.drawText(QRect(left, mid - 22, right - left, 22), Qt::AlignLeft | Qt::AlignVCenter, m_look.title);
    const QFont line = AppTheme::font(14);
    painter.setFont(line);
    painter.setPen(c.textMuted);
    painter.drawText(QRect(left, mid + 1, right - left, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(line).elidedText(m_subtitle, Qt::ElideRight, right - left));
    if (m_look.divider) {
        const int indent = m_compact ? m_look.compactIndent : m_look.comfortableIndent;
        painter.fillRect(QRect(indent, height() - 1, width() - indent, 1), c.divider);
    }
}
