/*
 * Counts the store's resets, so an answer requested before one can be recognised as outdated, and
 * hands out the store, possibly null, and the API client, throwing without one.
 */
#include "services/chats/DomainService.h"

#include "core/net/ApiException.h"
#include "core/net/ApiService.h"
#include "services/chats/ChatsStore.h"

DomainService::DomainService(ApiService *api, ChatsStore *store, QObject *parent)
    : QObject(parent), m_api(api), m_store(store)
{
    if (m_store)
        connect(m_store, &ChatsStore::wasReset, this, [this] { ++m_turn; });
}

ChatsStore *DomainService::store() const
{
    return m_store;
}

ApiService &DomainService::server() const
{
    if (!m_api)
        throw ApiException::unreachable();
    return *m_api;
}
