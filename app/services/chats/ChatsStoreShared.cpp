// What a chat shares (starred messages, shared media), the chats waiting as
// message requests, and the counts of the secret-chat engine's chats.
#include "services/chats/ChatsStore.h"

#include "core/api/ApiChats.h"
#include "core/api/ApiMessages.h"
#include "core/net/ApiService.h"
#include "e2e/SecretChats.h"

#include <algorithm>

// Zero while no engine is running, which callers cannot tell from an engine without requests.
qint64 ChatsStore::secretRequestCount() const
{
    return m_secretChats ? m_secretChats->requests().size() : 0;
}

qint64 ChatsStore::secretIncomingCount() const
{
    if (!m_secretChats)
        return 0;
    // Kept in a local so that begin() and end() belong to the same list.
    const QList<SecretChat> chats = m_secretChats->chats();
    return std::count_if(chats.begin(), chats.end(),
                         [](const SecretChat &chat) { return chat.isIncomingRequest(); });
}

// False also when the engine is not running, so it does not prove that the chat does not exist.
bool ChatsStore::hasSecretChat(const QString &chatId) const
{
    return m_secretChats && m_secretChats->chat(chatId).has_value();
}

QCoro::Task<QList<Message>> ChatsStore::starredMessages(QString chatId)
{
    co_return co_await ApiMessages::listStarred(server(), chatId);
}

QCoro::Task<Page<Message>> ChatsStore::sharedMedia(QString chatId, QString category,
                                                   std::optional<QString> cursor)
{
    co_return co_await ApiMessages::sharedMedia(server(), chatId, category, cursor);
}

QCoro::Task<QList<Chat>> ChatsStore::messageRequests()
{
    // Only this one page is fetched and its cursor is dropped, so the result may be shorter than
    // the full set of requests.
    const Page<Chat> page = co_await ApiChats::listChats(server(), std::nullopt, false, true);
    co_return page.data;
}

