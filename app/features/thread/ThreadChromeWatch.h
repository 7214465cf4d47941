#pragma once

#include "records/Chat.h"
#include "services/chats/ThreadKey.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <functional>
#include <optional>

class ChatsStore;

// Tells an open thread when the store changed something its header and the
// rest of its chrome show: the chat's row, the thread's loaded messages, who
// types in it, the peer's presence or the account's own record. The store
// announces every change of every chat alike; a thread among thousands of
// chats refreshes only for its own.
class ThreadChromeWatch : public QObject {
    Q_OBJECT
public:
    // `peerId` names the user whose presence the header shows, if any.
    ThreadChromeWatch(ChatsStore *store, ThreadKey key, std::function<std::optional<QString>()> peerId,
                      QObject *parent = nullptr);

signals:
    void changed();

private:
    // What the chrome reads from the store, as cheap to compare as it is to take.
    struct Shown {
        std::optional<Chat> chat;
        quint64 messages = 0;
        QSet<QString> typing;
        std::optional<QString> peerId;
        bool presence = false;
        bool online = false;
        std::optional<QDateTime> lastSeen;
        std::optional<QJsonObject> me;
        bool operator==(const Shown &other) const;
    };
    Shown shown() const;
    void storeChanged();

    QPointer<ChatsStore> m_store;
    ThreadKey m_key;
    std::function<std::optional<QString>()> m_peerId;
    // Counts the changes of the thread's window of messages.
    quint64 m_messages = 0;
    Shown m_shown;
};
