/*
 * Makes the rows and buttons that a view's delegate paints reachable by keyboard and assistive
 * tools. Parts are fetched from the delegate on each use, while row items are made on request,
 * registered with Qt and kept as ids in m_rows, with m_byRow mapping row numbers to them. Model
 * changes just set m_stale, and the next rowInterface call puts the ids in order. m_focusedPart is
 * the focused part of the current row, -1 for the row itself. Tool actions arrive through
 * pressLater and lead to press or pressRow.
 */
#include "widgets/access/PaintedRows.h"

#include "core/AppLock.h"
#include "widgets/access/AccessFactory.h"
#include "widgets/access/PaintedRowAccessible.h"
#include "widgets/access/RowFocusMark.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

PaintedRows::PaintedRows(QAbstractItemView *view) : QObject(view), m_view(view)
{
    setObjectName(QStringLiteral("painted-rows"));
    m_mark = new RowFocusMark(this, view->viewport());
    m_mark->resize(view->viewport()->size());
    m_mark->show();
    // The view is filtered for keys and focus, the viewport for resizes that the mark has to
    // follow.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, m_mark, qOverload<>(&QWidget::update));
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, m_mark, qOverload<>(&QWidget::update));
    connect(&AppLock::instance(), &AppLock::lockedChanged, this, &PaintedRows::lockChanged);
    watchModel();
}

PaintedRows::~PaintedRows()
{
    // Rows exist only while an assistive tool asked for them.
    if (!m_rows.isEmpty())
        dropAll();
}

PaintedRows *PaintedRows::attach(QAbstractItemView *view)
{
    if (PaintedRows *rows = of(view))
        return rows;
    AccessFactory::install();
    // As a direct child of the view the new object is what of() finds, so it must exist before
    // renew; otherwise the factory would not recognise the view.
    auto *rows = new PaintedRows(view);
    AccessFactory::renew(view);
    return rows;
}

PaintedRows *PaintedRows::of(const QObject *view)
{
    // Direct children only, so that a view nested deeper inside this one does not lend its rows.
    return view ? view->findChild<PaintedRows *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

bool PaintedRows::sealed()
{
    return AppLock::instance().locked();
}

void PaintedRows::lockChanged()
{
    // Rows a tool holds from before the lock would still answer with what
    // they show; they go, and the list says its children changed.
    dropAll();
    m_focusedPart = -1;
    repaintMark();
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(m_view, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&changed);
    }
}

namespace {

// A view may stand a delegate of its own in front of the one that paints
// (one that only measures); the painting one knows the parts.
const RowPartSource *sourceOf(const QAbstractItemView *view, const QModelIndex &index)
{
    if (const auto *source = dynamic_cast<const RowPartSource *>(view->itemDelegateForIndex(index)))
        return source;
    return dynamic_cast<const RowPartSource *>(view->itemDelegate());
}

} // namespace

QList<RowPart> PaintedRows::partsOf(const QModelIndex &index) const
{
    const RowPartSource *source = index.isValid() ? sourceOf(m_view, index) : nullptr;
    // The rectangles are laid out from where the row is now, so they are outdated once the view
    // scrolls.
    return source ? source->rowParts(m_view->visualRect(index), index) : QList<RowPart>();
}

bool PaintedRows::isHeading(const QModelIndex &index) const
{
    const RowPartSource *source = index.isValid() ? sourceOf(m_view, index) : nullptr;
    return source && source->rowIsHeading(index);
}

bool PaintedRows::hasRowAction(const QModelIndex &index) const
{
    if (!index.isValid())
        return false;
    const RowPartSource *source = sourceOf(m_view, index);
    // A row whose delegate is no part source counts as pressable, unlike the other queries, which
    // answer with nothing.
    return !source || source->rowHasAction(index);
}

std::optional<bool> PaintedRows::rowChecked(const QModelIndex &index) const
{
    const RowPartSource *source = index.isValid() ? sourceOf(m_view, index) : nullptr;
    return source ? source->rowChecked(index) : std::nullopt;
}

bool PaintedRows::press(const QModelIndex &index, int part)
{
    QList<RowPart> parts = partsOf(index);
    // The parts may have changed since the caller picked a number, so range, kind and enabled
    // state are checked again here.
    if (part < 0 || part >= parts.size() || parts.at(part).kind != RowPart::Kind::Button ||
        !parts.at(part).enabled)
        return false;
    // A part with its own press function needs no mouse events and no scrolling; the local list
    // keeps that function alive while it runs.
    if (parts.at(part).press) {
        parts.at(part).press();
        return true;
    }
    m_view->scrollTo(index);
    // Scrolling moved the row, so the rectangles fetched above no longer match the screen.
    parts = partsOf(index);
    // A row taller than the view: scrolled on until the button shows.
    const QRect area = m_view->viewport()->rect();
    QRect button = parts.value(part).rect;
    if (!area.contains(button.center())) {
        QScrollBar *bar = m_view->verticalScrollBar();
        // Brings the button's centre to the middle of the viewport. If the bar counts pixels, a
        // centre at y 450 in a viewport centred at y 200 moves it on by 250. The bar limits the
        // value to its range, so the rectangle is fetched once more.
        bar->setValue(bar->value() + button.center().y() - area.center().y());
        button = partsOf(index).value(part).rect;
    }
    click(button.center());
    return true;
}

void PaintedRows::pressRow(const QModelIndex &index)
{
    if (!hasRowAction(index))
        return;
    m_view->scrollTo(index);
    const QRect row = m_view->visualRect(index);
    const QList<RowPart> parts = partsOf(index);
    // A click on a painted button would press that button and not the row, so the points are tried
    // in turn. For a row at x 0, 400 wide, they are 199, 100 and 8; a button covering 150 to 250
    // rules out the first, and the click lands at 100. If buttons cover all three, no click is
    // sent.
    for (const int x : {row.center().x(), row.left() + row.width() / 4, row.left() + 8}) {
        const QPoint at(x, row.center().y());
        if (std::none_of(parts.begin(), parts.end(), [&](const RowPart &p) {
                return p.kind == RowPart::Kind::Button && p.rect.contains(at);
            })) {
            click(at);
            return;
        }
    }
}

void PaintedRows::pressLater(const QModelIndex &index, int part)
{
    // Runs from the event loop, after the tool's call has returned, since a press may open a
    // dialog or change the model. The persistent index follows the row if it moves meanwhile, and
    // a removed row cancels the press. With this object as context, the timer does nothing once it
    // is destroyed.
    QTimer::singleShot(0, this, [this, held = QPersistentModelIndex(index), part] {
        if (!held.isValid())
            return;
        if (part < 0)
            pressRow(held);
        else
            press(held, part);
    });
}

void PaintedRows::click(const QPoint &at)
{
    QWidget *viewport = m_view->viewport();
    // A mouse event carries the point relative to the viewport, its window and the screen; all
    // three are derived from the same spot.
    const QPointF global = viewport->mapToGlobal(QPointF(at));
    const QPointF scene = viewport->window()->mapFromGlobal(global);
    QMouseEvent down(QEvent::MouseButtonPress, at, scene, global, Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &down);
    // On release the left button is the cause of the event but no longer held, hence NoButton for
    // the held ones.
    QMouseEvent up(QEvent::MouseButtonRelease, at, scene, global, Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(viewport, &up);
}

QAccessibleInterface *PaintedRows::rowInterface(int row)
{
    // A replaced model must be noticed before m_byRow is used, and stale numbers sorted out before
    // the lookup; otherwise the item of another row could be returned.
    followModel();
    if (m_stale)
        refreshRows();
    if (const auto found = m_byRow.constFind(row); found != m_byRow.cend())
        return QAccessible::accessibleInterface(*found);
    QAbstractItemModel *model = m_view->model();
    const QModelIndex index = model ? model->index(row, 0, m_view->rootIndex()) : QModelIndex();
    if (!index.isValid())
        return nullptr;
    auto *iface = new PaintedRowAccessible(this, index);
    // Qt owns the item from here on; keeping the id instead of a pointer lets later lookups notice
    // that it is gone.
    const QAccessible::Id id = QAccessible::registerAccessibleInterface(iface);
    m_rows.append(id);
    m_byRow.insert(row, id);
    return iface;
}

int PaintedRows::rowOf(const QAccessibleInterface *iface) const
{
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface *>(iface));
    // The cast below holds just for items made here, and membership in m_rows proves that.
    if (!m_rows.contains(id))
        return -1;
    const QModelIndex index = static_cast<const PaintedRowAccessible *>(iface)->index();
    return index.isValid() ? index.row() : -1;
}

void PaintedRows::watchModel()
{
    // Links to the former model and selection go first, or their signals would still mark rows
    // stale and reset the focused part.
    for (const QMetaObject::Connection &link : std::as_const(m_modelLinks))
        disconnect(link);
    m_modelLinks.clear();
    QAbstractItemModel *model = m_view->model();
    m_model = model;
    m_selection = m_view->selectionModel();
    if (!model)
        return;
    // Row items are not touched inside the model's signal; they are put in order when a tool next
    // asks. The focused part is reset at once, as its position may now belong to another row.
    const auto stale = [this] {
        m_stale = true;
        m_focusedPart = -1;
        repaintMark();
    };
    m_modelLinks = {
        connect(model, &QAbstractItemModel::rowsInserted, this, stale),
        connect(model, &QAbstractItemModel::rowsRemoved, this, stale),
        connect(model, &QAbstractItemModel::rowsMoved, this, stale),
        connect(model, &QAbstractItemModel::modelReset, this, stale),
        connect(model, &QAbstractItemModel::layoutChanged, this, stale),
        connect(model, &QAbstractItemModel::dataChanged, m_mark, qOverload<>(&QWidget::update)),
    };
    // A focused part belongs to the current row, so a new current row starts with the focus on the
    // row itself.
    if (QItemSelectionModel *selection = m_view->selectionModel())
        m_modelLinks.append(connect(selection, &QItemSelectionModel::currentChanged, this, [this] {
            m_focusedPart = -1;
            repaintMark();
        }));
    m_stale = true;
}

// Files the kept items under their present row numbers. An item made for row 3 has a persistent
// index that says 4 after an insert above it, so it moves to key 4 and the tool's reference stays
// good.
void PaintedRows::refreshRows()
{
    m_stale = false;
    m_byRow.clear();
    const QList<QAccessible::Id> ids = m_rows;
    m_rows.clear();
    for (const QAccessible::Id id : ids) {
        auto *row = static_cast<PaintedRowAccessible *>(QAccessible::accessibleInterface(id));
        // Qt no longer knows this id, so there is nothing left to delete.
        if (!row)
            continue;
        const QModelIndex index = row->index();
        // Removed rows go, and so does a second item for a row number already taken, since m_byRow
        // holds one id per row.
        if (!index.isValid() || m_byRow.contains(index.row())) {
            dropRow(id);
            continue;
        }
        m_rows.append(id);
        m_byRow.insert(index.row(), id);
    }
}

void PaintedRows::dropAll()
{
    const QList<QAccessible::Id> ids = m_rows;
    // Both containers are emptied before the first deletion, so a lookup made meanwhile cannot
    // find an id that is going.
    m_rows.clear();
    m_byRow.clear();
    for (const QAccessible::Id id : ids)
        dropRow(id);
}

void PaintedRows::dropRow(QAccessible::Id id)
{
    if (auto *row = static_cast<PaintedRowAccessible *>(QAccessible::accessibleInterface(id))) {
        // The parts go before the row, because their ids are known to the row alone.
        row->dropParts();
        QAccessible::deleteAccessibleInterface(id);
    }
}

// Returns positions in the full list of parts, not ranks among buttons: text, button, disabled
// button, button gives 1 and 3.
QList<int> PaintedRows::buttonsOf(const QModelIndex &index) const
{
    QList<int> buttons;
    const QList<RowPart> parts = partsOf(index);
    for (int i = 0; i < parts.size(); ++i)
        if (parts.at(i).kind == RowPart::Kind::Button && parts.at(i).enabled)
            buttons.append(i);
    return buttons;
}

bool PaintedRows::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_mark)
        return false;
    if (watched != m_view) {
        if (event->type() == QEvent::Resize)
            m_mark->resize(static_cast<QResizeEvent *>(event)->size());
        return false;
    }
    switch (event->type()) {
    case QEvent::KeyPress:
        // True stops the key from reaching the view; the other cases return false, so the view
        // still handles its events.
        return handleKey(static_cast<QKeyEvent *>(event));
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        repaintMark();
        break;
    default:
        break;
    }
    return false;
}

void PaintedRows::followModel()
{
    // Views emit no signal when they are given another model or selection model, so the remembered
    // pair is compared at each use.
    if (m_view->model() == m_model && (m_selection == m_view->selectionModel()))
        return;
    dropAll();
    watchModel();
}

bool PaintedRows::handleKey(QKeyEvent *event)
{
    followModel();
    const QModelIndex current = m_view->currentIndex();
    // Ctrl, Alt and the like leave the key to the view; Shift is let through for going backward,
    // and the keypad flag for its Enter key.
    if (!current.isValid() || (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)))
        return false;
    const int key = event->key();
    // Without a focused part these keys pass on to the view and act on the row as usual. With one,
    // the key is consumed even if press declines.
    if (m_focusedPart >= 0 && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        const QPersistentModelIndex held(current);
        const int part = m_focusedPart;
        press(held, part);
        return true;
    }
    const bool forward = key == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
    // Shift+Tab may arrive as Backtab or as Tab with Shift, and both count.
    const bool backward = key == Qt::Key_Backtab || (key == Qt::Key_Tab && !forward);
    if (!forward && !backward)
        return false;
    const QList<int> buttons = buttonsOf(current);
    // This is -1 when the focused part is no longer an enabled button; going forward then starts
    // at the first button, going backward returns to the row.
    const int at = buttons.indexOf(m_focusedPart);
    if (forward) {
        // With buttons at 1 and 3, Tab goes from the row to 1, then to 3. The next Tab resets the
        // part and returns false, so the view handles that key itself.
        const int next = m_focusedPart < 0 ? 0 : at + 1;
        if (next < buttons.size()) {
            focusPart(buttons.at(next));
            return true;
        }
        focusPart(-1);
        return false;
    }
    if (m_focusedPart < 0)
        return false;
    // Going backward, 3 leads to 1 and 1 leads to the row; a further Shift+Tab is left to the view
    // by the check above.
    focusPart(at > 0 ? buttons.at(at - 1) : -1);
    return true;
}

void PaintedRows::checkChanged(const QModelIndex &index)
{
    // rowInterface makes items without asking about the lock, so the lock is checked here.
    if (!QAccessible::isActive() || !index.isValid() || sealed())
        return;
    if (QAccessibleInterface *row = rowInterface(index.row())) {
        QAccessible::State changed;
        // The event says which state changed, not its new value; a tool reads that from the row's
        // state.
        changed.checked = true;
        QAccessibleStateChangeEvent event(row, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void PaintedRows::repaintMark()
{
    if (m_mark)
        m_mark->update();
}

void PaintedRows::focusPart(int part)
{
    // Set before the event goes out, so that a tool asking for the state in response already sees
    // the new focus.
    m_focusedPart = part;
    repaintMark();
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface *row = rowInterface(m_view->currentIndex().row());
    // With -1 the row itself is announced as focused; a part that no longer exists gives null and
    // no event.
    QAccessibleInterface *target = row && part >= 0 ? row->child(part) : row;
    if (target) {
        QAccessibleEvent focused(target, QAccessible::Focus);
        QAccessible::updateAccessibility(&focused);
    }
}
