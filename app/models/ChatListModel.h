#pragma once

#include "models/ChatRowTexts.h"
#include "records/Chat.h"
#include "services/chats/ChatList.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QHash>
#include <QtCore/QPointer>

class ChatsStore;

Q_DECLARE_METATYPE(Chat)
Q_DECLARE_METATYPE(ChatRowLive)

// The account's chat list as an item model. It owns no rows: it reads the
// store's ChatList and forwards its ranged changes (a new message is one
// dataChanged and one row move), never a reset per event. Further pages come
// in through fetchMore.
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
        KeyRole,                     // QString: the row's element key, the prefix and the chat id
    };

    ChatListModel(ChatList *list, ChatsStore *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // Rows drawn plainly (the archive): ticks from the store, but no typing,
    // presence or pending send.
    void setPlain(bool plain) { m_plain = plain; }
    // What a row's element key starts with ("chat-row-" unless set).
    void setKeyPrefix(const QString &prefix) { m_keyPrefix = prefix; }

    int rowOf(const QString &chatId) const { return m_list ? m_list->rowOf(chatId) : -1; }
    const Chat &chatAt(int row) const { return m_list->at(row); }
    ChatList *list() const { return m_list; }
    ChatsStore *store() const;

private:
    // Rows drawn since the last check whose typing, presence, ticks or
    // pending send changed get a dataChanged of the live roles.
    void syncLive();

    QPointer<ChatList> m_list;
    QPointer<ChatsStore> m_store;
    // The live state each drawn row was last drawn with, by chat id.
    mutable QHash<QString, ChatRowLive> m_drawnLive;
    bool m_fetchRequested = false;
    bool m_moving = false;
    bool m_plain = false;
    QString m_keyPrefix = QStringLiteral("chat-row-");
};
