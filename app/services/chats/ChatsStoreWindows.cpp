// Message windows: pages towards older and newer messages, the jump to one
// message, catch-ups through the sync endpoint, and the open threads.
#include "services/alerts/ArrivalAlerts.h"
#include "services/chats/ChatsStore.h"

#include <QtCore/QTimer>

#include "core/Async.h"
#include "core/api/ApiMessages.h"
#include "core/net/ApiCache.h"
#include "core/net/ApiService.h"
#include "core/net/WebSocketService.h"
#include "records/TapePage.h"

#include <QtCore/QJsonArray>

#include <algorithm>

namespace {
// Pages come newest first; windows run oldest first.
QList<Message> ascending(const QList<Message> &page)
{
    // Building from the reverse iterators turns a page of sequences 9, 8, 7 into 7, 8, 9; an empty
    // page gives an empty window.
    QList<Message> window(page.crbegin(), page.crend());
    return window;
}

// Never returns less than the floor, and returns exactly the floor for an empty list. The loop in
// syncChat relies on this: a result equal to what it asked from means the answer brought nothing
// newer.
qint64 highestSequence(const QList<Message> &messages, qint64 floor = 0)
{
    qint64 highest = floor;
    for (const Message &message : messages)
        highest = std::max(highest, message->sequence);
    return highest;
}
} // namespace

// The window object is unloaded but stays in m_windows; its cursors and its place in the order go
// with the content, so no later paging starts from a position that belonged to it.
void ChatsStore::dropWindow(const ThreadKey &key)
{
    if (MessageWindow *dropped = m_windows.value(key))
        dropped->unload();
    m_olderCursors.remove(key);
    m_newerCursors.remove(key);
    m_windowOrder.removeAll(key);
}

QCoro::Task<> ChatsStore::loadMessages(QString chatId, std::optional<QString> topicId)
{
    // After a co_await the store may be destroyed or reset, so self is tested first and only then
    // the generation, which is read through the store itself. The other loaders here follow the
    // same order.
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    const Page<Message> page = co_await ApiMessages::listMessages(server(), chatId, topicId);
    if (!self || !current(generation))
        co_return;
    const ThreadKey key(chatId, topicId);
    // The window has to be loaded before the sync below, which returns at once without one and
    // asks from the highest sequence it holds.
    loadWindow(key, ascending(page.data));
    m_olderCursors.insert(key, page.nextCursor);
    // This page ends at the newest message. A cursor left over from loadAround would let loadNewer
    // page on from a stretch that is no longer shown.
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
    const ThreadKey key(chatId, topicId);
    const std::shared_ptr<ApiCache> cache = m_api ? m_api->cache() : nullptr;
    // The cached copy only fills an empty thread. The same test runs again after the read, because
    // messages can arrive while it is suspended.
    if (!cache || !messagesOf(key).isEmpty())
        co_return;
    // Read into records where the copy is opened; a damaged copy is no copy.
    const std::optional<TapePage::Rows<Message>> page = co_await cache->readWith<TapePage::Rows<Message>>(
        ApiCache::messagePageKey(chatId, topicId),
        [](QByteArray bytes) { return TapePage::read(std::move(bytes), &Message::fromReader); });
    if (!self || !current(generation) || !page)
        co_return;
    const std::optional<Chat> row = chatById(chatId);
    // With history cleared through 40, cached rows 42, 41, 40 leave 42 and 41. A chat without a
    // row or a clearing counts as 0.
    const qint64 clearedThrough = row ? (*row)->more().clearedThroughSequence.value_or(0) : 0;
    QList<Message> kept;
    for (const Message &message : page->rows) {
        if (message->sequence > clearedThrough)
            kept.append(message);
    }
    // A server page that arrived during the read wins.
    if (kept.isEmpty() || !messagesOf(key).isEmpty())
        co_return;
    loadWindow(key, ascending(kept));
    m_olderCursors.insert(key, page->nextCursor);
    emit changed();
}

QCoro::Task<> ChatsStore::loadMoreMessages(QString chatId, std::optional<QString> topicId)
{
    const ThreadKey key(chatId, topicId);
    return m_loadingOlder[key].run([this, key]() { return loadOlderNow(key); });
}

QCoro::Task<> ChatsStore::loadOlderNow(ThreadKey key)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    // A thread that was never loaded and one whose start is reached (a stored empty cursor) both
    // come out as no cursor here, and no request is sent.
    const std::optional<QString> cursor = m_olderCursors.value(key);
    if (!cursor)
        co_return;
    MessagePageQuery query;
    query.cursor = cursor;
    const Page<Message> page =
        co_await ApiMessages::listMessages(server(), key.chatId(), key.topicId(), query);
    if (!self || !current(generation))
        co_return;
    // Looked up only after the answer, since the window may have been unloaded during the request;
    // the page then becomes the window.
    if (MessageWindow *loaded = loadedWindow(key))
        loaded->prependPage(ascending(page.data));
    else
        loadWindow(key, ascending(page.data));
    m_olderCursors.insert(key, page.nextCursor);
    emit changed();
}

QCoro::Task<> ChatsStore::loadAround(QString chatId, QString messageId, std::optional<QString> topicId)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    MessagePageQuery query;
    query.around = messageId;
    const Page<Message> page = co_await ApiMessages::listMessages(server(), chatId, topicId, query);
    if (!self || !current(generation))
        co_return;
    const ThreadKey key(chatId, topicId);
    loadWindow(key, ascending(page.data));
    m_olderCursors.insert(key, page.nextCursor);
    // Both ends of the stretch get a cursor, so it can grow either way; without a prevCursor it
    // already reaches the newest message.
    setPrev(key, page.prevCursor);
    emit changed();
}

// For newer messages the presence of the key is the signal, so a missing cursor removes the entry.
// m_olderCursors differs: it stores the empty cursor.
void ChatsStore::setPrev(const ThreadKey &key, const std::optional<QString> &cursor)
{
    if (cursor)
        m_newerCursors.insert(key, *cursor);
    else
        m_newerCursors.remove(key);
}

QCoro::Task<> ChatsStore::loadNewer(QString chatId, std::optional<QString> topicId)
{
    const ThreadKey key(chatId, topicId);
    return m_loadingNewer[key].run([this, key]() { return loadNewerNow(key); });
}

QCoro::Task<> ChatsStore::loadNewerNow(ThreadKey key)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    const auto detached = m_newerCursors.constFind(key);
    if (detached == m_newerCursors.cend())
        co_return;
    MessagePageQuery query;
    // The cursor is copied before the request; the iterator must not be used after the co_await,
    // when the hash may have changed.
    query.after = *detached;
    const Page<Message> page =
        co_await ApiMessages::listMessages(server(), key.chatId(), key.topicId(), query);
    if (!self || !current(generation))
        co_return;
    MessageWindow *target = loadedWindow(key);
    if (!target) {
        loadWindow(key, {});
        target = window(key);
    }
    for (const Message &message : ascending(page.data))
        target->append(message);
    setPrev(key, page.prevCursor);
    emit changed();
    if (hasNewer(key) || key.isTopic())
        co_return;
    // Back at the live end: what arrived while the window was detached.
    try {
        co_await syncChat(key.chatId());
    } catch (...) {
    }
}

// Catches a loaded window up with the server in two phases: requests are collected first, then
// window, chat row and read marks are changed together. Does nothing for a thread without a loaded
// window. Errors reach the caller.
QCoro::Task<> ChatsStore::syncChat(QString chatId, std::optional<QString> topicId)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    const ThreadKey key(chatId, topicId);
    const MessageWindow *window = loadedWindow(key);
    if (!window)
        co_return;
    const qint64 since = window->highestSequence();
    const std::optional<QString> mark =
        m_syncedAt.contains(key) ? std::optional<QString>(m_syncedAt.value(key)) : std::nullopt;

    // Every request comes before the first change, so a failure changes nothing.
    ApiService &api = server();
    const ChatSync<Message> first = co_await api.syncChat<Message>(chatId, since, mark, &fromQtJson<Message>);
    QList<Message> collected = first.messages;
    ChatSync<Message> last = first;
    qint64 asked = since;
    for (;;) {
        // From 100 with a last sequence of 250, an answer up to 180 leads to a second request from
        // 180; one reaching 250 ends the loop. An answer without newer messages ends it too, so it
        // cannot spin.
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
    // The mark comes from the first answer, the only request that sent one; the follow-up requests
    // just fetch further messages.
    m_syncedAt.insert(key, first.syncedAt);

    QList<Message> kept;
    for (const Message &message : std::as_const(collected)) {
        if (!topicId || message->topicId == topicId)
            kept.append(message);
    }
    if (!kept.isEmpty() && hasWindow(key))
        mergeIntoWindow(key, kept, since);
    hideMessages(chatId, first.hiddenMessageIds);

    const std::optional<QString> mine = myId();
    if (!topicId) {
        m_list->update(chatId, ChatList::Field::Preview | ChatList::Field::Unread, [&](const Chat &chat) {
            Chat::Changes changes;
            // An event may have raised the row's sequence during the requests, so it never moves
            // back.
            changes.lastSequence = std::max(chat->lastSequence, last.lastSequence);
            if (mine && last.readState.contains(*mine)) {
                // Last sequence 250 with my mark at 245 gives 5 unread. A mark ahead of the last
                // sequence would go negative and is clamped to 0.
                const qint64 unread = last.lastSequence - last.readState.value(*mine);
                changes.unreadCount = std::clamp<qint64>(unread, 0, qint64(1) << 30);
            }
            return chat.copyWith(changes);
        });
    }
    for (auto it = last.readState.cbegin(); it != last.readState.cend(); ++it) {
        if (mine && it.key() == *mine)
            continue;
        // Keeps the furthest point read by anyone but me: marks of 240 and 247 leave 247, and a
        // lower mark arriving later changes nothing.
        if (it.value() > m_peerRead.value(chatId, 0))
            m_peerRead.insert(chatId, it.value());
    }
    chatsChanged();
}

// since is the window's highest sequence before the requests. If that was 60 and the window is
// detached, a new copy of message 55 is merged while 61 is left for loadNewer to page in.
void ChatsStore::mergeIntoWindow(const ThreadKey &key, const QList<Message> &messages, qint64 since)
{
    // Pages or events applied during the requests stay; a copy of a loaded
    // message takes its place, a new one is added.
    const bool detached = hasNewer(key);
    QList<Message> merged;
    for (const Message &message : messages) {
        // A detached window shows an older stretch; newer messages are not its.
        if (!detached || message->sequence <= since)
            merged.append(message);
    }
    window(key)->merge(merged);
}

void ChatsStore::dropLoadedThrough(const QString &chatId, qint64 sequence)
{
    for (MessageWindow *window : windowsOf(chatId)) {
        // The start of what is left is the start of history now.
        if (window->dropThrough(sequence) > 0)
            m_olderCursors.insert(window->key(), std::nullopt);
    }
}

// Takes the highest of the chat row and its windows, as either may be ahead: a row at 120 and
// windows at 118 and 123 give 123. Returns 0 when nothing is known.
qint64 ChatsStore::newestKnownSequence(const QString &chatId) const
{
    const Chat *row = m_list->find(chatId);
    qint64 newest = row ? (*row)->lastSequence : 0;
    for (const MessageWindow *window : windowsOf(chatId))
        newest = window->highestSequence(newest);
    return newest;
}

void ChatsStore::threadOpened(const QString &chatId)
{
    m_openThreads.append(chatId);
    reportViewing();
    // The banner of the chat that opens goes, once the opening is done.
    QTimer::singleShot(0, m_alerts, [alerts = QPointer<ArrivalAlerts>(m_alerts), chatId] {
        // By the time this runs the banner may be gone or belong to another chat, which must keep
        // its own.
        if (alerts && alerts->banner() && alerts->banner()->chatId == chatId)
            alerts->dismissBanner();
    });
}

void ChatsStore::threadClosed(const QString &chatId)
{
    // A chat can be open more than once; only its latest entry goes, so the others still count as
    // open. An id that is not listed is ignored.
    const qsizetype at = m_openThreads.lastIndexOf(chatId);
    if (at >= 0)
        m_openThreads.removeAt(at);
    reportViewing();
}

// Sends only when the viewed chat differs from the one last reported, unless forced. With no chat
// in view the id goes out as JSON null.
void ChatsStore::reportViewing(bool force)
{
    const std::optional<QString> viewing = viewingChatId();
    if (!force && viewing == m_reportedViewing)
        return;
    m_reportedViewing = viewing;
    if (m_ws)
        m_ws->send(QStringLiteral("chat.viewing"),
                   QJsonObject{{QStringLiteral("chat_id"), viewing ? QJsonValue(*viewing) : QJsonValue()}});
}
