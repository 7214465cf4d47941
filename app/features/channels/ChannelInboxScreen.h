#pragma once

#include "features/home/HomePage.h"

#include <QCoro/QCoroTask>

#include <optional>

class ChannelInboxModel;
class ChannelInboxSort;
class ChatListView;
class StateStack;

// "Direct messages" of one channel: the chats subscribers opened with it,
// newest activity first, which the channel's admins answer as the channel.
// The rows follow the chat store; the refresh button (and F5) loads the list
// again.
class ChannelInboxScreen : public HomePage {
    Q_OBJECT
public:
    enum class Body { Loading, Error, Empty, List };

    ChannelInboxScreen(QString channelId, QString channelTitle, QWidget *parent = nullptr);

    Body body() const { return m_body; }
    ChannelInboxSort *rows() const { return m_sorted; }
    ChatListView *view() const { return m_view; }
    QCoro::Task<> load();

private:
    void showState();

    QString m_channelId;
    std::optional<QString> m_error;
    Body m_body = Body::Loading;
    bool m_loading = false;
    ChannelInboxModel *m_model = nullptr;
    ChannelInboxSort *m_sorted = nullptr;
    StateStack *m_stack = nullptr;
    ChatListView *m_view = nullptr;
};
