#pragma once

#include "models/AdminListModel.h"
#include "widgets/access/RowPart.h"

#include <QtWidgets/QStyledItemDelegate>

// Paints the rows of an AdminListModel: an avatar or icon tile, the title
// (elided), the wrapped subtitle and lines, and the row's actions as text or
// icon buttons at its end, or, on a card, under its lines; a spinner while
// the row's action runs. It reports which part a point hits; the screen
// decides what that does.
class AdminRowDelegate : public QStyledItemDelegate, public RowPartSource {
    Q_OBJECT
public:
    struct Geometry {
        QRect card;
        QRect lead;
        QRect title;
        QRect subtitle;
        QList<QRect> lines;
        QList<QRect> actions;
        QRect busy;
        QRect chevron;
        int height = 0;
    };
    struct Hit {
        bool onRow = false;
        // The action's key when a button was hit.
        QString action;
    };

    using QStyledItemDelegate::QStyledItemDelegate;

    // Where everything of the row goes in a row rectangle of that width (the
    // height of the rectangle is ignored).
    static Geometry layout(const AdminListModel::Row &row, const QRect &rect);
    static Hit hit(const AdminListModel::Row &row, const QRect &rect, const QPoint &at);

    QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const override;
    bool rowHasAction(const QModelIndex &index) const override;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
