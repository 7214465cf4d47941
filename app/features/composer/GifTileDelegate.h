#pragma once

#include <QtWidgets/QStyledItemDelegate>

// One GIF of the results grid: its preview's first frame covering the square
// cell with 4 px corners, decoded at the cell's pixel width from the sealed
// image cache, or a plain box in the divider colour until it is there (and
// when it cannot be loaded).
class GifTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
