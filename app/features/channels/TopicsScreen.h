#pragma once

#include "features/home/HomePage.h"
#include "records/Chat.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

class ChatListView;
class QLabel;
class QToolButton;
class StateStack;
class TopicRowDelegate;
class TopicsModel;

// The topics of a forum group: a tap opens a topic's conversation over the
// list, members who may create topics start one with the "+" button, and
// admins with the right to manage topics pin, close, reopen and delete them
// from a topic's sheet (a long press, right-click or the menu key). The
// general topic is only ever pinned or unpinned. The refresh button (and F5)
// loads the chat and its topics again. A failed action keeps the list and
// says why above it until the next load that succeeds.
class TopicsScreen : public HomePage {
    Q_OBJECT
public:
    enum class Body { Loading, Error, List };

    explicit TopicsScreen(QString chatId, QWidget *parent = nullptr);

    const QString &chatId() const { return m_chatId; }
    Body body() const { return m_body; }
    const std::optional<Chat> &chat() const { return m_chat; }
    const std::optional<QString> &error() const { return m_error; }
    bool busy() const { return m_busy; }
    // Whether the account may start a topic; no before the chat is loaded.
    bool mayCreate() const;
    // Whether the account may pin, close and delete topics; no before the chat is loaded.
    bool mayManage() const;
    TopicsModel *model() const { return m_model; }
    ChatListView *view() const { return m_view; }
    QToolButton *newTopicButton() const { return m_newTopic; }

    // Reads the chat, then its topics into the store.
    QCoro::Task<> load();
    // Pushes the conversation of the topic in that row over the list.
    void open(int row);
    QCoro::Task<> newTopic();
    QCoro::Task<> manage(int row);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showState();
    void setBusy(bool busy);
    void placeNewTopic();
    // A refusal's message; anything else is logged and told in general words.
    static QString failureText(const std::exception_ptr &error, const QString &what);
    void reload();

    QString m_chatId;
    std::optional<Chat> m_chat;
    std::optional<QString> m_error;
    bool m_busy = false;
    Body m_body = Body::Loading;
    TopicsModel *m_model = nullptr;
    TopicRowDelegate *m_delegate = nullptr;
    StateStack *m_stack = nullptr;
    QWidget *m_content = nullptr;
    QLabel *m_errorLine = nullptr;
    QLabel *m_empty = nullptr;
    ChatListView *m_view = nullptr;
    QToolButton *m_newTopic = nullptr;
};
