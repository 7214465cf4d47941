/*
 * Sends one view and swallows only an ApiException; other exceptions reach the awaiting caller,
 * and a null service sends nothing.
 */
#include "services/chats/PostViews.h"

#include "core/api/ApiMessages.h"
#include "core/net/ApiException.h"
#include "core/net/ApiService.h"

QCoro::Task<> PostViews::record(ApiService *api, QString chatId, QString messageId)
{
    if (!api)
        co_return;
    try {
        co_await ApiMessages::recordView(*api, chatId, messageId);
    } catch (const ApiException &) {
    }
}
