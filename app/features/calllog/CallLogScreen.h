#pragma once

#include "features/home/HomePage.h"

#include <QCoro/QCoroTask>

#include <optional>

class CallLogModel;
class ChatListView;
class StateStack;

// "Recent calls": the first page of the user's calls in the server's order;
// a row opens the chat the call took place in.
class CallLogScreen : public HomePage {
    Q_OBJECT
public:
    enum class Body { Loading, Error, Empty, List };

    explicit CallLogScreen(QWidget *parent = nullptr);

    Body body() const { return m_body; }
    CallLogModel *model() const { return m_model; }
    ChatListView *view() const { return m_view; }

    QCoro::Task<> load();

private:
    void show(Body body);

    std::optional<QString> m_error;
    Body m_body = Body::Loading;
    StateStack *m_stack = nullptr;
    ChatListView *m_view = nullptr;
    CallLogModel *m_model = nullptr;
};
