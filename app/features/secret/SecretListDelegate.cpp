/*
 * Paints and sizes heading rows itself and hands rows without a valid HeadingRole to
 * ChatRowDelegate; rowIsHeading() uses the same test.
 */
#include "features/secret/SecretListDelegate.h"

#include "models/ListHeadingModel.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

void SecretListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const QVariant heading = index.data(ListHeadingModel::HeadingRole);
    if (!heading.isValid()) {
        ChatRowDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    painter->setFont(AppTheme::font(14, QFont::DemiBold));
    painter->setPen(colors().accent);
    // The top 8 pixels are left out, so the text centres in the lower 28 of a 36 pixel row.
    painter->drawText(option.rect.adjusted(16, 8, -16, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      heading.toString());
    painter->restore();
}

QSize SecretListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Falls back to 300 while the option carries no width.
    if (index.data(ListHeadingModel::HeadingRole).isValid())
        return {option.rect.width() > 0 ? option.rect.width() : 300, 36};
    return ChatRowDelegate::sizeHint(option, index);
}

bool SecretListDelegate::rowIsHeading(const QModelIndex &index) const
{
    return index.data(ListHeadingModel::HeadingRole).isValid();
}
