#pragma once

#include "records/Chat.h"
#include "records/Message.h"

#include <optional>

class ChatsStore;

// The sentence a thread shows for a service message: names as the user
// knows them ("You", the chat's title, the account's shown name), the
// members added or removed, the pinned message's text, and the channel's
// own wording in channels.
namespace ServiceLines {

QString sentence(const Message &message, const std::optional<Chat> &chat, ChatsStore *store,
                 const QString &myId);

} // namespace ServiceLines
