/*
 * Shows a group's members at the full height of their rows, without scroll bars of its own, and
 * turns clicks and keys into signals. fit() sets that height and runs again when rows come or go,
 * when a member is replaced and when the width changes. Clicks pass through clickAt(), which asks
 * the delegate what was hit, as the buttons are painted and not widgets. Keys take their own path
 * and end in the same signals.
 */
#include "features/groups/MemberListView.h"

#include "features/groups/MemberRowDelegate.h"
#include "models/GroupMembersModel.h"
#include "widgets/access/PaintedRows.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QResizeEvent>

MemberListView::MemberListView(GroupMembersModel *model, QWidget *parent) : QListView(parent), m_model(model)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    setItemDelegate(new MemberRowDelegate(this));
    PaintedRows::attach(this);
    setModel(model);
    // Clicks and the Return key both end in activated, so this is the one place that opens a
    // member. A row without a user id opens nothing.
    connect(this, &QListView::activated, this, [this](const QModelIndex &index) {
        const QString userId = index.data(GroupMembersModel::UserIdRole).toString();
        if (!userId.isEmpty())
            emit memberOpened(userId);
    });
    // Connected after setModel(), so the view's own slots for these signals run before fit().
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, &MemberListView::fit);
    connect(model, &QAbstractItemModel::modelReset, this, &MemberListView::fit);
    // A replaced member may gain or lose its tags line; presence changes only repaint.
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                // In Qt an empty role list means that anything may have changed, the heights
                // included.
                if (roles.isEmpty())
                    fit();
            });
    fit();
}

// The sum is the exact height because the frame is off: rows of 56, 56 and 72 give 184, and an
// empty model gives 0.
void MemberListView::fit()
{
    int height = 0;
    for (int row = 0; row < m_model->rowCount(); ++row)
        height += sizeHintForRow(row);
    if (height != this->height())
        setFixedHeight(height);
}

// fit() changes only the height, so the resize it causes does not pass the width test and the two
// do not chase each other.
void MemberListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // Tags wrap to the width: the rows' heights follow it.
    if (event->oldSize().width() != event->size().width()) {
        scheduleDelayedItemsLayout();
        fit();
    }
}

// Takes a point in viewport coordinates. A click below the last row or on an inactive part does
// nothing.
void MemberListView::clickAt(const QPoint &at)
{
    const QModelIndex index = indexAt(at);
    if (!index.isValid())
        return;
    const QRect row = visualRect(index);
    switch (MemberRowDelegate::hit(index, row, at)) {
    case MemberRowDelegate::Part::Menu:
        // The menu opens below its painted button, in screen coordinates.
        emit menuRequested(index.data(GroupMembersModel::UserIdRole).toString(),
                           viewport()->mapToGlobal(MemberRowDelegate::menuRect(row).bottomLeft()));
        break;
    case MemberRowDelegate::Part::Retry:
        emit retryRequested();
        break;
    case MemberRowDelegate::Part::Row:
        emit activated(index);
        break;
    case MemberRowDelegate::Part::None:
        break;
    }
}

// A left release ends here. Passed on, it could emit activated a second time where the platform's
// style activates on a single click.
bool MemberListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            clickAt(mouse->position().toPoint());
            return true;
        }
    }
    return QListView::viewportEvent(event);
}

// Gives the keyboard the same reach as the mouse: the Menu key or Shift+F10 opens the menu at the
// row's centre, if the row has one, and Return retries on a failure row. Other keys, such as the
// arrows, stay with the base view.
void MemberListView::keyPressEvent(QKeyEvent *event)
{
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && (event->modifiers() & Qt::ShiftModifier));
    const QModelIndex index = currentIndex();
    if (menuKey && index.isValid() && index.data(GroupMembersModel::MenuRole).toBool()) {
        emit menuRequested(index.data(GroupMembersModel::UserIdRole).toString(),
                           viewport()->mapToGlobal(visualRect(index).center()));
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && index.isValid()) {
        if (index.data(GroupMembersModel::KindRole).toInt() == int(GroupMembersModel::Kind::Failure))
            emit retryRequested();
        else
            emit activated(index);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}
