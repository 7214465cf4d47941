// The store's handler of the account's socket events: the dispatcher and the
// message events. Chat row, storage, user, typing and support events are in
// ChatsStoreRowEvents.cpp.
#include "services/chats/ChatsStore.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/net/ApiCache.h"
#include "core/net/ApiService.h"
#include "core/net/WebSocketService.h"
#include "core/net/WsEvent.h"
#include "records/JsonReader.h"

#include <QtCore/QJsonArray>

using namespace Qt::StringLiterals;

const QHash<QString, ChatsStore::EventBranch> &ChatsStore::eventBranches()
{
    // Events of other families (call signalling, secret chats,
    // "connection.ready") have no entry: their consumers read the same socket.
    static const QHash<QString, EventBranch> branches{
        {u"message.new"_s, &ChatsStore::onMessageNew},
        {u"message.edited"_s, &ChatsStore::onMessageChanged},
        {u"message.deleted"_s, &ChatsStore::onMessageChanged},
        {u"message.reaction"_s, &ChatsStore::onMessageChanged},
        {u"message.pinned"_s, &ChatsStore::onMessageChanged},
        {u"message.hidden"_s, &ChatsStore::onMessageHidden},
        {u"message.delivered"_s, &ChatsStore::onMessageDelivered},
        {u"message.read"_s, &ChatsStore::onMessageRead},
        {u"poll.updated"_s, &ChatsStore::onPollUpdated},
        {u"chat.history_hidden"_s, &ChatsStore::onHistoryHidden},
        {u"history.cleared"_s, &ChatsStore::onHistoryCleared},
        {u"comment.new"_s, &ChatsStore::onCommentNew},
        {u"messages.expired"_s, &ChatsStore::onMessagesExpired},
        {u"chat.updated"_s, &ChatsStore::onChatUpdated},
        {u"chat.member_removed"_s, &ChatsStore::onChatForwardOnly},
        {u"chat.removed"_s, &ChatsStore::onChatRemoved},
        {u"chat.deleted"_s, &ChatsStore::onChatDeleted},
        {u"chat.added"_s, &ChatsStore::onChatAdded},
        {u"chat.join_request"_s, &ChatsStore::onChatJoinRequest},
        {u"chat.community"_s, &ChatsStore::onChatCommunity},
        {u"chat.direct_messages"_s, &ChatsStore::onChatDirectMessages},
        {u"chat.auto_delete"_s, &ChatsStore::onChatAutoDelete},
        {u"chat.reactions"_s, &ChatsStore::onChatReactions},
        {u"chat.history"_s, &ChatsStore::onChatHistory},
        {u"chat.rights"_s, &ChatsStore::onChatRights},
        {u"chat.permissions"_s, &ChatsStore::onChatPermissions},
        {u"draft.updated"_s, &ChatsStore::onDraftUpdated},
        {u"storage.usage"_s, &ChatsStore::onStorageUsage},
        {u"media.removed_by_owner"_s, &ChatsStore::onMediaRemovedByOwner},
        {u"media.restored"_s, &ChatsStore::onMediaRestored},
        {u"share.access_requested"_s, &ChatsStore::onStorageRequest},
        {u"media.requested"_s, &ChatsStore::onStorageRequest},
        {u"share.access_decided"_s, &ChatsStore::onStorageForwardOnly},
        {u"support.message"_s, &ChatsStore::onSupportMessage},
        {u"user.presence"_s, &ChatsStore::onUserPresence},
        {u"user.updated"_s, &ChatsStore::onUserUpdated},
        {u"typing.started"_s, &ChatsStore::onTypingStarted},
        {u"typing.stopped"_s, &ChatsStore::onTypingStopped},
        {u"stickers.updated"_s, &ChatsStore::onStickersUpdated},
        {u"call.started"_s, &ChatsStore::onCallEvent},
        {u"call.rejected"_s, &ChatsStore::onCallEvent},
        {u"call.ended"_s, &ChatsStore::onCallEvent},
        {u"call.accepted"_s, &ChatsStore::onCallEvent},
    };
    return branches;
}

void ChatsStore::handleWsEvent(const WsEvent &event)
{
    const auto &branches = eventBranches();
    const auto branch = branches.constFind(event.event());
    if (branch == branches.cend())
        return;
    try {
        (this->*branch.value())(event);
    } catch (...) {
        // One bad event must not stop the ones behind it; what it changed
        // before the bad key stays, as the server meant it.
        logLine(u"store"_s, u"event "_s + event.event() + u" dropped"_s, currentExceptionText());
    }
}

void ChatsStore::onMessageNew(const WsEvent &event)
{
    // Decoded first: a message that cannot be read is never kept offline.
    const Message message = Message::fromQt(event.data());
    if (const auto cache = m_api ? m_api->cache() : nullptr)
        runDetached(cache->upsertMessage(event.data()), u"store"_s, u"could not keep a message offline"_s);
    QList<OutgoingText> echoedTexts;
    if (message->clientMessageId) {
        const QString &echoed = *message->clientMessageId;
        m_outgoingTexts.removeIf([&](const OutgoingText &t) {
            if (t.clientMessageId != echoed)
                return false;
            echoedTexts.append(t);
            return true;
        });
        // An upload of it still running must stop before it posts.
        for (OutgoingMedia &media : m_outgoingMedia) {
            if (media.clientMessageId == echoed)
                media.cancelled = true;
        }
        m_outgoingMedia.removeIf([&](const OutgoingMedia &m) { return m.clientMessageId == echoed; });
    }
    peerStoppedTyping(message->chatId, message->senderId);
    const bool mine = message->senderId == myId();
    if (!mine && m_ws)
        m_ws->send(u"message.delivered"_s,
                   QJsonObject{{u"chat_id"_s, message->chatId}, {u"up_to_sequence"_s, message->sequence}});
    for (const ThreadKey &key : keysFor(message)) {
        if (m_newerCursors.contains(key))
            continue;
        if (MessageWindow *window = loadedWindow(key))
            window->append(message);
    }
    // Windows that did not take the stored copy in place of the pending row
    // (detached ones) drop it.
    for (const OutgoingText &text : std::as_const(echoedTexts))
        dropPending(text);
    if (message->topicId)
        runDetached(loadTopics(message->chatId), u"store"_s, u"could not reload topics"_s);
    const int row = updateRowForArrival(message);
    if (row >= 0) {
        const Chat chat = m_list->at(row);
        alertArrival(message, chat);
    }
    chatsChanged();
}

// The row takes the new preview, counts the message unless it is mine or
// read on screen right now, and moves by its new activity; a chat without a
// row (archived, or new to this device) is fetched and inserted as the
// server has it.
int ChatsStore::updateRowForArrival(const Message &message)
{
    const Chat *old = m_list->find(message->chatId);
    if (!old) {
        runDetached(fetchAndUpsertChat(message->chatId, message), u"store"_s, u"could not fetch a chat"_s);
        return -1;
    }
    const bool mine = message->senderId == myId();
    const bool viewingHere = !mine && isForeground() && viewingChatId() == message->chatId;
    // One copy of the row: the preview and the counts together.
    Chat::Changes changes = previewChanges(*old, message).value_or(Chat::Changes{});
    ChatList::Fields fields = ChatList::Field::Preview;
    if (!mine && !viewingHere) {
        changes.unreadCount = (*old)->unreadCount + 1;
        if (mentionsMe(message))
            changes.unreadMentionsCount = (*old)->unreadMentionsCount + 1;
        fields |= ChatList::Field::Unread;
    }
    return m_list->update(message->chatId, fields, changes);
}

void ChatsStore::onMessageChanged(const WsEvent &event)
{
    QJsonObject data = event.data();
    if (!data.contains(u"starred"_s)) {
        // The broadcast carries no per-user star: keep what this user set.
        const JsonReader reader(data);
        const auto loaded = messageById(reader.string(u"chat_id"_s), reader.string(u"id"_s));
        data.insert(u"starred"_s, loaded ? (*loaded)->starred : false);
    }
    const Message message = Message::fromQt(data);
    if (const auto cache = m_api ? m_api->cache() : nullptr)
        runDetached(cache->upsertMessage(data), u"store"_s, u"could not keep a message offline"_s);
    replaceMessage(message);
}

void ChatsStore::onMessageHidden(const WsEvent &event)
{
    const JsonReader reader(event.data());
    const QString chatId = reader.string(u"chat_id"_s);
    QStringList ids;
    for (const QJsonValue &id : event.data().value(u"message_ids"_s).toArray()) {
        if (id.isString())
            ids.append(id.toString());
    }
    hideMessages(chatId, ids);
}

void ChatsStore::onMessageDelivered(const WsEvent &event)
{
    const JsonReader reader(event.data());
    const QString chatId = reader.string(u"chat_id"_s);
    const qint64 upTo = reader.integer(u"up_to_sequence"_s);
    if (reader.optString(u"user_id"_s) == myId() || upTo <= m_peerDelivered.value(chatId))
        return;
    m_peerDelivered.insert(chatId, upTo);
    emit changed();
}

void ChatsStore::onMessageRead(const WsEvent &event)
{
    const JsonReader reader(event.data());
    const QString chatId = reader.string(u"chat_id"_s);
    const qint64 upTo = reader.integer(u"up_to_sequence"_s);
    const auto me = myId();
    if (me && reader.optString(u"user_id"_s) == me) {
        // Read on another device of mine.
        m_list->update(chatId, ChatList::Field::Unread, [upTo](const Chat &old) {
            const qint64 left = std::max<qint64>(0, old->lastSequence - upTo);
            return old.copyWith({.unreadCount = std::min(old->unreadCount, left)});
        });
        if (onChatRead)
            onChatRead(chatId);
        emit changed();
        return;
    }
    if (upTo <= m_peerRead.value(chatId))
        return;
    m_peerRead.insert(chatId, upTo);
    emit changed();
}

void ChatsStore::onPollUpdated(const WsEvent &event)
{
    applyPollUpdate(event.data());
}

void ChatsStore::onHistoryHidden(const WsEvent &event)
{
    const JsonReader reader(event.data());
    hideHistoryThrough(reader.string(u"chat_id"_s), reader.number(u"up_to_sequence"_s));
}

void ChatsStore::onHistoryCleared(const WsEvent &event)
{
    const JsonReader reader(event.data());
    const QString chatId = reader.string(u"chat_id"_s);
    loadWindow(chatId, {});
    m_newerCursors.remove(chatId);
    emit changed();
}

void ChatsStore::onCommentNew(const WsEvent &event)
{
    const Message comment = Message::fromQt(event.data());
    const std::optional<QString> &postId = comment.extra().commentOnMessageId;
    if (!postId)
        return;
    MessageWindow *window = loadedWindow(comment->chatId);
    const int row = window ? window->positionOf(*postId) : -1;
    if (row < 0 || window->isPending(row))
        return;
    const Message &post = window->at(row);
    window->replace(post.copyWith({.commentCount = post.extra().commentCount.value_or(0) + 1}));
    emit changed();
}

void ChatsStore::onMessagesExpired(const WsEvent &event)
{
    const JsonReader reader(event.data());
    runDetached(loadMessages(reader.string(u"chat_id"_s)), u"store"_s, u"could not reload messages"_s);
}
