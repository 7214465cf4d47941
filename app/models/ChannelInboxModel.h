#pragma once

#include "records/Chat.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QPointer>

class ChatsStore;

// A channel's direct-message chats as last loaded, each shown through the
// chat store's copy when the store holds it, so new messages, previews and
// unread counts follow without a reload. Rows are in load order; the
// proxy below sorts them by activity.
class ChannelInboxModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        // Milliseconds since the epoch of the newest message, else of the
        // chat's creation, else 0.
        ActivityRole = Qt::UserRole + 100,
        KeyRole, // the row's element key: "inbox-row-" and the chat id
    };

    explicit ChannelInboxModel(ChatsStore *store, QObject *parent = nullptr);

    void setChats(QList<Chat> chats);
    bool loaded() const { return m_loaded; }
    // The chat as shown: the store's copy when it has one.
    Chat chatAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QPointer<ChatsStore> m_store;
    QList<Chat> m_chats;
    bool m_loaded = false;
};
