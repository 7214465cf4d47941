// Every change of loaded messages and chat-row previews that does not come
// from a page load. Windows and rows are immutable: a change puts a changed
// copy in place of the old one.
#include "services/chats/ChatsStore.h"

#include "core/AppLifecycle.h"
#include "core/Async.h"
#include "core/net/ApiCache.h"
#include "core/net/ApiService.h"
#include "core/text/ReactionBursts.h"
#include "records/IsoTime.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Picks the small picture for a chat row. An image without a thumbnail falls back to its full url;
// a video without one gives nothing, and so does any other kind of message, even when it carries
// media.
std::optional<QString> thumbnailOf(const Message &message)
{
    if (!message->media)
        return std::nullopt;
    if (message.kind() == MessageKind::Image)
        return message->media->thumbnailUrl ? message->media->thumbnailUrl : message->media->url;
    if (message.kind() == MessageKind::Video)
        return message->media->thumbnailUrl;
    return std::nullopt;
}

// Works out how many items of an album the chat row has seen, from the preview that is about to be
// replaced. Three messages of one album arriving in turn give 1, 2 and 3: the first finds no
// matching preview, the later ones add one to the old count. A message without an album id has no
// count.
std::optional<qint64> albumCountOf(const Message &message, const std::optional<LastMessage> &old)
{
    const std::optional<QString> &albumId = message.extra().albumId;
    if (!albumId)
        return std::nullopt;
    // Tested before the album id, because a message already in the preview, such as an edited one,
    // has the same album id too and would otherwise be counted a second time.
    if (old && old->id == message->id)
        return old->albumCount;
    // An old preview of the same album without a count stands for one item, so this message makes
    // it 2.
    if (old && old->albumId == albumId)
        return old->albumCount.value_or(1) + 1;
    return 1;
}

} // namespace

// A message in a topic belongs to two windows, the one of the whole chat and the one of the topic.
// Callers go through all keys returned here so that both stay in step.
QList<ThreadKey> ChatsStore::keysFor(const QString &chatId, const std::optional<QString> &topicId)
{
    QList<ThreadKey> keys{ThreadKey(chatId)};
    if (topicId)
        keys.append(ThreadKey(chatId, topicId));
    return keys;
}

QList<ThreadKey> ChatsStore::keysFor(const Message &message)
{
    return keysFor(message->chatId, message->topicId);
}

// Empty while no user is loaded and also when the stored id is not a string, so callers must
// handle a missing id.
std::optional<QString> ChatsStore::myId() const
{
    if (!m_me)
        return std::nullopt;
    const QJsonValue id = m_me->value(u"id"_s);
    return id.isString() ? std::optional(id.toString()) : std::nullopt;
}

bool ChatsStore::isForeground() const
{
    return AppLifecycle::instance().state() == AppLifecycle::State::Resumed;
}

// Puts a stored own message into the chat window and, if it has a topic, the topic window, then
// moves the chat row's preview. A key with no loaded window gets one holding just this message.
void ChatsStore::appendOwnMessage(const QString &chatId, const Message &message)
{
    for (const ThreadKey &key : keysFor(message)) {
        // A window showing an older stretch gets the message when it reaches
        // the live end again.
        if (m_newerCursors.contains(key)) {
            // The stored message is not added to this window, so nothing else here would take away
            // the pending copy that was shown while sending.
            if (message->clientMessageId)
                window(key)->removePending(*message->clientMessageId);
            continue;
        }
        if (MessageWindow *loaded = loadedWindow(key))
            loaded->append(message);
        else
            loadWindow(key, {message});
    }
    // The windows are updated even if the chat has no row in the list. The row also stays as it is
    // when previewChanges finds the message too old.
    const Chat *row = m_list->find(chatId);
    if (row) {
        if (const std::optional<Chat::Changes> changes = previewChanges(*row, message))
            m_list->update(chatId, ChatList::Field::Preview, *changes);
    }
    emit changed();
}

// Builds the row change that makes the message the chat's preview, or returns nothing if the row
// must stay. With a preview at sequence 40, a message at 39 is refused, while one at 40 passes, so
// a new copy of the last message can refresh its own preview.
std::optional<Chat::Changes> ChatsStore::previewChanges(const Chat &row, const Message &message)
{
    const std::optional<LastMessage> &old = row->lastMessage;
    const qint64 oldSequence = old ? old->sequence : 0;
    // An older message never replaces the preview, but the pending preview of
    // an own send always gives way to the stored message.
    const bool replacesPending = old && message->clientMessageId && old->id == *message->clientMessageId;
    if (message->sequence < oldSequence && !replacesPending)
        return std::nullopt;
    const bool mine = message->senderId == myId();
    std::optional<QString> senderName;
    // The row names a sender only where it could be in doubt: not for own messages, anonymous ones
    // or direct chats. The display name comes before the username.
    if (!mine && !message->anonymous && row.kind() != ChatKind::Direct) {
        if (const auto sender = userById(message->senderId))
            senderName = sender->displayName ? sender->displayName
                         : sender->username  ? sender->username
                                             : u"Unnamed account"_s;
        else if (old && old->senderId == message->senderId)
            senderName = old->senderName;
    }
    LastMessage preview;
    preview.id = message->id;
    preview.senderId = message->senderId;
    preview.senderName = senderName;
    preview.isMine = mine;
    preview.anonymous = message->anonymous;
    preview.type = message->type;
    preview.body = message->body;
    preview.sequence = message->sequence;
    if (const auto &media = message->media) {
        preview.audioKind = media->audioKind;
        preview.audioTitle = media->audioTitle;
        preview.mimeType = media->mimeType;
        preview.videoKind = media->videoKind;
    }
    preview.call = message.extra().call;
    if (message->service)
        preview.service = *message->service;
    preview.albumId = message.extra().albumId;
    // Needs the old preview, since the album count goes on from the one stored there.
    preview.albumCount = albumCountOf(message, old);
    preview.thumbnailUrl = thumbnailOf(message);
    if (message->sticker)
        preview.stickerEmoji = message->sticker->emoji;
    // The sequence is taken from the message as it is, so it can also go down when a stored
    // message replaces a pending preview that had a higher one.
    return Chat::Changes{.lastSequence = message->sequence,
                         .lastMessageAt = parseIsoTimeLenient(message->createdAt),
                         .lastMessage = std::move(preview)};
}

// Swaps in a new copy of a message wherever a window already holds it. It never adds a message,
// passes over pending ones, and emits only if some window changed.
void ChatsStore::replaceMessage(const Message &message)
{
    bool changedAny = false;
    for (const ThreadKey &key : keysFor(message)) {
        MessageWindow *window = loadedWindow(key);
        const Message *held = window ? window->find(message->id) : nullptr;
        if (!held || window->isPending(window->positionOf(message->id)))
            continue;
        // Must run before the replacement, while the held copy still has the old reaction counts.
        // It runs for the first window only, since a message held by both chat and topic windows
        // would otherwise record its bursts twice.
        if (!changedAny)
            markReactionBursts(*held, message);
        window->replace(message);
        changedAny = true;
    }
    if (changedAny)
        emit changed();
}

// Records a burst for each emoji whose count has grown. Going from 2 to 3 records one, going from
// 3 to 2 records none, and an emoji the old copy lacks starts from 0, so its first reaction counts
// as growth.
void ChatsStore::markReactionBursts(const Message &oldMessage, const Message &newMessage)
{
    for (const MessageReaction &reaction : newMessage->reactions) {
        const auto before = std::find_if(oldMessage->reactions.cbegin(), oldMessage->reactions.cend(),
                                         [&](const MessageReaction &r) { return r.emoji == reaction.emoji; });
        const qint64 oldCount = before == oldMessage->reactions.cend() ? 0 : before->count;
        if (reaction.count > oldCount)
            ReactionBursts::instance().record(newMessage->id, reaction.emoji);
    }
}

// Takes the messages out of the loaded windows and the offline cache. The cache work runs
// detached, so the screens don't wait for it.
void ChatsStore::hideMessages(const QString &chatId, const QStringList &messageIds)
{
    if (messageIds.isEmpty())
        return;
    const QSet<QString> ids(messageIds.cbegin(), messageIds.cend());
    for (MessageWindow *window : windowsOf(chatId))
        window->remove(ids);
    if (const auto cache = m_api ? m_api->cache() : nullptr)
        runDetached(cache->removeMessages(chatId, ids), u"store"_s,
                    u"could not drop hidden messages offline"_s);
    // A hidden message must not stay visible as the row's preview. The message before it may not
    // be loaded, so the row is fetched again from the server.
    const Chat *row = m_list->find(chatId);
    if (row && (*row)->lastMessage && ids.contains((*row)->lastMessage->id))
        runDetached(fetchAndUpsertChat(chatId), u"store"_s, u"could not fetch a chat"_s);
    emit changed();
}

// Clears a chat's history up to and including the given sequence, in the windows, the offline
// cache and the chat row.
void ChatsStore::hideHistoryThrough(const QString &chatId, qint64 sequence)
{
    dropLoadedThrough(chatId, sequence);
    if (const auto cache = m_api ? m_api->cache() : nullptr) {
        // The cache is told the topics by id, and only those held in m_topics can be passed on.
        QStringList topicIds;
        for (const Topic &topic : m_topics.value(chatId))
            topicIds.append(topic.id);
        runDetached(cache->dropThrough(chatId, sequence, topicIds), u"store"_s,
                    u"could not drop hidden history offline"_s);
    }
    m_list->update(chatId, ChatList::Field::Preview | ChatList::Field::Unread, [sequence](const Chat &old) {
        // The preview goes if it lies within the cleared part. Clearing through 50 removes a
        // preview at 50 and keeps one at 51; a missing preview counts as 0.
        const qint64 previewSequence = old->lastMessage ? old->lastMessage->sequence : 0;
        return old.copyWith({.unreadCount = 0,
                             .unreadMentionsCount = 0,
                             .clearLastMessage = sequence >= previewSequence,
                             .clearedThroughSequence = sequence});
    });
    chatsChanged();
}

// Runs the patch on every loaded message that carries this media. A patch that returns nothing
// leaves the message as it was.
void ChatsStore::patchMedia(const QString &mediaId, const MediaPatch &patch)
{
    bool carried = false;
    for (const ThreadKey &key : std::as_const(m_windowOrder)) {
        MessageWindow *window = loadedWindow(key);
        if (!window)
            continue;
        window->patchEach([&](const Message &message) -> std::optional<Message> {
            if (!message->media || message->media->id != mediaId)
                return std::nullopt;
            // Set as soon as the media is found, whatever the patch returns, so changed() is
            // emitted even if no message was altered.
            carried = true;
            const std::optional<Media> replacement = patch(*message->media);
            return replacement ? std::optional(message.copyWith({.media = replacement})) : std::nullopt;
        });
    }
    if (carried)
        emit changed();
}

// Lets onMediaRestored skip the server request when no loaded window shows the media.
bool ChatsStore::carriesMedia(const QString &mediaId) const
{
    for (const MessageWindow *window : m_windows) {
        for (int row = 0; row < window->storedCount(); ++row) {
            const Message &message = window->at(row);
            if (message->media && message->media->id == mediaId)
                return true;
        }
    }
    return false;
}

// Merges a poll broadcast into a loaded message whose poll has the same id. If no window holds
// one, nothing changes and no signal is sent.
void ChatsStore::applyPollUpdate(const QJsonObject &json)
{
    const Poll update = Poll::fromJson(JsonValue::fromQt(json));
    for (const ThreadKey &key : std::as_const(m_windowOrder)) {
        MessageWindow *window = loadedWindow(key);
        if (!window)
            continue;
        const QList<Message> stored = window->stored();
        const auto at = std::find_if(stored.cbegin(), stored.cend(),
                                     [&](const Message &m) { return m->poll && m->poll->id == update.id; });
        if (at == stored.cend())
            continue;
        // The broadcast does not know this user's votes; the loaded poll does.
        QSet<QString> myVotes;
        for (const PollOption &option : (*at)->poll->options) {
            if (option.votedByMe)
                myVotes.insert(option.id);
        }
        // Everything but votedByMe comes from the broadcast. The user's votes are carried over by
        // option id, so an option the loaded poll did not have comes out as not voted.
        Poll merged = update;
        for (PollOption &option : merged.options)
            option.votedByMe = myVotes.contains(option.id);
        window->replace(at->copyWith({.poll = merged}));
        emit changed();
        return;
    }
}
