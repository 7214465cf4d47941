#pragma once

#include <QtWidgets/QStyledItemDelegate>

// Paints the rows of a PeopleListModel: an action (accent icon and title), a
// section title, or a person (avatar, name, status in the accent colour when
// online), each with a small spinner while busy.
class PeopleRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
