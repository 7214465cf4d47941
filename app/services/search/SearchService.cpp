/*
 * Passes global and in-chat searches to the server through forAccount and returns the answers
 * unchanged; nothing is cached, and exceptions reach the caller.
 */
#include "services/search/SearchService.h"

#include "core/api/ApiMessages.h"
#include "core/api/ApiSearch.h"
#include "core/net/ApiService.h"

QCoro::Task<SearchResults> SearchService::search(QString query, int limit, QString scope)
{
    co_return co_await forAccount(ApiSearch::search(server(), query, limit, scope));
}

QCoro::Task<QList<Message>> SearchService::searchInChat(QString chatId, QString text)
{
    co_return co_await forAccount(ApiMessages::searchInChat(server(), chatId, text));
}
