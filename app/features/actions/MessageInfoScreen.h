#pragma once

#include "features/home/HomePage.h"
#include "records/Chat.h"
#include "records/Message.h"
#include "services/chats/ChatsStore.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>

#include <optional>

class QVBoxLayout;

// When one of the user's own messages was sent and edited, and who read it:
// the readers are asked from the server while it still keeps them (a week,
// direct chats and groups of up to 100); otherwise only whether it counts as
// read is shown.
class MessageInfoScreen : public HomePage {
    Q_OBJECT
public:
    MessageInfoScreen(ChatsStore *store, const Chat &chat, const Message &message, bool read,
                      QWidget *parent = nullptr);

    // Starts (again) the readers' request; the "Retry" action.
    void load();

private:
    enum class State { None, Loading, Failed, Loaded };
    QCoro::Task<> loadNow();
    void rebuild();
    void addReadSection(QVBoxLayout *column);

    QPointer<ChatsStore> m_store;
    Chat m_chat;
    Message m_message;
    bool m_read = false;
    State m_state = State::None;
    quint64 m_request = 0;
    QString m_failure;
    ChatsStore::Readers m_readers;
};
