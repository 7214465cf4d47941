/*
 * Picks the server call that fits the report and awaits it through forAccount, catching nothing
 * itself.
 */
#include "services/chats/Reports.h"

#include "core/api/ApiChannels.h"
#include "core/api/ApiGroups.h"
#include "core/api/ApiMessages.h"
#include "core/net/ApiService.h"

QCoro::Task<> Reports::reportMessages(QString chatId, QStringList messageIds, QString reason,
                                      std::optional<QString> details)
{
    // An empty list also takes the branch for several messages, so callers should pass at least
    // one id.
    if (messageIds.size() == 1)
        co_await forAccount(
            ApiMessages::reportMessage(server(), chatId, messageIds.first(), reason, details));
    else
        co_await forAccount(ApiMessages::reportMessages(server(), chatId, messageIds, reason, details));
}

QCoro::Task<> Reports::reportChat(Chat chat, QString reason, std::optional<QString> details)
{
    // Everything that is not a channel is reported as a group, so the caller must rule out other
    // chat types.
    if (chat->type == QLatin1String("channel"))
        co_await forAccount(ApiChannels::reportChannel(server(), chat->id, reason, details));
    else
        co_await forAccount(ApiGroups::reportGroup(server(), chat->id, reason, details));
}
