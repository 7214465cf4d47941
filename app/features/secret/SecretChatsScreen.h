#pragma once

#include "features/home/HomePage.h"

#include <QCoro/QCoroTask>
#include <QtCore/QAbstractItemModel>

class ChatListView;
class ListHeadingModel;
class QConcatenateTablesProxyModel;
class QProgressBar;
class SecretChatListModel;
class SecretChatAccess;
class StateStack;

// The account's secret chats: incoming requests first under "Requests", the
// others under "Chats" (no headings without requests). Rows follow the
// engine, so an accepted request moves down and a deleted chat leaves.
// Refresh (or F5) asks the engine again and shows a bar while it runs.
class SecretChatsScreen : public HomePage {
    Q_OBJECT
public:
    enum class State { Unavailable, Loading, Failed, Empty, List };

    explicit SecretChatsScreen(QWidget *parent = nullptr);

    State state() const { return m_state; }
    ChatListView *view() const { return m_view; }
    QAbstractItemModel *rows() const;
    QCoro::Task<> refresh();
    bool refreshing() const { return m_refreshes > 0; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showState();
    void open(const QModelIndex &index);
    void startRefresh();

    SecretChatAccess *m_engine = nullptr;
    SecretChatListModel *m_requests = nullptr;
    SecretChatListModel *m_others = nullptr;
    ListHeadingModel *m_requestsHeading = nullptr;
    ListHeadingModel *m_chatsHeading = nullptr;
    QConcatenateTablesProxyModel *m_rows = nullptr;
    ChatListView *m_view = nullptr;
    StateStack *m_stack = nullptr;
    QProgressBar *m_progress = nullptr;
    int m_refreshes = 0;
    State m_state = State::Unavailable;
    QWidget *m_stateView = nullptr;
};
