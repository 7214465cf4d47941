/*
 * Lets the base class draw the whole row first and then fills the divider over its last pixel
 * line, so row content cannot cover it.
 */
#include "features/requests/RequestRowDelegate.h"

#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

void RequestRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    ChatRowDelegate::paint(painter, option, index);
    const QRect &rect = option.rect;
    painter->fillRect(QRect(rect.left() + dividerIndent(), rect.bottom(), rect.width() - dividerIndent(), 1),
                      colors().divider);
}
