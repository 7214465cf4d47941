/*
 * Paints and measures the cells of an emoji grid, eight to a row where the width allows. Both
 * methods first ask the model for the cell's emoji and leave a row without one to the standard
 * delegate, so text rows keep their usual look and size.
 */
#include "features/composer/EmojiCellDelegate.h"

#include "models/EmojiPickerModel.h"
#include "widgets/emoji/NotoEmoji.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>

void EmojiCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    const QString emoji = index.data(EmojiPickerModel::EmojiRole).toString();
    if (emoji.isEmpty()) {
        // A line of text among the emoji ("No emoji found").
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF cell = option.rect;
    // Keyboard focus highlights a cell just as the pointer does.
    const bool hot = option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus);
    if (hot) {
        QColor highlight = colors().textMuted;
        highlight.setAlphaF(0.14f);
        painter->setPen(Qt::NoPen);
        painter->setBrush(highlight);
        // A centred square, whatever the cell's shape: a cell of 50 by 40 gets a highlight of 38
        // by 38.
        const qreal side = std::min(cell.width(), cell.height()) - 2;
        painter->drawRoundedRect(QRectF(cell.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), 8,
                                 8);
    }
    const QRectF box(cell.center() - QPointF(m_emojiSize / 2.0, m_emojiSize / 2.0),
                     QSizeF(m_emojiSize, m_emojiSize));
    NotoEmoji::paint(painter, box, emoji);
    if (index.data(EmojiPickerModel::TakesToneRole).toBool()) {
        // A corner mark tells that a right click offers the skin tones.
        const QPointF corner = box.bottomRight() + QPointF(3, 3);
        // A small right-angled triangle with 5 px legs, its right angle 3 px outside the emoji's
        // box.
        QPolygonF mark;
        mark << corner << corner - QPointF(5, 0) << corner - QPointF(0, 5);
        QColor muted = colors().textMuted;
        muted.setAlphaF(0.6f);
        painter->setPen(Qt::NoPen);
        painter->setBrush(muted);
        painter->drawPolygon(mark);
    }
    painter->restore();
}

QSize EmojiCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.data(EmojiPickerModel::EmojiRole).toString().isEmpty())
        return QStyledItemDelegate::sizeHint(option, index);
    // Without a view the width is taken as 320, giving cells of 40. A viewport of 400 gives 50;
    // one of 200 would give 25, which is raised to 32, so fewer than eight fit in a row.
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    const int width = view ? view->viewport()->width() : 8 * 40;
    return {std::max(32, width / 8), 40};
}
