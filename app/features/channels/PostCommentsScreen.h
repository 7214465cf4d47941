#pragma once

#include "features/home/HomePage.h"
#include "records/Message.h"

#include <QCoro/QCoroTask>

#include <optional>

class ChatListView;
class CommentsModel;
class QLabel;
class QLineEdit;
class QToolButton;
class StateStack;

// One channel post and the comments under it, loaded once when the screen
// opens (the list then grows only by the user's own comments). The user
// writes a comment when the channel allows it, and reports others'.
class PostCommentsScreen : public HomePage {
    Q_OBJECT
public:
    enum class Body { Loading, Error, Empty, List };

    PostCommentsScreen(QString chatId, Message post, bool commentsEnabled, QWidget *parent = nullptr);

    Body body() const { return m_body; }
    bool sending() const { return m_sending; }
    const std::optional<QString> &error() const { return m_error; }
    CommentsModel *model() const { return m_model; }
    QLineEdit *field() const { return m_field; }

    QCoro::Task<> load();
    QCoro::Task<> send();
    // Opens the report form for the comment of that row, when it may be reported.
    void reportRow(int row);

private:
    void showState();
    QWidget *composer();

    QString m_chatId;
    Message m_post;
    bool m_commentsEnabled;
    bool m_loading = true;
    bool m_sending = false;
    std::optional<QString> m_error;
    Body m_body = Body::Loading;
    CommentsModel *m_model = nullptr;
    StateStack *m_stack = nullptr;
    ChatListView *m_view = nullptr;
    QLabel *m_errorLine = nullptr;
    QLineEdit *m_field = nullptr;
    QToolButton *m_sendButton = nullptr;
};
