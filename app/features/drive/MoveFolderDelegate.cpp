/*
 * Draws a folder row in two steps: the standard item in a rectangle cut short on the right, then a
 * chevron in the strip left free.
 */
#include "features/drive/MoveFolderDelegate.h"

#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

using namespace Qt::StringLiterals;

void MoveFolderDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    item.textElideMode = Qt::ElideRight;
    // The name gives way to the chevron.
    item.rect.setRight(option.rect.right() - kChevronWidth);
    QStyledItemDelegate::paint(p, item, index);
    const bool enabled = option.state & QStyle::State_Enabled;
    QColor muted = colors().textMuted;
    if (!enabled)
        muted.setAlphaF(0.4);
    // With the right edge at 399, the name's area ends at 367 and the chevron spans 371 to 391, so
    // the two do not touch.
    const QRectF box(option.rect.right() - 8 - kChevronSize, option.rect.center().y() - kChevronSize / 2.0,
                     kChevronSize, kChevronSize);
    Icons::paint(p, box, u"chevron-right"_s, muted);
}
