#pragma once

#include "widgets/access/RowPart.h"

#include <QtWidgets/QStyledItemDelegate>

// Paints the rows of the Updates tab (headers, posting rows, author rows and
// the empty text) and tells which part of a row a point falls on; the screen
// decides what a hit does.
class UpdatesRowDelegate : public QStyledItemDelegate, public RowPartSource {
    Q_OBJECT
public:
    enum class Hit { None, Row, Retry, Discard };

    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    Hit hitAt(const QRect &rect, const QModelIndex &index, const QPoint &pos) const;
    // Where a failed posting row draws its buttons.
    static QRect retryBox(const QRect &rect);
    static QRect discardBox(const QRect &rect);

    QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const override;
    bool rowIsHeading(const QModelIndex &index) const override;
    bool rowHasAction(const QModelIndex &index) const override;

private:
    void paintPending(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void paintGroup(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const;
};
