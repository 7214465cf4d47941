#pragma once

#include "widgets/access/RowPart.h"

#include <QtWidgets/QStyledItemDelegate>

// Paints one tile of the screen picker: the source's picture (or a screen or
// window icon) in a rounded box, its name below on one line. The whole tile
// is one button, named by the source and keyed by its id.
class ScreenSourceDelegate : public QStyledItemDelegate, public RowPartSource {
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, ThumbnailRole, IdRole };
    static constexpr int kTileWidth = 168;
    static constexpr int kBoxHeight = 140;
    static constexpr int kNameHeight = 24;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const override;
};
