#pragma once

#include "services/ChatList.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

class ChatsStore;

// Keeps a ChatList equal to the store's chat list, change by change, for as
// long as the store announces only that something changed: rows replaced in
// place become row updates (and moves), new chats inserts, gone chats
// removals. Once the store keeps its own ChatList, screens read that one and
// this goes.
class StoreChatListFeed : public QObject {
    Q_OBJECT
public:
    explicit StoreChatListFeed(ChatsStore *store, QObject *parent = nullptr);

    ChatList *list() { return &m_list; }
    void sync();

private:
    QPointer<ChatsStore> m_store;
    ChatList m_list;
};
