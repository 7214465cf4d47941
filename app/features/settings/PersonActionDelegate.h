#pragma once

#include "widgets/access/RowPart.h"

#include <QtWidgets/QStyledItemDelegate>

class QAbstractItemView;

// Paints one person with an action: the avatar (their photo once it has
// arrived, else the initials), the name, and at
// the end the action's text button (or its icon button, with the action as
// the tooltip) or, while it runs, a turning spinner. It
// reports a press on the button (or Enter on the row); the screen decides.
class PersonActionDelegate : public QStyledItemDelegate, public RowPartSource {
    Q_OBJECT
public:
    // The view's rows repaint when a photo arrives.
    explicit PersonActionDelegate(QAbstractItemView *view = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The action button's place in a row.
    static QRect actionRect(const QRect &row, const QString &label);
    // The action button's place in that row, text or icon.
    static QRect actionRect(const QRect &row, const QModelIndex &index);
    QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const override;

signals:
    void actionClicked(const QModelIndex &index);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
};
