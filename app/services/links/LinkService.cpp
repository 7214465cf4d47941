/*
 * Turns an opened link into server requests sent through forAccount(); two calls only return the
 * answer, while join() also records the joined chat in the store.
 */
#include "services/links/LinkService.h"

#include "core/api/ApiChannels.h"
#include "core/api/ApiInvites.h"
#include "core/api/ApiSearch.h"
#include "core/net/ApiService.h"
#include "services/chats/ChatsStore.h"

QCoro::Task<ResolvedName> LinkService::resolveName(QString name)
{
    co_return co_await forAccount(ApiSearch::resolveName(server(), name));
}

QCoro::Task<ChatPreview> LinkService::previewInvite(QString code)
{
    co_return co_await forAccount(ApiInvites::previewInvite(server(), code));
}

QCoro::Task<std::optional<Chat>> LinkService::join(ChatPreview preview, std::optional<QString> inviteCode)
{
    std::optional<Chat> chat;
    // An invite code takes priority even when the preview is a channel; without one, a missing
    // chatId is sent as an empty string.
    if (inviteCode)
        chat = (co_await forAccount(ApiInvites::joinByInvite(server(), *inviteCode))).chat;
    else if (preview.isChannel())
        chat =
            co_await forAccount(ApiChannels::subscribeChannel(server(), preview.chatId.value_or(QString())));
    else
        chat =
            (co_await forAccount(ApiInvites::joinPublicGroup(server(), preview.chatId.value_or(QString()))))
                .chat;
    // A missing chat or store skips only the list update.
    if (chat && store())
        store()->upsertChat(*chat);
    co_return chat;
}
