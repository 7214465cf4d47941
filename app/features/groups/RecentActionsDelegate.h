#pragma once

#include "widgets/access/RowPart.h"

#include <QtWidgets/QStyledItemDelegate>

// Paints the rows of a RecentActionsModel: the headline, the detail line
// when there is one, and the time (three lines high with a detail, two
// without); the footer shows the failure of an older page in the danger
// colour, then the 48-hour note or the outlined "Load older" button.
class RecentActionsDelegate : public QStyledItemDelegate, public RowPartSource {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kRowHeight = 56;
    static constexpr int kDetailRowHeight = 76;

    // Where the footer's button is in its row; empty without one.
    static QRect buttonRect(const QModelIndex &index, const QRect &row);

    QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const override;
    bool rowHasAction(const QModelIndex &) const override { return false; }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
