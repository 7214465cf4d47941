#pragma once

#include "widgets/access/RowPart.h"

#include <QtWidgets/QStyledItemDelegate>

class QListView;

// Paints one tile of the screen picker: the source's picture (or a screen or
// window icon) in a rounded box, its name below on one line. The whole tile
// is one button, named by the source and keyed by its id.
//
// The tiles fill the grid's width in as many columns of at most 180 as it
// takes, 12 apart, each 1.2 times as wide as high. The view lays out whole
// pixels and no gap after the last column, so its cells are the width split
// evenly and each tile stands a little to the right in its cell.
class ScreenSourceDelegate : public QStyledItemDelegate, public RowPartSource {
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, ThumbnailRole, IdRole };
    static constexpr int kMaxColumn = 180;
    static constexpr int kGap = 12;
    static constexpr qreal kAspect = 1.2;

    explicit ScreenSourceDelegate(QListView *grid);

    // The tile of the row whose cell is there.
    QRectF tileRect(const QRect &cell, int row) const;
    int columns() const { return m_columns; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Sizes the columns for the width the grid lays its cells out in.
    void fit();

    QListView *m_grid;
    int m_columns = 1;
    QSize m_cell;
    QSizeF m_tile;
};
