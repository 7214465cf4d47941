// Message windows: pages towards older and newer messages, the jump to one
// message, catch-ups through the sync endpoint, and the open threads.
#include "services/ChatsStore.h"

#include "core/Async.h"
#include "core/api/ApiMessages.h"
#include "core/net/ApiCache.h"
#include "core/net/ApiService.h"
#include "core/net/WebSocketService.h"

#include <QtCore/QJsonArray>

#include <algorithm>

namespace {
// Pages come newest first; windows run oldest first.
QList<Message> ascending(const QList<Message> &page)
{
    // The reverse iterators copy the page back to front, so sequences 9, 8, 7 become 7, 8, 9.
    QList<Message> window(page.crbegin(), page.crend());
    return window;
}

// The floor is the result for an empty list and also a lower bound: sequences 38 and 39 with a
// floor of 40 give 40.
qint64 highestSequence(const QList<Message> &messages, qint64 floor = 0)
{
    qint64 highest = floor;
    for (const Message &message : messages)
        highest = std::max(highest, message->sequence);
    return highest;
}

void sortBySequence(QList<Message> &window)
{
    // The stable sort leaves messages with equal sequences in the order they already had.
    std::stable_sort(window.begin(), window.end(),
                     [](const Message &a, const Message &b) { return a->sequence < b->sequence; });
}
} // namespace

// The window, both cursors and its place in the window order go together, since a cursor left
// behind would page from messages that are no longer held.
void ChatsStore::dropWindow(const QString &key)
{
    m_messages.remove(key);
    m_olderCursors.remove(key);
    m_newerCursors.remove(key);
    m_windowOrder.removeAll(key);
}

// Replaces the window with the newest page, announces it, and then catches up through syncChat. A
// failed page request reaches the caller and leaves the old window, while a failed catch-up is
// swallowed because the page is already shown.
QCoro::Task<> ChatsStore::loadMessages(QString chatId, std::optional<QString> topicId)
{
    QPointer<ChatsStore> self(this);
    // The generation is noted before the wait and compared after it. An answer is dropped when the
    // store has been destroyed or has moved to another generation in between; self has to be
    // tested first, because current() is a member call.
    const quint64 generation = m_generation;
    const Page<Message> page = co_await ApiMessages::listMessages(server(), chatId, topicId);
    if (!self || !current(generation))
        co_return;
    const QString key = threadKey(chatId, topicId);
    putWindow(key, ascending(page.data));
    m_olderCursors.insert(key, page.nextCursor);
    // A page asked for without a cursor ends at the newest message, so the window is no longer
    // detached.
    m_newerCursors.remove(key);
    emit changed();
    try {
        co_await syncChat(chatId);
    } catch (...) {
        // The page is in place; the next reconnect catches up again.
    }
}

QCoro::Task<> ChatsStore::loadCachedMessages(QString chatId, std::optional<QString> topicId)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    const QString key = threadKey(chatId, topicId);
    const std::shared_ptr<ApiCache> cache = m_api ? m_api->cache() : nullptr;
    // The saved page only fills a gap: a window that already holds messages is left alone.
    if (!cache || !m_messages.value(key).isEmpty())
        co_return;
    const std::optional<QJsonValue> copy = co_await cache->read(ApiCache::messagePageKey(chatId, topicId));
    if (!self || !current(generation) || !copy || !copy->isObject())
        co_return;
    try {
        const QJsonObject page = copy->toObject();
        const std::optional<Chat> row = chatById(chatId);
        // Messages up to and including the cleared sequence stay out, so an old copy can't bring
        // them back. Cleared through 50 keeps 51 and later; without a chat row or a mark the limit
        // is 0.
        const qint64 clearedThrough = row ? (*row)->clearedThroughSequence.value_or(0) : 0;
        QList<Message> kept;
        for (const QJsonValue &item : page.value(QStringLiteral("data")).toArray()) {
            Message message = Message::fromJson(JsonValue::fromQt(item));
            if (message->sequence > clearedThrough)
                kept.append(std::move(message));
        }
        // A server page that arrived during the read wins.
        if (kept.isEmpty() || !m_messages.value(key).isEmpty())
            co_return;
        putWindow(key, ascending(kept));
        m_olderCursors.insert(key, PageDetail::cursor(page.value(QStringLiteral("meta")), "next_cursor"));
        emit changed();
    } catch (...) {
        // A damaged copy is no copy.
    }
}

QCoro::Task<> ChatsStore::loadMoreMessages(QString chatId, std::optional<QString> topicId)
{
    // The runner is looked up by thread key, so each thread pages through its own entry. The
    // lambda captures its arguments by value because the work can outlast this call.
    const QString key = threadKey(chatId, topicId);
    return m_loadingOlder[key].run(
        [this, chatId, topicId, key]() { return loadOlderNow(chatId, topicId, key); });
}

QCoro::Task<> ChatsStore::loadOlderNow(QString chatId, std::optional<QString> topicId, QString key)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    // A missing entry and a stored nullopt read the same here: there is nothing older to ask for.
    const std::optional<QString> cursor = m_olderCursors.value(key);
    if (!cursor)
        co_return;
    MessagePageQuery query;
    query.cursor = cursor;
    const Page<Message> page = co_await ApiMessages::listMessages(server(), chatId, topicId, query);
    if (!self || !current(generation))
        co_return;
    // The current window is read after the wait, so messages added meanwhile are kept, and the
    // older page goes in front to hold the oldest-first order.
    putWindow(key, ascending(page.data) + m_messages.value(key));
    m_olderCursors.insert(key, page.nextCursor);
    emit changed();
}

// Replaces the window with the stretch surrounding one message. Such a window may end before the
// live end, so it takes a cursor for each direction.
QCoro::Task<> ChatsStore::loadAround(QString chatId, QString messageId, std::optional<QString> topicId)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    MessagePageQuery query;
    query.around = messageId;
    const Page<Message> page = co_await ApiMessages::listMessages(server(), chatId, topicId, query);
    if (!self || !current(generation))
        co_return;
    const QString key = threadKey(chatId, topicId);
    putWindow(key, ascending(page.data));
    m_olderCursors.insert(key, page.nextCursor);
    setPrev(key, page.prevCursor);
    emit changed();
}

// An entry in m_newerCursors is what marks a window as detached from the live end. No cursor
// therefore has to mean no entry, as loadNewerNow tests for presence alone.
void ChatsStore::setPrev(const QString &key, const std::optional<QString> &cursor)
{
    if (cursor)
        m_newerCursors.insert(key, *cursor);
    else
        m_newerCursors.remove(key);
}

QCoro::Task<> ChatsStore::loadNewer(QString chatId, std::optional<QString> topicId)
{
    const QString key = threadKey(chatId, topicId);
    return m_loadingNewer[key].run(
        [this, chatId, topicId, key]() { return loadNewerNow(chatId, topicId, key); });
}

QCoro::Task<> ChatsStore::loadNewerNow(QString chatId, std::optional<QString> topicId, QString key)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    // The iterator is used only before the wait, where its cursor is copied into the query; the
    // hash may change while the request runs.
    const auto detached = m_newerCursors.constFind(key);
    if (detached == m_newerCursors.cend())
        co_return;
    MessagePageQuery query;
    query.after = *detached;
    const Page<Message> page = co_await ApiMessages::listMessages(server(), chatId, topicId, query);
    if (!self || !current(generation))
        co_return;
    QList<Message> window = m_messages.value(key);
    // The page may overlap messages that reached the window by another way, so ids already held
    // are skipped. Adding each new id also catches a repeat within the page.
    QSet<QString> held;
    for (const Message &message : std::as_const(window))
        held.insert(message->id);
    for (const Message &message : ascending(page.data)) {
        if (!held.contains(message->id)) {
            held.insert(message->id);
            window.append(message);
        }
    }
    putWindow(key, std::move(window));
    // Without a further cursor this removes the entry, which attaches the window to the live end
    // again.
    setPrev(key, page.prevCursor);
    emit changed();
    // The catch-up below is for the chat-wide window alone, and only once no newer page is left.
    if (hasNewer(key) || topicId)
        co_return;
    // Back at the live end: what arrived while the window was detached.
    try {
        co_await syncChat(chatId);
    } catch (...) {
    }
}

// Asks for everything after the newest loaded sequence, repeats until the server's last sequence
// is reached, and then applies messages, hidden ids, the chat row and the read marks in one go.
// Without a loaded window there is no starting point and nothing is asked. Request failures reach
// the caller.
QCoro::Task<> ChatsStore::syncChat(QString chatId, std::optional<QString> topicId)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    const QString key = threadKey(chatId, topicId);
    const auto window = m_messages.constFind(key);
    if (window == m_messages.cend())
        co_return;
    // An empty window gives 0, which asks from the beginning.
    const qint64 since = highestSequence(*window);
    const std::optional<QString> mark =
        m_syncedAt.contains(key) ? std::optional<QString>(m_syncedAt.value(key)) : std::nullopt;

    // Every request comes before the first change, so a failure changes nothing.
    ApiService &api = server();
    const ChatSync<Message> first = co_await api.syncChat<Message>(chatId, since, mark, &fromQtJson<Message>);
    QList<Message> collected = first.messages;
    ChatSync<Message> last = first;
    qint64 asked = since;
    for (;;) {
        // With 100 loaded and a last sequence of 250, an answer up to 200 leads to a request after
        // 200, and an answer up to 250 ends the loop. An answer with nothing newer leaves highest
        // equal to asked and ends it too, so the loop can't spin.
        const qint64 highest = highestSequence(last.messages, asked);
        // Only while the server makes progress towards its last sequence.
        if (highest >= last.lastSequence || highest <= asked)
            break;
        asked = highest;
        last = co_await api.syncChat<Message>(chatId, asked, std::nullopt, &fromQtJson<Message>);
        collected += last.messages;
    }
    if (!self || !current(generation))
        co_return;
    // The time of the first answer is kept, not that of the last: only the first request carried
    // the old mark, so the next sync continues from that point.
    m_syncedAt.insert(key, first.syncedAt);

    QList<Message> kept;
    for (const Message &message : std::as_const(collected)) {
        // The request names no topic, so the answer covers the whole chat and a topic window has
        // to pick out its own messages.
        if (!topicId || message->topicId == topicId)
            kept.append(message);
    }
    // The window may have been dropped during the requests; merging then would bring it back with
    // nothing but the new messages.
    if (!kept.isEmpty() && m_messages.contains(key))
        mergeIntoWindow(key, kept, since);
    hideMessages(chatId, first.hiddenMessageIds);

    const std::optional<QString> mine = myId();
    if (!topicId) {
        const int row = rowIndexOf(chatId);
        if (row >= 0) {
            const Chat &chat = m_chats.at(row);
            Chat::Changes changes;
            // The row may have advanced during the requests, so the larger value wins and the
            // sequence never moves back.
            changes.lastSequence = std::max(chat->lastSequence, last.lastSequence);
            if (mine && last.readState.contains(*mine)) {
                // A last sequence of 120 read through 117 gives 3 unread. A read mark beyond the
                // last sequence would give a negative count and becomes 0; the upper bound fits a
                // 32-bit int.
                const qint64 unread = last.lastSequence - last.readState.value(*mine);
                changes.unreadCount = std::clamp<qint64>(unread, 0, qint64(1) << 30);
            }
            replaceChatAt(row, chat.copyWith(changes));
            // Sorting can move the row, so neither its index nor the chat reference may be used
            // after this.
            sortByActivity();
        }
    }
    for (auto it = last.readState.cbegin(); it != last.readState.cend(); ++it) {
        if (mine && it.key() == *mine)
            continue;
        // One mark per chat holds the furthest sequence read by anyone else. It only moves
        // forward, so a late answer can't undo a newer one.
        if (it.value() > m_peerRead.value(chatId, 0))
            m_peerRead.insert(chatId, it.value());
    }
    chatsChanged();
}

void ChatsStore::mergeIntoWindow(const QString &key, const QList<Message> &messages, qint64 since)
{
    // Pages or events applied during the requests stay; a copy of a loaded
    // message takes its place, a new one is added.
    const bool detached = hasNewer(key);
    QList<Message> window = m_messages.value(key);
    // Maps ids to positions. These stay valid through the loop because messages are only replaced
    // in place or appended, and sorting waits until the end.
    QHash<QString, qsizetype> at;
    for (qsizetype i = 0; i < window.size(); ++i)
        at.insert(window.at(i)->id, i);
    for (const Message &message : messages) {
        // A detached window shows an older stretch; newer messages are not its.
        if (detached && message->sequence > since)
            continue;
        const auto found = at.constFind(message->id);
        if (found != at.cend()) {
            window[*found] = message;
        } else {
            // Recording the new position lets a later copy of the same message in this batch
            // replace it instead of adding it twice.
            at.insert(message->id, window.size());
            window.append(message);
        }
    }
    sortBySequence(window);
    putWindow(key, std::move(window));
}

// Drops the messages up to and including the sequence from the chat's loaded windows, topics among
// them: with 50, message 50 goes and 51 stays.
void ChatsStore::dropLoadedThrough(const QString &chatId, qint64 sequence)
{
    // The keys are copied first because putWindow changes the hash that would otherwise be walked.
    const QStringList keys = m_messages.keys();
    for (const QString &key : keys) {
        if (!keyBelongsTo(key, chatId))
            continue;
        const QList<Message> window = m_messages.value(key);
        QList<Message> kept;
        for (const Message &message : window) {
            if (message->sequence > sequence)
                kept.append(message);
        }
        // A window that lost nothing keeps its cursor and can still page back.
        if (kept.size() == window.size())
            continue;
        putWindow(key, std::move(kept));
        // The start of what is left is the start of history now.
        m_olderCursors.insert(key, std::nullopt);
    }
}

// The row and the loaded windows can be ahead of one another, so the highest of them counts; a
// chat without either gives 0.
qint64 ChatsStore::newestKnownSequence(const QString &chatId) const
{
    const std::optional<Chat> row = chatById(chatId);
    qint64 newest = row ? (*row)->lastSequence : 0;
    for (auto it = m_messages.cbegin(); it != m_messages.cend(); ++it) {
        if (keyBelongsTo(it.key(), chatId))
            newest = highestSequence(it.value(), newest);
    }
    return newest;
}

void ChatsStore::threadOpened(const QString &chatId)
{
    // The same chat may be listed more than once, one entry for each open thread. Closing removes
    // a single entry, so the chat stays listed while another of its threads is open.
    m_openThreads.append(chatId);
    reportViewing();
}

void ChatsStore::threadClosed(const QString &chatId)
{
    const qsizetype at = m_openThreads.lastIndexOf(chatId);
    if (at >= 0)
        m_openThreads.removeAt(at);
    reportViewing();
}

void ChatsStore::reportViewing(bool force)
{
    // Opening or closing a thread often leaves the viewed chat unchanged, and then nothing is sent
    // unless forced.
    const std::optional<QString> viewing = viewingChatId();
    if (!force && viewing == m_reportedViewing)
        return;
    m_reportedViewing = viewing;
    // A null chat_id tells the server that no chat is being viewed.
    if (m_ws)
        m_ws->send(QStringLiteral("chat.viewing"),
                   QJsonObject{{QStringLiteral("chat_id"), viewing ? QJsonValue(*viewing) : QJsonValue()}});
}
