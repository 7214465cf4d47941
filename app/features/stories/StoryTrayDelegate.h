#pragma once

#include "widgets/access/RowPart.h"

#include <QtWidgets/QStyledItemDelegate>

// Paints one item of the Updates tray: a ringed avatar of radius 28 over a
// one-line label; on the own item the posting progress and its marks.
class StoryTrayDelegate : public QStyledItemDelegate, public RowPartSource {
    Q_OBJECT
public:
    static constexpr int kWidth = 76;
    static constexpr int kHeight = 88;

    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    // The avatar's circle with room for the ring (64 pixels).
    static QRectF avatarBox(const QRect &rect);
    // The own item's posting indicator, while stories are being posted.
    QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const override;

private:
    void paintOwnMarks(QPainter *p, const QRectF &box, const QModelIndex &index) const;
};
