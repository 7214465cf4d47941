// Joining a group or a channel from an invite link or a public name: a
// joined chat enters the list with the server's answer.
#include "services/chats/ChatsStore.h"

#include "core/api/ApiChannels.h"
#include "core/api/ApiInvites.h"
#include "core/net/ApiService.h"

QCoro::Task<ChatPreview> ChatsStore::previewInvite(QString code)
{
    co_return co_await ApiInvites::previewInvite(server(), code);
}

QCoro::Task<std::optional<Chat>> ChatsStore::join(ChatPreview preview, std::optional<QString> inviteCode)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    std::optional<Chat> chat;
    if (inviteCode)
        chat = (co_await ApiInvites::joinByInvite(server(), *inviteCode)).chat;
    else if (preview.isChannel())
        chat = co_await ApiChannels::subscribeChannel(server(), preview.chatId.value_or(QString()));
    else
        chat = (co_await ApiInvites::joinPublicGroup(server(), preview.chatId.value_or(QString()))).chat;
    if (chat && self && current(generation))
        upsertChat(*chat);
    co_return chat;
}
