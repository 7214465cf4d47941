#pragma once

#include <QtWidgets/QAccessibleWidget>

class PaintedRows;
class QAbstractItemView;

// The accessible list of a view with painted rows: its children are the
// rows (see PaintedRows), in model order.
class PaintedListAccessible : public QAccessibleWidget {
public:
    PaintedListAccessible(QAbstractItemView *view, PaintedRows *rows);

    QAccessible::Role role() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

private:
    QAbstractItemView *view() const;
    PaintedRows *m_rows;
};
