/*
 * Draws a list at its full height and turns clicks and keys into signals that carry row and action
 * keys. Model changes and resizes lead to fit(), which sets the height from the delegate's size
 * hints. Clicks go through the delegate's hit test, so painting and clicking must share one
 * geometry. The view changes no rows itself; it reports what was chosen.
 */
#include "features/groups/AdminListView.h"

#include "features/groups/AdminRowDelegate.h"
#include "models/AdminListModel.h"
#include "widgets/access/PaintedRows.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QMenu>

AdminListView::AdminListView(AdminListModel *model, QWidget *parent) : QListView(parent), m_model(model)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setMouseTracking(true);
    // Rows are not highlighted as selected, but the current index still moves with the keys, and
    // keyPressEvent() relies on it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setItemDelegate(new AdminRowDelegate(this));
    PaintedRows::attach(this);
    setModel(model);
    // These two signals have the same signature and can share a loop; rowsMoved has other
    // parameters and is connected by itself.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, &AdminListView::fit);
    connect(model, &QAbstractItemModel::rowsMoved, this, &AdminListView::fit);
    connect(model, &QAbstractItemModel::modelReset, this, &AdminListView::fit);
    connect(model, &QAbstractItemModel::dataChanged, this, [this] {
        // A changed row may wrap to another height.
        scheduleDelayedItemsLayout();
        fit();
    });
    fit();
}

// Adds up the row heights: rows of 56, 56 and 72 give 184, and an empty model gives 0.
void AdminListView::fit()
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    int height = 0;
    for (int row = 0; row < m_model->rowCount(); ++row)
        height += itemDelegate()->sizeHint(option, m_model->index(row)).height();
    // Setting the height causes a resize, which calls fit() again. The second pass finds the
    // height equal and stops there.
    if (height != this->height())
        setFixedHeight(height);
}

// A new width can wrap the rows differently, so their heights are added up again.
void AdminListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    fit();
}

QRect AdminListView::rowRect(const QString &key) const
{
    const int row = m_model->rowOf(key);
    return row < 0 ? QRect() : visualRect(m_model->index(row));
}

QRect AdminListView::actionRect(const QString &key, const QString &action) const
{
    const int row = m_model->rowOf(key);
    if (row < 0)
        return {};
    const AdminListModel::Row &shown = m_model->rowAt(row);
    const AdminRowDelegate::Geometry g = AdminRowDelegate::layout(shown, visualRect(m_model->index(row)));
    // Buttons and rectangles are paired by position, and the loop stops at the shorter list.
    for (qsizetype i = 0; i < shown.actions.size() && i < g.actions.size(); ++i)
        if (shown.actions.at(i).key == action)
            return g.actions.at(i);
    return {};
}

void AdminListView::clickAt(const QPoint &at)
{
    const QModelIndex index = indexAt(at);
    if (!index.isValid())
        return;
    // A copy: what the screen does may change the rows.
    const AdminListModel::Row row = m_model->rowAt(index.row());
    // A button under the point wins over the row. Only the row's own tap is checked for tappable
    // and busy here.
    const AdminRowDelegate::Hit hit = AdminRowDelegate::hit(row, visualRect(index), at);
    if (!hit.action.isEmpty())
        emit actionTapped(row.key, hit.action, viewport()->mapToGlobal(at));
    else if (hit.onRow && row.tappable && !row.busy)
        emit rowTapped(row.key);
}

bool AdminListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            clickAt(mouse->position().toPoint());
            // The release ends here, so QListView does not also handle it and emit its own clicked
            // signal.
            return true;
        }
    }
    return QListView::viewportEvent(event);
}

void AdminListView::offerActions(const QModelIndex &index)
{
    const AdminListModel::Row row = m_model->rowAt(index.row());
    if (row.actions.isEmpty() || row.busy)
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("admin-row-actions"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QPoint at = viewport()->mapToGlobal(visualRect(index).center());
    for (const AdminListModel::Action &action : row.actions) {
        QAction *item = menu->addAction(action.label);
        item->setObjectName(QStringLiteral("admin-row-action-") + action.key);
        // Copies for the lambda: popup() returns at once, so the menu is still open after this
        // function and its row are gone.
        const QString key = row.key;
        const QString chosen = action.key;
        connect(item, &QAction::triggered, this,
                [this, key, chosen, at] { emit actionTapped(key, chosen, at); });
    }
    menu->popup(at);
}

void AdminListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex index = currentIndex();
    if (!index.isValid()) {
        QListView::keyPressEvent(event);
        return;
    }
    const AdminListModel::Row row = m_model->rowAt(index.row());
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && (event->modifiers() & Qt::ShiftModifier));
    const bool enter =
        event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    // Enter on a tappable row taps it even if it has several actions; those are then reached with
    // the menu key. A row that is not tappable opens the menu on Enter only from two actions up.
    if (menuKey || (enter && !row.tappable && row.actions.size() > 1)) {
        offerActions(index);
        event->accept();
        return;
    }
    if (enter && !row.busy) {
        if (row.tappable)
            emit rowTapped(row.key);
        else if (row.actions.size() == 1)
            emit actionTapped(row.key, row.actions.first().key,
                              viewport()->mapToGlobal(visualRect(index).center()));
        // Accepted even when the row has neither a tap nor an action, so the key goes no further.
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}
