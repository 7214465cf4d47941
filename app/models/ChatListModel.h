#pragma once

#include "models/ChatRowTexts.h"
#include "records/Chat.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QHash>
#include <QtCore/QPointer>

class ChatsStore;

Q_DECLARE_METATYPE(Chat)
Q_DECLARE_METATYPE(ChatRowLive)

// The store's chat list as an item model, in the store's order (pinned first,
// then the newest activity). It forwards the list's changes as ranged
// signals (a new message is one row move and one dataChanged), never as a
// reset per event. Further pages come in through fetchMore.
//
// The display role is the chat's title; Qt::AccessibleTextRole carries the
// fuller line a screen reader reads (last message, unread count, muted).
class ChatListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        ChatRole = Qt::UserRole + 1, // Chat
        IdRole,                      // QString
        LiveRole,                    // ChatRowLive: typing, presence, ticks, pending send
        TypeRole,                    // QString
    };

    explicit ChatListModel(ChatsStore *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    int rowOf(const QString &chatId) const;
    const Chat &chatAt(int row) const { return m_rows.at(row); }
    ChatsStore *store() const { return m_store; }

private:
    // Brings the rows in line with the store's list using the fewest ranged
    // changes: row updates in place, single moves, runs of inserts and removes.
    void sync();
    void syncGeneral(const QList<Chat> &next);
    void moveRow(int from, int to);
    void reindex(int from, int to);
    // Live state changes of rows that were drawn since the last check.
    void syncLive();

    QPointer<ChatsStore> m_store;
    QList<Chat> m_rows;
    QHash<QString, int> m_index;
    // The live state each drawn row was last drawn with, by chat id.
    mutable QHash<QString, ChatRowLive> m_drawnLive;
    bool m_fetchRequested = false;
};
