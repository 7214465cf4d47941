#pragma once

#include <QtWidgets/QStyledItemDelegate>

// A folder row of the move dialog: its icon and name as a list item draws
// them, the name cut with an ellipsis, and a chevron at the end that says a
// tap goes into the folder.
class MoveFolderDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static constexpr int kChevronWidth = 32;
    static constexpr int kChevronSize = 20;
};
