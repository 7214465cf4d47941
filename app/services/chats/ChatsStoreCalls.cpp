// The store's share of the calls: the ringing incoming call and the chats'
// live group calls (services/calls/IncomingCalls.h).
#include "services/chats/ChatsStore.h"

#include "core/net/ApiService.h"
#include "services/calls/IncomingCalls.h"

IncomingCalls &ChatsStore::calls()
{
    if (!m_calls) {
        m_calls = new IncomingCalls(
            m_api, [this] { return myId(); }, [this] { emit changed(); }, this);
    }
    return *m_calls;
}

void ChatsStore::onCallEvent(const WsEvent &event)
{
    calls().handleEvent(event);
}
