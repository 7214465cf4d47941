#pragma once

#include "features/home/HomePage.h"

#include <QCoro/QCoroTask>

#include <optional>

class ChatListView;
class MessageListModel;
class StateStack;

// The messages the user starred in one chat, as the server has them when the
// screen opens; a row opens the chat at that message.
class StarredMessagesScreen : public HomePage {
    Q_OBJECT
public:
    enum class Body { Loading, Error, Empty, List };

    explicit StarredMessagesScreen(QString chatId, QWidget *parent = nullptr);

    Body body() const { return m_body; }
    MessageListModel *model() const { return m_model; }
    ChatListView *view() const { return m_view; }

    QCoro::Task<> load();
    void open(int row);

private:
    void show(Body body);

    QString m_chatId;
    std::optional<QString> m_error;
    Body m_body = Body::Loading;
    StateStack *m_stack = nullptr;
    ChatListView *m_view = nullptr;
    MessageListModel *m_model = nullptr;
};
