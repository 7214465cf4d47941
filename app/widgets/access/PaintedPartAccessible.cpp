/*
 * Describes one painted part of a row, known just by its row item and its position in the
 * delegate's list of parts. Nothing about the part is stored: each query fetches it again through
 * part(), so the answers follow repainting, scrolling and the lock. When the fetch yields nothing,
 * the item reports itself invalid, with empty text and no role.
 */
#include "widgets/access/PaintedPartAccessible.h"

#include "widgets/access/PaintedRowAccessible.h"
#include "widgets/access/PaintedRows.h"

#include <QtWidgets/QAbstractItemView>

PaintedPartAccessible::PaintedPartAccessible(PaintedRowAccessible *row, int part) : m_row(row), m_part(part)
{
}

std::optional<RowPart> PaintedPartAccessible::part() const
{
    // A valid row also means its PaintedRows still exists, so code that got a part may use
    // m_row->rows() without a null check.
    if (!m_row->isValid() || PaintedRows::sealed())
        return std::nullopt;
    const QList<RowPart> parts = m_row->rows()->partsOf(m_row->index());
    // The delegate may return fewer parts than when this item was made: with two parts left,
    // position 2 is gone.
    if (m_part >= parts.size())
        return std::nullopt;
    return parts.at(m_part);
}

bool PaintedPartAccessible::isValid() const
{
    return part().has_value();
}

QWindow *PaintedPartAccessible::window() const
{
    return m_row->window();
}

QAccessibleInterface *PaintedPartAccessible::parent() const
{
    return m_row;
}

QString PaintedPartAccessible::text(QAccessible::Text t) const
{
    const auto found = part();
    return found && t == QAccessible::Name ? found->name : QString();
}

QString PaintedPartAccessible::key() const
{
    const auto found = part();
    return found ? found->key : QString();
}

QRect PaintedPartAccessible::rect() const
{
    const auto found = part();
    if (!found)
        return {};
    // Part rectangles are in viewport coordinates, and tools expect screen ones.
    const QWidget *viewport = m_row->rows()->view()->viewport();
    return QRect(viewport->mapToGlobal(found->rect.topLeft()), found->rect.size());
}

QAccessible::Role PaintedPartAccessible::role() const
{
    const auto found = part();
    if (!found)
        return QAccessible::NoRole;
    switch (found->kind) {
    case RowPart::Kind::Button:
        return found->checkable ? QAccessible::CheckBox : QAccessible::Button;
    case RowPart::Kind::Heading:
        return QAccessible::Heading;
    case RowPart::Kind::Text:
        break;
    }
    return QAccessible::StaticText;
}

QAccessible::State PaintedPartAccessible::state() const
{
    QAccessible::State st;
    const auto found = part();
    if (!found) {
        st.invalid = true;
        return st;
    }
    PaintedRows *rows = m_row->rows();
    const QAbstractItemView *view = rows->view();
    // Scrolled out of sight, with its row or within a row taller than the view.
    st.offscreen = !m_row->showing() || !view->viewport()->rect().intersects(found->rect);
    if (found->kind != RowPart::Kind::Button)
        return st;
    st.disabled = !found->enabled;
    st.focusable = found->enabled;
    // The focused part is one number for the whole view, so the row must also be the current one;
    // otherwise the same position in other rows would claim focus.
    st.focused = view->hasFocus() && view->currentIndex() == m_row->index() && rows->focusedPart() == m_part;
    st.checkable = found->checkable;
    st.checked = found->checked;
    return st;
}

void *PaintedPartAccessible::interface_cast(QAccessible::InterfaceType type)
{
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
}

QStringList PaintedPartAccessible::actionNames() const
{
    const auto found = part();
    if (!found || found->kind != RowPart::Kind::Button || !found->enabled)
        return {};
    return {found->checkable ? toggleAction() : pressAction()};
}

void PaintedPartAccessible::doAction(const QString &actionName)
{
    // Asking actionNames again turns down disabled buttons, non-buttons, a locked app and names
    // that do not fit the kind.
    if (actionNames().contains(actionName))
        m_row->rows()->pressLater(m_row->index(), m_part);
}
