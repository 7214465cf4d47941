// What the composer asks the server beside sending: the members a mention
// can name.
#include "services/chats/ChatsStore.h"

#include "core/api/ApiGroups.h"
#include "core/net/ApiService.h"

QCoro::Task<QList<GroupMember>> ChatsStore::searchGroupMembers(QString groupId, QString query)
{
    co_return co_await ApiGroups::searchGroupMembers(server(), groupId, query);
}

