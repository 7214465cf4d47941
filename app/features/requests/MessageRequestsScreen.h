#pragma once

#include "features/home/HomePage.h"
#include "services/ChatList.h"

#include <QCoro/QCoroTask>

#include <optional>

class ChatListModel;
class ChatListView;
class StateStack;

// The chats waiting as message requests (the first page the server gives),
// shown as chat rows; a tap opens the chat, where it is accepted or
// declined. The list loads again whenever the store's request count changes.
class MessageRequestsScreen : public HomePage {
    Q_OBJECT
public:
    enum class Body { Loading, Error, Empty, List };

    explicit MessageRequestsScreen(QWidget *parent = nullptr);

    Body body() const { return m_body; }
    ChatListModel *model() const { return m_model; }
    ChatListView *view() const { return m_view; }

    QCoro::Task<> load();

private:
    void showState();
    void onStore();

    ChatList m_requests;
    bool m_loaded = false;
    std::optional<QString> m_error;
    qint64 m_lastSeenCount = -1;
    int m_loads = 0;
    Body m_body = Body::Loading;
    StateStack *m_stack = nullptr;
    ChatListView *m_view = nullptr;
    ChatListModel *m_model = nullptr;
};
