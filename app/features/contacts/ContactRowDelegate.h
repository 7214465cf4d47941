#pragma once

#include <QtWidgets/QStyledItemDelegate>

// Paints the rows of ContactsModel: the invite row, notes, the suggestions
// header, and people with their avatar, name, second line and, at the end,
// the edit mark of a saved contact or the "Add" pill of a suggestion.
class ContactRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The trailing control of a row (edit mark or "Add"), for clicks on it.
    static QRect trailingRect(const QRect &row);
};
