/*
 * Relays a message window's change signals to Qt's begin/end model calls, so attached views and
 * testers see the same row changes in the same order. Nothing is copied: row counts and data are
 * read from the window on demand. This works only if the window announces a change before making
 * it and confirms it afterwards, since each begin call must be paired with its end call.
 */
#pragma once

// The thinnest list model over one message window: one row per message, the
// message id as display text, every change forwarded as the window announces
// it. The collection tests run it under QAbstractItemModelTester.
#include "services/chats/MessageWindow.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QPointer>

class MessageWindowTestModel : public QAbstractListModel {
public:
    explicit MessageWindowTestModel(MessageWindow *window) : m_window(window)
    {
        connect(window, &MessageWindow::rowsAboutToBeInserted, this,
                [this](int first, int last) { beginInsertRows({}, first, last); });
        connect(window, &MessageWindow::rowsInserted, this, [this] { endInsertRows(); });
        connect(window, &MessageWindow::rowsAboutToBeRemoved, this,
                [this](int first, int last) { beginRemoveRows({}, first, last); });
        connect(window, &MessageWindow::rowsRemoved, this, [this] { endRemoveRows(); });
        // Qt wants the row to insert before, counted while the moved row is still in place,
        // whereas the window gives the final row. Moving 1 to 3 therefore passes 4, and moving 3
        // to 1 passes 1. A move onto its own row would make beginMoveRows return false and trip
        // the assertion.
        connect(window, &MessageWindow::rowAboutToBeMoved, this, [this](int from, int to) {
            const bool moving = beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
            Q_ASSERT(moving);
        });
        connect(window, &MessageWindow::rowMoved, this, [this] { endMoveRows(); });
        connect(window, &MessageWindow::rowsChanged, this,
                [this](int first, int last) { emit dataChanged(index(first), index(last)); });
        connect(window, &MessageWindow::pendingMerged, this,
                [this](int row) { emit dataChanged(index(row), index(row)); });
        connect(window, &MessageWindow::aboutToReset, this, [this] { beginResetModel(); });
        connect(window, &MessageWindow::resetDone, this, [this] { endResetModel(); });
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() || !m_window ? 0 : m_window->size();
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Also covers a destroyed window: rowCount() is then 0, so the check rejects every index
        // before m_window is dereferenced below.
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        const Message &message = m_window->at(index.row());
        if (role == Qt::DisplayRole)
            return message->id;
        if (role == Qt::UserRole + 1)
            return message->body.value_or(QString());
        return {};
    }

    QStringList ids() const
    {
        QStringList ids;
        for (int row = 0; row < rowCount(); ++row)
            ids.append(data(index(row), Qt::DisplayRole).toString());
        return ids;
    }

private:
    // Becomes null when the window is destroyed, which rowCount() reports as an empty list.
    QPointer<MessageWindow> m_window;
};
