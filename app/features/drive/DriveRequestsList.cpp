/*
 * Turns clicks and keys on the request rows into actionTapped, naming the row by kind and id
 * rather than by position. The mouse path asks the delegate which button lies under the released
 * pointer, and the keyboard path offers the same actions in a menu. Both read the buttons from
 * DriveRequestDelegate, so they agree on what a row offers and what is disabled.
 */
#include "features/drive/DriveRequestsList.h"

#include "features/drive/DriveRequestDelegate.h"
#include "widgets/access/PaintedRows.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QMenu>

using namespace Qt::StringLiterals;

DriveRequestsList::DriveRequestsList(DriveRequestsModel *model, QWidget *parent)
    : QListView(parent), m_model(model)
{
    setObjectName(u"requests-list"_s);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Lets mouse moves arrive with no button held, so the row under the pointer can follow it.
    setMouseTracking(true);
    setItemDelegate(new DriveRequestDelegate(this));
    setModel(model);
    setAccessibleName(u"Requests"_s);
    PaintedRows::attach(this);
    // A row's error or progress may change its height.
    connect(model, &QAbstractItemModel::dataChanged, this, [this] { scheduleDelayedItemsLayout(); });
}

QRect DriveRequestsList::actionRect(DriveRequestsModel::Kind kind, const QString &id, const QString &action)
{
    // Data changes only schedule a layout, so without this visualRect() could answer with
    // positions from before the change.
    executeDelayedItemsLayout();
    const int row = m_model->rowOf(kind, id);
    if (row < 0)
        return {};
    const QRect rect = visualRect(m_model->index(row));
    // A disabled button's rectangle is returned as well; only a missing one gives an empty result.
    for (const DriveRequestDelegate::Button &button :
         DriveRequestDelegate::layout(*m_model, row, rect).buttons)
        if (button.action == action)
            return button.rect;
    return {};
}

bool DriveRequestsList::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint at = mouse->position().toPoint();
        const QModelIndex index = indexAt(at);
        if (mouse->button() == Qt::LeftButton && index.isValid()) {
            // A copy, because a receiver of the signal may change the model while the kind and id
            // are still in use.
            const DriveRequestsModel::Row row = m_model->rowAt(index.row());
            const QString action = DriveRequestDelegate::hit(*m_model, index.row(), visualRect(index), at);
            if (!action.isEmpty()) {
                emit actionTapped(row.kind, row.id, action);
                // The release is consumed here, so the base view does not treat it as a click on
                // the row as well.
                return true;
            }
        }
    }
    return QListView::viewportEvent(event);
}

void DriveRequestsList::offerActions(const QModelIndex &index)
{
    // The menu stays open after this call returns, so its handlers keep their own copy of the row.
    // If rows move meanwhile, the choice still names the request it was opened for.
    const DriveRequestsModel::Row row = m_model->rowAt(index.row());
    const QList<DriveRequestDelegate::Button> buttons = DriveRequestDelegate::actions(*m_model, index.row());
    if (buttons.isEmpty())
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(u"requests-row-actions"_s);
    // popup() does not wait, so the menu has to delete itself once closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const DriveRequestDelegate::Button &button : buttons) {
        QAction *item = menu->addAction(button.label);
        item->setObjectName(u"requests-action-"_s + button.action);
        item->setEnabled(button.enabled);
        const QString action = button.action;
        connect(item, &QAction::triggered, this,
                [this, row, action] { emit actionTapped(row.kind, row.id, action); });
    }
    menu->popup(viewport()->mapToGlobal(visualRect(index).center()));
}

void DriveRequestsList::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex index = currentIndex();
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && (event->modifiers() & Qt::ShiftModifier));
    const bool enter =
        event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    // The key is consumed even on a row without actions, where no menu opens; other keys, arrows
    // included, go to the base view.
    if (index.isValid() && (menuKey || enter)) {
        offerActions(index);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}
