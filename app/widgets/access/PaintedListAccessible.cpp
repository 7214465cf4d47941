/*
 * Exposes a view's rows as the children of an accessible list, taking the items from PaintedRows,
 * which makes and keeps them. While the app is locked the list reports no children, no hit and no
 * focused child, so row content stays out of reach of tools.
 */
#include "widgets/access/PaintedListAccessible.h"

#include "widgets/access/PaintedRowAccessible.h"
#include "widgets/access/PaintedRows.h"

#include <QtWidgets/QAbstractItemView>

PaintedListAccessible::PaintedListAccessible(QAbstractItemView *view, PaintedRows *rows)
    : QAccessibleWidget(view, QAccessible::List), m_rows(rows)
{
}

QAbstractItemView *PaintedListAccessible::view() const
{
    return static_cast<QAbstractItemView *>(widget());
}

QAccessible::Role PaintedListAccessible::role() const
{
    return QAccessible::List;
}

int PaintedListAccessible::childCount() const
{
    const QAbstractItemModel *model = view()->model();
    return model && !PaintedRows::sealed() ? model->rowCount(view()->rootIndex()) : 0;
}

QAccessibleInterface *PaintedListAccessible::child(int index) const
{
    // childCount is 0 when locked or without a model, so this one check covers those cases too.
    if (index < 0 || index >= childCount())
        return nullptr;
    return m_rows->rowInterface(index);
}

int PaintedListAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    return m_rows->rowOf(child);
}

QAccessibleInterface *PaintedListAccessible::childAt(int x, int y) const
{
    // Tools pass screen coordinates, while indexAt expects viewport ones.
    const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() && !PaintedRows::sealed() ? m_rows->rowInterface(index.row()) : nullptr;
}

QAccessibleInterface *PaintedListAccessible::focusChild() const
{
    const QModelIndex current = view()->currentIndex();
    if (!view()->hasFocus() || !current.isValid() || PaintedRows::sealed())
        return nullptr;
    // The focused painted button answers for the row; if the row no longer has that part, the row
    // itself does.
    QAccessibleInterface *row = m_rows->rowInterface(current.row());
    if (row && m_rows->focusedPart() >= 0)
        if (QAccessibleInterface *part = row->child(m_rows->focusedPart()))
            return part;
    return row;
}
