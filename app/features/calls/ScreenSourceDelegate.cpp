#include "features/calls/ScreenSourceDelegate.h"

#include "services/calls/ScreenSources.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

void ScreenSourceDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF box(option.rect.left() + 0.5, option.rect.top() + 0.5, kTileWidth - 1, kBoxHeight - 1);
    const bool selected = option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
    painter->setPen(QPen(selected ? colors().accent : colors().divider, selected ? 2 : 1));
    painter->setBrush(colors().surface);
    painter->drawRoundedRect(box, 10, 10);
    const QImage thumbnail = index.data(ThumbnailRole).value<QImage>();
    if (!thumbnail.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(box.adjusted(4, 4, -4, -4), 6, 6);
        painter->setClipPath(clip);
        const QSizeF fitted = QSizeF(thumbnail.size()).scaled(box.size() - QSizeF(8, 8), Qt::KeepAspectRatio);
        QRectF place(QPointF(), fitted);
        place.moveCenter(box.center());
        painter->drawImage(place, thumbnail);
        painter->setClipping(false);
    } else {
        const bool window = index.data(KindRole).toInt() == int(ScreenSource::Kind::Window);
        QRectF icon(0, 0, 40, 40);
        icon.moveCenter(box.center());
        Icons::paint(painter, icon, window ? QStringLiteral("window") : QStringLiteral("monitor"),
                     colors().textMuted);
    }
    painter->setPen(colors().text);
    painter->setFont(AppTheme::font(13));
    const QRect nameBox(option.rect.left(), option.rect.top() + kBoxHeight + 4, kTileWidth, kNameHeight - 4);
    const QString name = painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(),
                                                           Qt::ElideRight, nameBox.width());
    painter->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter, name);
    painter->restore();
}

QSize ScreenSourceDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {kTileWidth, kBoxHeight + kNameHeight};
}

QList<RowPart> ScreenSourceDelegate::rowParts(const QRect &rowRect, const QModelIndex &index) const
{
    RowPart tile;
    tile.name = index.data(Qt::DisplayRole).toString();
    tile.rect = QRect(rowRect.topLeft(), QSize(kTileWidth, kBoxHeight + kNameHeight));
    tile.key = QStringLiteral("screen-source-") + index.data(IdRole).toString();
    return {tile};
}
