#pragma once

#include "features/home/HomePage.h"
#include "records/Chat.h"
#include "services/chats/ChatList.h"

#include <QCoro/QCoroTask>

#include <optional>

class ChatListModel;
class ChatListView;
class ChatRowDelegate;
class StateStack;

// The chats the user archived (the server's first page): open one, take it
// out of the archive (with "Undo"), mute or unmute it, mark it read.
class ArchivedChatsScreen : public HomePage {
    Q_OBJECT
public:
    explicit ArchivedChatsScreen(QWidget *parent = nullptr);

    QCoro::Task<> load();
    QCoro::Task<> unarchive(Chat chat);
    QCoro::Task<> showActions(Chat chat);
    ChatListModel *model() const { return m_model; }
    ChatListView *view() const { return m_view; }
    bool loaded() const { return m_loaded; }

private:
    void showState();

    ChatList m_chats;
    ChatListModel *m_model = nullptr;
    ChatRowDelegate *m_delegate = nullptr;
    ChatListView *m_view = nullptr;
    StateStack *m_stack = nullptr;
    std::optional<QString> m_error;
    bool m_loaded = false;
    int m_loads = 0;
};
