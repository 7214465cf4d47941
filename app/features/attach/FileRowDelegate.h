#pragma once

#include <QtWidgets/QStyledItemDelegate>

// A file row of the "Select file" sheet: the picture or type tile, the name
// over its size and date, and the tick box at the row's trailing end (the
// view's own box would stand before the picture). Clicks anywhere on the row
// are the list's to turn into a toggle.
class FileRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Where the tick box of a row in this rectangle is drawn.
    static QRect checkRect(const QRect &row, const QWidget *widget);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
