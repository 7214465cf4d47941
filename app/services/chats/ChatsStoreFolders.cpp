// Deleting a group or a channel. A refusal raises and changes nothing here;
// the chat leaves the store only with the server's answer.
#include "services/chats/ChatsStore.h"

#include "core/api/ApiChannels.h"
#include "core/api/ApiGroups.h"
#include "core/net/ApiService.h"

QCoro::Task<> ChatsStore::deleteGroupOrChannel(Chat chat)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    if (chat->type == QLatin1String("channel"))
        co_await ApiChannels::deleteChannel(server(), chat->id);
    else
        co_await ApiGroups::deleteGroup(server(), chat->id);
    if (self && current(generation))
        removeChat(chat->id);
}
