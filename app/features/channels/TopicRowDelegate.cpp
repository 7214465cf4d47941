/*
 * Draws a topic's row by hand, reading its state from the model for each paint. Space is shared
 * out from both ends: the round icon takes the left, the unread count takes what it needs at the
 * right, and the two text lines are elided to fit between them. The count must therefore be drawn
 * before the texts are measured.
 */
#include "features/channels/TopicRowDelegate.h"

#include "features/search/RowPaint.h"
#include "models/TopicsModel.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

// Closed wins over general, so a closed general topic shows the lock.
QString TopicRowDelegate::iconOf(bool closed, bool general)
{
    if (closed)
        return QStringLiteral("lock");
    return general ? QStringLiteral("forum") : QStringLiteral("chat");
}

QSize TopicRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The height is fixed and doesn't depend on the topic, so paint() must fit both lines in 68.
    return {option.rect.width(), 68};
}

void TopicRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const AppColors &c = colors();
    const QRect rect = option.rect;
    // The view uses one painter for its rows, so pen, brush and font changes are undone by the
    // restore() at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    RowPaint::hoverShade(p, option);

    const bool closed = index.data(TopicsModel::ClosedRole).toBool();
    const bool general = index.data(TopicsModel::GeneralRole).toBool();
    // QRect::center() rounds down: in a row from 0 to 67 it gives 33, and the + 1 moves the
    // circle's middle to 34, half of 68.
    const QRectF badge(rect.left() + RowPaint::kPad, rect.center().y() - RowPaint::kRadius + 1,
                       RowPaint::kRadius * 2, RowPaint::kRadius * 2);
    QColor tint = closed ? c.textMuted : c.accent;
    tint.setAlphaF(0.16f);
    p->setPen(Qt::NoPen);
    p->setBrush(tint);
    p->drawEllipse(badge);
    Icons::paint(p, badge.adjusted(11, 11, -11, -11), iconOf(closed, general),
                 closed ? c.textMuted : c.accent);

    int right = rect.right() - RowPaint::kPad;
    const qint64 unread = index.data(TopicsModel::UnreadRole).toLongLong();
    if (unread > 0) {
        const QFont pillFont = AppTheme::font(12, QFont::DemiBold);
        const QString count = QString::number(unread);
        // At least as wide as it is high, so a short count gives a circle: a digit 8 wide needs 8
        // + 14 = 22, while a count 24 wide gets 38.
        const int pillWidth = std::max(22, QFontMetrics(pillFont).horizontalAdvance(count) + 14);
        const QRectF pill(right - pillWidth + 1, rect.center().y() - 11, pillWidth, 22);
        p->setBrush(c.accent);
        p->drawRoundedRect(pill, 11, 11);
        p->setFont(pillFont);
        p->setPen(Qt::white);
        p->drawText(pill, Qt::AlignCenter, count);
        // The texts now end 10 before the pill; with nothing unread they run to the row's padding.
        right = int(pill.left()) - 10;
    }

    int left = RowPaint::textLeft(rect);
    const int width = std::max(0, right - left);
    const QFont titleFont = AppTheme::font(15, QFont::DemiBold);
    const QFont subFont = AppTheme::font(13);
    const int titleHeight = QFontMetrics(titleFont).height();
    const int subHeight = QFontMetrics(subFont).height();
    // Centres both lines and the gap of 2 as one block: heights of 20 and 16 give (68 - 38) / 2 =
    // 15 above.
    const int top = rect.top() + (rect.height() - titleHeight - subHeight - 2) / 2;
    int titleLeft = left;
    if (index.data(TopicsModel::PinnedRole).toBool()) {
        Icons::paint(p, QRectF(left, top + (titleHeight - 14) / 2.0, 14, 14), QStringLiteral("pin"),
                     c.textMuted);
        // The pin's 14 and a gap of 4 shift the title alone; the subtitle keeps its left edge.
        titleLeft += 18;
    }
    const int titleWidth = std::max(0, right - titleLeft);
    p->setFont(titleFont);
    p->setPen(c.text);
    p->drawText(QRect(titleLeft, top, titleWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(titleFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                   titleWidth));
    p->setFont(subFont);
    p->setPen(c.textMuted);
    p->drawText(QRect(left, top + titleHeight + 2, width, subHeight), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(subFont).elidedText(index.data(TopicsModel::SubtitleRole).toString(),
                                                 Qt::ElideRight, width));
    p->fillRect(QRect(left, rect.bottom(), rect.right() - left, 1), c.divider);
    p->restore();
}
