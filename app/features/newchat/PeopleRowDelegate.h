#pragma once

#include "widgets/access/RowPart.h"

#include <QtWidgets/QStyledItemDelegate>

// Paints the rows of a PeopleListModel: an action (icon and title), a
// section title (with its explanation when it has one), a note, or a person
// (avatar, name, status in the accent colour when online) with the edit mark
// of a saved contact or the "Add" pill of a suggestion at its end, and a
// small spinner while busy. The edit mark and "Add" are buttons of their
// own to assistive tools, and the edit mark names itself in a tooltip.
class PeopleRowDelegate : public QStyledItemDelegate, public RowPartSource {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const override;
    // The trailing control of a row (edit mark or "Add"), for clicks on it.
    static QRect trailingRect(const QRect &row);
    // Where the edit mark of a saved contact's row is drawn.
    static QRect editMark(const QRect &row);
};
