#include "features/home/ArchivedChatsRow.h"

#include "models/ChatRowTexts.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

ArchivedChatsRow::ArchivedChatsRow(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("archived-chats-row"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Archived chats"));
}

void ArchivedChatsRow::setChats(const QList<Chat> &chats, bool compact)
{
    QStringList titles;
    qint64 unread = 0;
    for (const Chat &chat : chats) {
        titles.append(chat.title());
        unread += chat->unreadCount;
    }
    m_subtitle = titles.join(QStringLiteral(", "));
    m_unread = unread;
    m_compact = compact;
    setAccessibleDescription(unread > 0 ? m_subtitle + QStringLiteral(", ") + QString::number(unread) +
                                              QStringLiteral(" unread")
                                        : m_subtitle);
    updateGeometry();
    update();
}

QSize ArchivedChatsRow::sizeHint() const
{
    return {300, m_compact ? 60 : 70};
}

void ArchivedChatsRow::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ArchivedChatsRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ArchivedChatsRow::paintEvent(QPaintEvent *)
{
    const AppColors &c = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_hovered || hasFocus()) {
        QColor hover = c.text;
        hover.setAlphaF(0.04);
        painter.fillRect(rect(), hover);
    }
    const qreal radius = m_compact ? 20 : 23;
    const QRectF circle(12, height() / 2.0 - radius, 2 * radius, 2 * radius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c.textMuted);
    painter.drawEllipse(circle);
    Icons::paint(&painter, circle.adjusted(radius * 0.5, radius * 0.5, -radius * 0.5, -radius * 0.5),
                 QStringLiteral("archive"), Qt::white);
    const int left = int(circle.right()) + 12;
    int right = width() - 12;
    if (m_unread > 0) {
        const qreal badge = m_compact ? 9 : 10;
        const QString text = ChatRowTexts::unreadText(m_unread);
        const QFont font = AppTheme::font(m_compact ? 10 : 12, QFont::DemiBold);
        const qreal w = std::max(2 * badge, QFontMetrics(font).horizontalAdvance(text) + badge);
        const QRectF box(right - w, height() / 2.0 - badge, w, 2 * badge);
        painter.setBrush(c.textMuted);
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
    painter.drawText(QRect(left, mid - 22, right - left, 22), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Archived chats"));
    const QFont line = AppTheme::font(14);
    painter.setFont(line);
    painter.setPen(c.textMuted);
    painter.drawText(QRect(left, mid + 1, right - left, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(line).elidedText(m_subtitle, Qt::ElideRight, right - left));
}
