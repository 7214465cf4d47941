#pragma once

#include "features/home/HomePage.h"
#include "services/chats/ChatList.h"

#include <QCoro/QCoroTask>

#include <optional>

class ChatListModel;
class QAbstractItemModel;
class ChatListView;
class QConcatenateTablesProxyModel;
class RequestRowDelegate;
class SecretChatListModel;
class StateStack;

// The chats waiting as message requests (the first page the server gives),
// shown as chat rows after the incoming secret-chat requests; a tap opens
// the chat, where it is accepted or declined. The list loads again whenever
// the store's request count changes, and follows the secret-chat engine.
class MessageRequestsScreen : public HomePage {
    Q_OBJECT
public:
    enum class Body { Loading, Error, Empty, List };

    // Rows follow the chat list's density.
    explicit MessageRequestsScreen(bool compact = false, QWidget *parent = nullptr);

    Body body() const { return m_body; }
    // The rows shown: secret-chat requests first, then the server's.
    QAbstractItemModel *rows() const;
    ChatListModel *model() const { return m_model; }
    SecretChatListModel *secretModel() const { return m_secretModel; }
    ChatListView *view() const { return m_view; }
    RequestRowDelegate *delegate() const { return m_delegate; }

    QCoro::Task<> load();

private:
    void showState();
    void onStore();
    void open(const QModelIndex &index);

    ChatList m_requests;
    bool m_loaded = false;
    std::optional<QString> m_error;
    qint64 m_lastSeenCount = -1;
    int m_loads = 0;
    Body m_body = Body::Loading;
    bool m_stateShown = false;
    StateStack *m_stack = nullptr;
    ChatListView *m_view = nullptr;
    RequestRowDelegate *m_delegate = nullptr;
    ChatListModel *m_model = nullptr;
    SecretChatListModel *m_secretModel = nullptr;
    QConcatenateTablesProxyModel *m_rows = nullptr;
};
