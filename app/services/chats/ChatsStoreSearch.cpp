// Global search and public names, for the search screen and opened links.
#include "services/chats/ChatsStore.h"

#include "core/api/ApiSearch.h"
#include "core/net/ApiService.h"

QCoro::Task<SearchResults> ChatsStore::search(QString query, int limit, QString scope)
{
    co_return co_await ApiSearch::search(server(), query, limit, scope);
}

QCoro::Task<ResolvedName> ChatsStore::resolveName(QString name)
{
    co_return co_await ApiSearch::resolveName(server(), name);
}
