// Every change of loaded messages and chat-row previews that does not come
// from a page load. Windows and rows are immutable: a change puts a changed
// copy in place of the old one.
#include "services/ChatsStore.h"

#include "core/AppLifecycle.h"
#include "core/Async.h"
#include "core/net/ApiCache.h"
#include "core/net/ApiService.h"
#include "core/text/ReactionBursts.h"
#include "records/IsoTime.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool holds(const QList<Message> &window, const QString &messageId)
{
    return std::any_of(window.cbegin(), window.cend(), [&](const Message &m) { return m->id == messageId; });
}

// The picture for a chat row. An image without a thumbnail falls back to its own file, while a
// video without one gets none, since its file is not a picture.
std::optional<QString> thumbnailOf(const Message &message)
{
    if (!message->media)
        return std::nullopt;
    if (message->type == QLatin1String("image"))
        return message->media->thumbnailUrl ? message->media->thumbnailUrl : message->media->url;
    if (message->type == QLatin1String("video"))
        return message->media->thumbnailUrl;
    return std::nullopt;
}

// Counts the album's messages as they become the preview one after another: the first gives 1, the
// next of the same album 2, then 3. It relies on the old preview, so it must run before that is
// replaced.
std::optional<qint64> albumCountOf(const Message &message, const std::optional<LastMessage> &old)
{
    if (!message->albumId)
        return std::nullopt;
    // The same message again, as after an edit, is not counted twice.
    if (old && old->id == message->id)
        return old->albumCount;
    // A preview of this album without a count stands for one message, so the next makes 2.
    if (old && old->albumId == message->albumId)
        return old->albumCount.value_or(1) + 1;
    return 1;
}

// A row without any activity time sorts as the start of 1970, local time.
qint64 activityMs(const Chat &chat)
{
    static const qint64 epoch = QDateTime(QDate(1970, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
    const std::optional<QDateTime> at = chat.rowActivity();
    return at && at->isValid() ? at->toMSecsSinceEpoch() : epoch;
}

} // namespace

// Moves one changed row to its place and returns its new index. The other rows must already be in
// order, and row must be a valid index, so call it after each single change and not after several.
int ChatsStore::resortRow(int row)
{
    // A full sort of every row for each arriving message would cost the
    // list's length per message; one binary search gives the same order.
    const Chat moved = m_chats.at(row);
    if (moved->pinned)
        return row; // pinned rows keep the order they had
    // Taken out first, so that the search runs over rows that are in order. Rows that stood before
    // it keep their index, which is why j can still be compared with row.
    m_chats.removeAt(row);
    const qint64 at = activityMs(moved);
    // Rows that stay before it: pinned ones, newer ones, and equally old
    // ones that stood before it.
    const auto staysBefore = [&](qsizetype j) {
        const Chat &other = m_chats.at(j);
        if (other->pinned)
            return true;
        const qint64 otherAt = activityMs(other);
        return otherAt > at || (otherAt == at && j < row);
    };
    qsizetype low = 0;
    qsizetype high = m_chats.size();
    // With activities 50, 40, 30, 20 and the last row raised to 40, the search sees 50, 40, 30. It
    // tests index 1, an equal row that stood before, then index 2, an older one, and ends at 2,
    // behind the equal row.
    while (low < high) {
        const qsizetype mid = low + (high - low) / 2;
        if (staysBefore(mid))
            low = mid + 1;
        else
            high = mid;
    }
    m_chats.insert(low, moved);
    return int(low);
}

// A message in a topic belongs to two windows, the chat's and the topic's, and a change has to
// reach both.
QStringList ChatsStore::keysFor(const Message &message)
{
    QStringList keys{message->chatId};
    if (message->topicId)
        keys.append(threadKey(message->chatId, message->topicId));
    return keys;
}

// Stores a window under its key and enters a new key at the end of the order list. The lookups and
// patches walk that list, so a window put into m_messages directly would be passed over by them.
// Replacing a window keeps its place.
void ChatsStore::putWindow(const QString &key, QList<Message> window)
{
    if (!m_messages.contains(key) && !m_windowOrder.contains(key))
        m_windowOrder.append(key);
    m_messages.insert(key, std::move(window));
}

// Gives -1 when the chat has no row. The index holds only until the rows are next sorted or
// changed.
int ChatsStore::rowIndexOf(const QString &chatId) const
{
    for (qsizetype i = 0; i < m_chats.size(); ++i) {
        if (m_chats.at(i)->id == chatId)
            return int(i);
    }
    return -1;
}

// None before the user record is set, and when its id is not a text.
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

// Adds a message to the windows that show the live end, then updates the chat's row. The row is
// updated even when no window took the message.
void ChatsStore::appendOwnMessage(const QString &chatId, const Message &message)
{
    for (const QString &key : keysFor(message)) {
        // A window showing an older stretch gets the message when it reaches
        // the live end again.
        if (m_newerCursors.contains(key))
            continue;
        // A thread without a window gives an empty list here, so its new window starts with this
        // message alone.
        QList<Message> window = m_messages.value(key);
        // The message may already have arrived by another way; adding it again would show it
        // twice.
        if (holds(window, message->id))
            continue;
        window.append(message);
        putWindow(key, std::move(window));
    }
    const int row = rowIndexOf(chatId);
    if (row >= 0) {
        // The preview goes in before the move, because resortRow reads the activity from the row
        // itself.
        m_chats[row] = withLastMessage(m_chats.at(row), message);
        resortRow(row);
    }
    emit changed();
}

// Returns a copy of the row with the message as its preview, or the row as it was when the message
// is older. It can start a user fetch through userById, so it is more than a plain conversion.
Chat ChatsStore::withLastMessage(const Chat &row, const Message &message)
{
    const std::optional<LastMessage> &old = row->lastMessage;
    const qint64 oldSequence = old ? old->sequence : 0;
    // An older message never replaces the preview, but the pending preview of
    // an own send always gives way to the stored message.
    const bool replacesPending = old && message->clientMessageId && old->id == *message->clientMessageId;
    // With a preview at sequence 9, a message at 7 leaves the row alone. An equal sequence passes,
    // so an edit of the last message refreshes the preview.
    if (message->sequence < oldSequence && !replacesPending)
        return row;
    // While the own id is unknown this is false, and the message is treated as someone else's.
    const bool mine = message->senderId == myId();
    std::optional<QString> senderName;
    // A name is looked up only where the reader needs it: not for own or anonymous messages, nor
    // in a direct chat.
    if (!mine && !message->anonymous && row->type != QLatin1String("direct")) {
        // A first miss gives none while the fetch runs. The old preview's name bridges the gap if
        // it had the same sender; a different sender's name must not be carried over.
        if (const auto sender = userById(message->senderId))
            senderName = sender->displayName ? sender->displayName
                         : sender->username  ? sender->username
                                             : u"Unnamed account"_s;
        else if (old && old->senderId == message->senderId)
            senderName = old->senderName;
    }
    // Built from nothing and not from the old preview, so a text message after a song keeps no
    // audio title.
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
    preview.call = message->call;
    if (message->service)
        preview.service = *message->service;
    preview.albumId = message->albumId;
    preview.albumCount = albumCountOf(message, old);
    preview.thumbnailUrl = thumbnailOf(message);
    if (message->sticker)
        preview.stickerEmoji = message->sticker->emoji;
    return row.copyWith({.lastSequence = message->sequence,
                         .lastMessageAt = parseIsoTimeLenient(message->createdAt),
                         .lastMessage = preview});
}

// Swaps a loaded message for its new version in each window that holds it. It adds no message and
// leaves the chat row's preview alone, and changed() is sent once at most.
void ChatsStore::replaceMessage(const Message &message)
{
    bool changedAny = false;
    for (const QString &key : keysFor(message)) {
        const auto window = m_messages.constFind(key);
        if (window == m_messages.cend())
            continue;
        const auto at = std::find_if(window->cbegin(), window->cend(),
                                     [&](const Message &m) { return m->id == message->id; });
        if (at == window->cend())
            continue;
        // Done for the first window only, since a message in both the chat's and the topic's
        // window would record its bursts twice. It must precede putWindow, which replaces the list
        // that at points into.
        if (!changedAny)
            markReactionBursts(*at, message);
        // The copy shares its data until the write below detaches it, so window and at still point
        // into the stored list there.
        QList<Message> patched = *window;
        patched[at - window->cbegin()] = message;
        putWindow(key, std::move(patched));
        changedAny = true;
    }
    if (changedAny)
        emit changed();
}

// Records a burst for each emoji whose count rose: 2 to 3 does, 3 to 2 does not, and an emoji new
// to the message counts from 0.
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

// Takes messages out of the chat's windows, its topics' windows and the offline copy. The screen
// does not wait for the offline work, whose failure is handled apart from it.
void ChatsStore::hideMessages(const QString &chatId, const QStringList &messageIds)
{
    if (messageIds.isEmpty())
        return;
    const QSet<QString> ids(messageIds.cbegin(), messageIds.cend());
    for (const QString &key : std::as_const(m_windowOrder)) {
        const auto window = m_messages.constFind(key);
        if (window == m_messages.cend() || !keyBelongsTo(key, chatId))
            continue;
        QList<Message> kept = *window;
        kept.removeIf([&](const Message &m) { return ids.contains(m->id); });
        // A window that loses its last message stays as an empty window. The key is already in the
        // order list, so putWindow does not grow the list this loop is walking.
        putWindow(key, std::move(kept));
    }
    if (const auto cache = m_api ? m_api->cache() : nullptr)
        runDetached(cache->removeMessages(chatId, ids), u"store"_s,
                    u"could not drop hidden messages offline"_s);
    const int row = rowIndexOf(chatId);
    // The row still previews a hidden message. The loaded windows may not hold the one before it,
    // so the chat is fetched again.
    if (row >= 0 && m_chats.at(row)->lastMessage && ids.contains(m_chats.at(row)->lastMessage->id))
        runDetached(fetchAndUpsertChat(chatId), u"store"_s, u"could not fetch a chat"_s);
    emit changed();
}

// Clears the history up to a sequence from the loaded windows, the offline copy and the chat's
// row.
void ChatsStore::hideHistoryThrough(const QString &chatId, qint64 sequence)
{
    dropLoadedThrough(chatId, sequence);
    if (const auto cache = m_api ? m_api->cache() : nullptr) {
        // The offline copy is told the topics by id; the ids come from the topics loaded for this
        // chat, so the list is empty when none are.
        QStringList topicIds;
        for (const Topic &topic : m_topics.value(chatId))
            topicIds.append(topic.id);
        runDetached(cache->dropThrough(chatId, sequence, topicIds), u"store"_s,
                    u"could not drop hidden history offline"_s);
    }
    const int row = rowIndexOf(chatId);
    if (row >= 0) {
        const Chat old = m_chats.at(row);
        // The preview goes only if it lies within the hidden part: at sequence 12 it is cleared by
        // 12 but kept by 10. A row without a preview counts as 0.
        const qint64 previewSequence = old->lastMessage ? old->lastMessage->sequence : 0;
        m_chats[row] = old.copyWith({.unreadCount = 0,
                                     .unreadMentionsCount = 0,
                                     .clearLastMessage = sequence >= previewSequence,
                                     .clearedThroughSequence = sequence});
    }
    chatsChanged();
}

// Runs patch on each loaded message that carries the media, in any chat. A message in two windows
// is patched once in each, so patch must give the same answer for the same media.
void ChatsStore::patchMedia(const QString &mediaId, const MediaPatch &patch)
{
    bool changedAny = false;
    // A copy of the keys, so the loop does not depend on the order list while patch, which is the
    // caller's code, runs.
    const QStringList keys = m_windowOrder;
    for (const QString &key : keys) {
        const auto window = m_messages.constFind(key);
        if (window == m_messages.cend())
            continue;
        QList<Message> patched = *window;
        bool windowChanged = false;
        for (Message &message : patched) {
            if (!message->media || message->media->id != mediaId)
                continue;
            // A patch that gives nothing leaves the message as it is.
            if (const auto replacement = patch(*message->media))
                message = message.copyWith({.media = replacement});
            windowChanged = true;
        }
        if (!windowChanged)
            continue;
        putWindow(key, std::move(patched));
        changedAny = true;
    }
    if (changedAny)
        emit changed();
}

// Tells whether a loaded message uses the media. The order of the windows does not matter here, so
// it walks the map itself.
bool ChatsStore::carriesMedia(const QString &mediaId) const
{
    for (const QList<Message> &window : m_messages) {
        for (const Message &message : window) {
            if (message->media && message->media->id == mediaId)
                return true;
        }
    }
    return false;
}

// Puts new poll results into a loaded message that shows the poll. A poll that is not loaded
// changes nothing and sends no signal.
void ChatsStore::applyPollUpdate(const QJsonObject &json)
{
    const Poll update = Poll::fromJson(JsonValue::fromQt(json));
    for (const QString &key : std::as_const(m_windowOrder)) {
        const auto window = m_messages.constFind(key);
        if (window == m_messages.cend())
            continue;
        const auto at = std::find_if(window->cbegin(), window->cend(),
                                     [&](const Message &m) { return m->poll && m->poll->id == update.id; });
        if (at == window->cend())
            continue;
        // The broadcast does not know this user's votes; the loaded poll does.
        QSet<QString> myVotes;
        for (const PollOption &option : (*at)->poll->options) {
            if (option.votedByMe)
                myVotes.insert(option.id);
        }
        Poll merged = update;
        // Votes are matched by option id and not by position. With a vote on "a" loaded, an update
        // with "a", "b" and "c" marks "a" alone, even if the options moved.
        for (PollOption &option : merged.options)
            option.votedByMe = myVotes.contains(option.id);
        QList<Message> patched = *window;
        // The copy starts from the loaded message, so its other fields stay; at still points into
        // the stored list until putWindow replaces it.
        patched[at - window->cbegin()] = at->copyWith({.poll = merged});
        putWindow(key, std::move(patched));
        emit changed();
        return;
    }
}
