/*
 * Translates the signals of a ChatList into the begin and end calls that QAbstractListModel
 * requires around each change. Nothing is cached: rowCount() and data() read the list directly, so
 * the list has to announce a change before making it and confirm it afterwards. If the list is
 * destroyed first, the model turns empty.
 */
#pragma once

// The thinnest list model over the store's chat list: one row per chat, the
// chat id as display text, every change forwarded as the list announces it.
// The collection tests run it under QAbstractItemModelTester.
#include "services/chats/ChatList.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QPointer>

class ChatListTestModel : public QAbstractListModel {
public:
    static constexpr int kUnreadRole = Qt::UserRole + 1;

    explicit ChatListTestModel(ChatList *list) : m_list(list)
    {
        connect(list, &ChatList::rowsAboutToBeInserted, this,
                [this](int first, int last) { beginInsertRows({}, first, last); });
        connect(list, &ChatList::rowsInserted, this, [this] { endInsertRows(); });
        connect(list, &ChatList::rowsAboutToBeRemoved, this,
                [this](int first, int last) { beginRemoveRows({}, first, last); });
        connect(list, &ChatList::rowsRemoved, this, [this] { endRemoveRows(); });
        connect(list, &ChatList::rowAboutToBeMoved, this, [this](int from, int to) {
            // Qt counts the destination in the numbering before the move, as the row to insert in
            // front of: a row going from 1 to end up at 3 needs 4. For a move that changes nothing
            // beginMoveRows() returns false, and endMoveRows() must then not follow.
            const bool moving = beginMoveRows({}, from, from, {}, ChatList::moveDestination(from, to));
            Q_ASSERT(moving);
        });
        connect(list, &ChatList::rowMoved, this, [this] { endMoveRows(); });
        connect(list, &ChatList::rowsChanged, this, [this](int first, int last, ChatList::Fields fields) {
            QList<int> roles;
            // An empty role list tells views that everything may have changed. That is what All
            // gets, and also a change that leaves Unread out.
            if (fields != ChatList::Fields(ChatList::Field::All) && fields & ChatList::Field::Unread)
                roles.append(kUnreadRole);
            emit dataChanged(index(first), index(last), roles);
        });
        connect(list, &ChatList::aboutToReset, this, [this] { beginResetModel(); });
        connect(list, &ChatList::resetDone, this, [this] { endResetModel(); });
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() || !m_list ? 0 : m_list->size();
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Also guards the access below: with the list gone rowCount() is 0, so every index fails
        // here before m_list is used.
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        const Chat &chat = m_list->at(index.row());
        if (role == Qt::DisplayRole)
            return chat->id;
        if (role == kUnreadRole)
            return chat->unreadCount;
        return {};
    }

    // The ids of the rows as the model shows them.
    QStringList ids() const
    {
        QStringList ids;
        for (int row = 0; row < rowCount(); ++row)
            ids.append(data(index(row), Qt::DisplayRole).toString());
        return ids;
    }

private:
    QPointer<ChatList> m_list;
};
