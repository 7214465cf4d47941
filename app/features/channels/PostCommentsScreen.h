#pragma once

#include "features/home/HomePage.h"
#include "records/Message.h"

#include <QCoro/QCoroTask>

#include <optional>

class ChatListView;
class CommentsModel;
class QLabel;
class QLineEdit;
class QScrollArea;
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
    // The post over the comments: as tall as its text up to kPostMaxHeight,
    // then it scrolls so the whole post can be read.
    QScrollArea *postArea() const { return m_postArea; }
    static constexpr int kPostMaxHeight = 180;

    QCoro::Task<> load();
    QCoro::Task<> send();
    // Opens the report form for the comment of that row, when it may be reported.
    void reportRow(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showState();
    void fitPost();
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
    QScrollArea *m_postArea = nullptr;
    QLabel *m_postText = nullptr;
    QLineEdit *m_field = nullptr;
    QToolButton *m_sendButton = nullptr;
};
