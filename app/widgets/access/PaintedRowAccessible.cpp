/*
 * Represents one row to assistive tools, reading its text from the model and its parts, heading
 * flag and check state from PaintedRows. The row is held by a persistent index, so it follows its
 * row through inserts and moves and turns invalid when the row is removed. Part items are made on
 * first request, registered with Qt and remembered by id in m_parts. Actions are handed to
 * pressLater, so they run after the tool's call has returned.
 */
#include "widgets/access/PaintedRowAccessible.h"

#include "widgets/access/PaintedPartAccessible.h"
#include "widgets/access/PaintedRows.h"

#include <QtWidgets/QAbstractItemView>

PaintedRowAccessible::PaintedRowAccessible(PaintedRows *rows, const QModelIndex &index)
    : m_rows(rows), m_index(index)
{
}

QAbstractItemView *PaintedRowAccessible::view() const
{
    return m_rows ? m_rows->view() : nullptr;
}

// Part items point back to this row with a plain pointer, so they must be deleted while the row
// still exists.
void PaintedRowAccessible::dropParts()
{
    for (QAccessible::Id id : std::as_const(m_parts))
        QAccessible::deleteAccessibleInterface(id);
    m_parts.clear();
}

bool PaintedRowAccessible::isValid() const
{
    return m_rows && m_index.isValid();
}

QWindow *PaintedRowAccessible::window() const
{
    QAbstractItemView *v = view();
    return v ? v->window()->windowHandle() : nullptr;
}

QAccessibleInterface *PaintedRowAccessible::childAt(int x, int y) const
{
    for (int i = 0, n = childCount(); i < n; ++i)
        if (QAccessibleInterface *part = child(i); part && part->rect().contains(x, y))
            return part;
    return nullptr;
}

QAccessibleInterface *PaintedRowAccessible::parent() const
{
    // Asks Qt for the view's item instead of storing a pointer, as renew may replace that item.
    QAbstractItemView *v = view();
    return v ? QAccessible::queryAccessibleInterface(v) : nullptr;
}

QAccessibleInterface *PaintedRowAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    // Handing out the same item for a position lets a tool compare items and lets indexOfChild
    // find them.
    if (const auto found = m_parts.constFind(index); found != m_parts.cend())
        return QAccessible::accessibleInterface(*found);
    auto *part = new PaintedPartAccessible(const_cast<PaintedRowAccessible *>(this), index);
    // Registration gives the item to Qt, so it is removed by id in dropParts and not deleted
    // directly.
    m_parts.insert(index, QAccessible::registerAccessibleInterface(part));
    return part;
}

int PaintedRowAccessible::childCount() const
{
    return isValid() && !PaintedRows::sealed() ? int(m_rows->partsOf(m_index).size()) : 0;
}

int PaintedRowAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child));
    // A reverse lookup by id; an item not made by this row gives -1.
    return m_parts.key(id, -1);
}

QString PaintedRowAccessible::text(QAccessible::Text t) const
{
    if (!isValid() || PaintedRows::sealed())
        return {};
    switch (t) {
    case QAccessible::Name: {
        // The accessible text comes first, as the display text may be empty or too short for a row
        // that is painted by hand.
        const QString name = m_index.data(Qt::AccessibleTextRole).toString();
        return name.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : name;
    }
    case QAccessible::Description:
        return m_index.data(Qt::AccessibleDescriptionRole).toString();
    default:
        return {};
    }
}

QRect PaintedRowAccessible::rect() const
{
    QAbstractItemView *v = view();
    if (!v || !isValid())
        return {};
    // visualRect is in viewport coordinates; just the corner needs mapping, the size stays the
    // same.
    const QRect local = v->visualRect(m_index);
    return QRect(v->viewport()->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::Role PaintedRowAccessible::role() const
{
    return isValid() && m_rows->isHeading(m_index) ? QAccessible::Heading : QAccessible::ListItem;
}

QAccessible::State PaintedRowAccessible::state() const
{
    QAccessible::State st;
    QAbstractItemView *v = view();
    if (!v || !isValid()) {
        st.invalid = true;
        return st;
    }
    // A heading keeps the default state: it can be neither focused nor selected.
    if (role() == QAccessible::Heading)
        return st;
    st.focusable = true;
    st.selectable = v->selectionMode() != QAbstractItemView::NoSelection;
    st.selected = v->selectionModel() && v->selectionModel()->isSelected(m_index);
    // Row and part must not both claim focus; a focused part (0 or above) takes it from the row.
    st.focused = v->hasFocus() && v->currentIndex() == m_index && m_rows->focusedPart() < 0;
    st.offscreen = !showing();
    // No value means the row has no check mark at all, which differs from an unchecked one
    // (false).
    if (const std::optional<bool> checked = m_rows->rowChecked(m_index)) {
        st.checkable = true;
        st.checked = *checked;
    }
    return st;
}

bool PaintedRowAccessible::showing() const
{
    QAbstractItemView *v = view();
    return v && isValid() && v->viewport()->rect().intersects(v->visualRect(m_index));
}

void *PaintedRowAccessible::interface_cast(QAccessible::InterfaceType type)
{
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
}

QStringList PaintedRowAccessible::actionNames() const
{
    if (!isValid() || PaintedRows::sealed() || m_rows->isHeading(m_index))
        return {};
    QStringList names;
    // The row's own press goes first, followed by the enabled buttons under their labels.
    if (m_rows->hasRowAction(m_index))
        names.append(pressAction());
    for (const RowPart &part : m_rows->partsOf(m_index))
        if (part.kind == RowPart::Kind::Button && part.enabled)
            names.append(part.name);
    return names;
}

void PaintedRowAccessible::doAction(const QString &actionName)
{
    if (!isValid())
        return;
    if (actionName == pressAction()) {
        // -1 stands for the row itself; 0 and above are positions in the list of parts.
        m_rows->pressLater(m_index, -1);
        return;
    }
    const QList<RowPart> parts = m_rows->partsOf(m_index);
    for (int i = 0; i < parts.size(); ++i)
        if (parts.at(i).kind == RowPart::Kind::Button && parts.at(i).name == actionName) {
            // The position counts texts and headings too, since press looks the part up in the
            // same full list.
            m_rows->pressLater(m_index, i);
            return;
        }
}
