#include "features/drive/MoveFolderDelegate.h"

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
    p->save();
    p->setPen(muted);
    p->setFont(AppTheme::font(20));
    p->drawText(QRect(option.rect.right() - kChevronWidth, option.rect.top(), kChevronWidth - 8,
                      option.rect.height()),
                Qt::AlignRight | Qt::AlignVCenter, u"›"_s);
    p->restore();
}
