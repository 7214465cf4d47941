// The chat list: pages from the server, single rows, counters and topics.
#include "services/chats/ChatsStore.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/api/ApiChats.h"
#include "core/api/ApiDrive.h"
#include "core/api/ApiGroups.h"
#include "core/api/ApiMedia.h"
#include "core/net/ApiService.h"

#include <QtCore/QTimer>

namespace {
const QString kOffline = QStringLiteral("You're offline. Your chats will show as soon as you're connected.");
} // namespace

QCoro::Task<> ChatsStore::refreshChats()
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    runDetached(refreshMessageRequests(), QStringLiteral("store"), QStringLiteral("request count failed"));
    m_loading = m_list->isEmpty();
    m_error.reset();
    emit changed();
    try {
        Page<Chat> page = co_await ApiChats::listChats(server());
        if (!self || !current(generation))
            co_return;
        m_list->assign(std::move(page.data));
        for (const Chat &chat : m_list->rows()) {
            if (chat->more().clearedThroughSequence)
                dropLoadedThrough(chat->id, *chat->more().clearedThroughSequence);
        }
        m_nextChatsCursor = page.nextCursor;
    } catch (const ApiException &e) {
        if (!self || !current(generation))
            co_return;
        m_error = e.code() == ApiException::kNetworkUnavailable
                      ? kOffline
                      : (e.message().isEmpty() ? e.toString() : e.message());
    } catch (...) {
        if (!self || !current(generation))
            co_return;
        m_error = currentExceptionText();
    }
    m_loading = false;
    chatsChanged();
}

QCoro::Task<> ChatsStore::loadMoreChats()
{
    return m_loadingMoreChats.run([this]() { return loadMoreChatsNow(); });
}

QCoro::Task<> ChatsStore::loadMoreChatsNow()
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    const std::optional<QString> cursor = m_nextChatsCursor;
    if (!cursor)
        co_return;
    Page<Chat> page;
    try {
        page = co_await ApiChats::listChats(server(), cursor);
    } catch (...) {
        // The same cursor is tried on the next call.
        co_return;
    }
    // A refresh or reset meanwhile restarted paging: this page is stale.
    if (!self || !current(generation) || m_nextChatsCursor != cursor)
        co_return;
    m_list->appendPage(page.data);
    m_nextChatsCursor = page.nextCursor;
    emit changed();
}

void ChatsStore::upsertChat(const Chat &chat)
{
    if (chat->isRequest) {
        m_list->remove(chat->id);
        runDetached(refreshMessageRequests(), QStringLiteral("store"),
                    QStringLiteral("request count failed"));
    } else {
        m_list->upsert(chat);
    }
    emit changed();
}

void ChatsStore::removeChat(const QString &chatId)
{
    m_list->remove(chatId);
    // Topic windows of the chat stay: a forum's topics live on their own.
    dropWindow(chatId);
    emit changed();
}

void ChatsStore::chatGone(const QString &chatId, const QString &reason)
{
    const bool known = m_list->contains(chatId) || hasWindow(chatId);
    removeChat(chatId);
    if (known)
        emit chatEvents(
            WsEvent(QStringLiteral("chat.removed"),
                    QJsonObject{{QStringLiteral("chat_id"), chatId}, {QStringLiteral("reason"), reason}}));
}

QCoro::Task<> ChatsStore::loadTopics(QString chatId)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    QList<Topic> topics = co_await ApiGroups::listTopics(server(), chatId);
    if (!self || !current(generation))
        co_return;
    m_topics.insert(chatId, std::move(topics));
    emit changed();
}

QCoro::Task<> ChatsStore::refreshMessageRequests()
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    qint64 count = 0;
    try {
        count = co_await ApiChats::messageRequestCount(server());
    } catch (...) {
        co_return;
    }
    if (!self || !current(generation) || count == m_messageRequestCount)
        co_return;
    m_messageRequestCount = count;
    emit changed();
}

QCoro::Task<> ChatsStore::refreshStorageRequests()
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    qint64 count = 0;
    try {
        ApiService &api = server();
        // Both lists are asked for at once.
        QCoro::Task<QList<AccessRequest>> accessTask = ApiDrive::listAccessRequests(api);
        QCoro::Task<QList<RemovedFile>> removedTask = ApiMedia::listRemovedFiles(api);
        const QList<AccessRequest> access = co_await std::move(accessTask);
        const QList<RemovedFile> removed = co_await std::move(removedTask);
        count = access.size();
        for (const RemovedFile &file : removed) {
            if (file.requestsOpen && file.requestCount >= 1)
                ++count;
        }
    } catch (...) {
        co_return;
    }
    if (!self || !current(generation))
        co_return;
    setStorageRequests(count);
}

void ChatsStore::setStorageRequests(qint64 count)
{
    if (count == m_storageRequestCount)
        return;
    m_storageRequestCount = count;
    emit changed();
}

void ChatsStore::chatsChanged()
{
    emit changed();
    if (m_badgeQueued)
        return;
    m_badgeQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_badgeQueued = false;
        runDetached(syncBadge(), QStringLiteral("store"), QStringLiteral("badge update failed"));
    });
}
