// Bringing the store to life for the signed-in account and taking it down.
#include "services/alerts/ArrivalAlerts.h"
#include "services/chats/ChatsStore.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/api/ApiChats.h"
#include "core/net/ApiCache.h"
#include "core/net/ApiService.h"
#include "core/net/WebSocketService.h"
#include "core/storage/TokenStorage.h"
#include "services/calls/IncomingCalls.h"

#include "records/TapePage.h"

#include <QtCore/QTimer>
#include <exception>
#include <stdexcept>

namespace {
const QString kMePath = QStringLiteral("/api/v1/users/me");
const QString kChatsPath = QStringLiteral("/api/v1/chats");

// The user record when it names its user; the store keeps the JSON so
// screens that edit the account send back exactly what the server gave, and
// reads the few fields it needs itself.
std::optional<QJsonObject> readableUser(const QJsonValue &value)
{
    if (!value.isObject() || !value.toObject().value(QStringLiteral("id")).isString())
        return std::nullopt;
    return value.toObject();
}

std::optional<QString> textOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}
} // namespace

namespace ChatsStoreStartCache {

// The cached first page of the chat list, as records.
struct CachedChats {
    QList<Chat> chats;
    std::optional<QString> nextCursor;
    // Why a page that is JSON cannot be read (then it holds no chats).
    std::optional<QString> problem;
};

// Runs in the worker that opens the copy. Nothing when the copy is not a JSON
// object (as with any copy that cannot be read).
std::optional<CachedChats> readPage(QByteArray bytes)
{
    CachedChats result;
    try {
        std::optional<TapePage::Rows<Chat>> page = TapePage::read(std::move(bytes), &Chat::fromReader);
        if (!page)
            return std::nullopt;
        result.chats = std::move(page->rows);
        result.nextCursor = std::move(page->nextCursor);
    } catch (...) {
        result.problem = currentExceptionText();
    }
    return result;
}

} // namespace ChatsStoreStartCache

QCoro::Task<std::optional<QString>> ChatsStore::activeUserId()
{
    if (m_tokens)
        co_return co_await m_tokens->activeUserId();
    co_return co_await server().tokens().activeUserId();
}

void ChatsStore::attachCache(const QString &userId)
{
    if (m_api && !m_api->cache())
        m_api->setCache(std::make_shared<ApiCache>(userId));
}

QCoro::Task<> ChatsStore::loadCache()
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    std::optional<QString> userId;
    try {
        userId = co_await activeUserId();
    } catch (...) {
        logLine(QStringLiteral("store"), QStringLiteral("cache not loaded"), currentExceptionText());
        co_return;
    }
    if (!self || !current(generation) || !userId || !m_api)
        co_return;
    attachCache(*userId);
    const std::shared_ptr<ApiCache> cache = m_api->cache();
    // The chat list, the longest read, is read and its records built in a
    // worker while the media index and the account are read here; the
    // records are built where the copy is opened, so a list of thousands of
    // chats never becomes a tree on the way.
    QCoro::Task<std::optional<ChatsStoreStartCache::CachedChats>> chatsRead =
        cache->readWith<ChatsStoreStartCache::CachedChats>(kChatsPath, &ChatsStoreStartCache::readPage);
    co_await loadMediaIndex(cache);
    if (!self || !current(generation))
        co_return;

    const std::optional<QJsonValue> cachedMe = co_await cache->read(kMePath);
    if (!self || !current(generation))
        co_return;
    if (!m_me && cachedMe) {
        if (std::optional<QJsonObject> user = readableUser(*cachedMe))
            m_me = std::move(*user);
    }

    std::optional<ChatsStoreStartCache::CachedChats> cachedChats = co_await std::move(chatsRead);
    if (!self || !current(generation))
        co_return;
    if (cachedChats && m_list->isEmpty()) {
        if (cachedChats->problem) {
            m_list->reset();
            logLine(QStringLiteral("store"), QStringLiteral("cached chat list unreadable"),
                    *cachedChats->problem);
        } else {
            m_list->reset(std::move(cachedChats->chats));
            m_nextChatsCursor = std::move(cachedChats->nextCursor);
            m_loading = false;
        }
    }
    if (m_me || !m_list->isEmpty())
        emit changed();
}

QCoro::Task<> ChatsStore::start()
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    m_started = true;
    if (m_api && !m_api->cache()) {
        const std::optional<QString> userId = co_await activeUserId();
        if (userId && self && current(generation))
            attachCache(*userId);
    }
    if (!self || !current(generation))
        co_return;
    // Every start of an account reads its media index (a switch back to an
    // account makes a fresh one), before anything it downloads is recorded.
    if (m_api && m_api->cache()) {
        co_await loadMediaIndex(m_api->cache());
        if (!self || !current(generation))
            co_return;
    }
    m_loading = m_list->isEmpty();
    emit changed();

    co_await adoptAccount();
    if (!self || !current(generation))
        co_return;

    runDetached(refreshStorageRequests(), QStringLiteral("store"), QStringLiteral("storage requests failed"));
    co_await refreshChats();
    if (!self || !current(generation) || !m_ws)
        co_return;

    QObject::disconnect(m_reconnectSubscription);
    QObject::disconnect(m_eventsSubscription);
    m_reconnectSubscription = connect(m_ws, &WebSocketService::opened, this, &ChatsStore::onSocketOpened);
    m_eventsSubscription = connect(m_ws, &WebSocketService::eventReceived, this,
                                   [this](const WsEvent &event) { handleWsEvent(event); });
    co_await startSecretChats();
    if (!self || !current(generation) || !m_ws)
        co_return;
    co_await m_ws->start();
}

QCoro::Task<> ChatsStore::adoptAccount()
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    try {
        const ApiAnswer answer = co_await server().get(kMePath);
        if (!self || !current(generation))
            co_return;
        const std::optional<QJsonObject> user = readableUser(answer.data);
        if (!user)
            co_return;
        setMe(*user);
        if (!m_tokens)
            co_return;
        QPointer<TokenStorage> tokens = m_tokens;
        const QString userId = user->value(QStringLiteral("id")).toString();
        const std::optional<QString> displayName = textOf(*user, QStringLiteral("display_name"));
        const QString phone = textOf(*user, QStringLiteral("phone_number")).value_or(QString());
        co_await tokens->adoptIdentity(displayName, phone, userId);
        if (tokens)
            co_await tokens->setDisplayName(userId, displayName);
    } catch (...) {
        // The cached record stays; the account still starts.
        logLine(QStringLiteral("store"), QStringLiteral("could not load the account"),
                currentExceptionText());
    }
}

void ChatsStore::onSocketOpened()
{
    reportViewing(true);
    runDetached(catchUpAfterOpen(), QStringLiteral("store"), QStringLiteral("catch-up failed"));
    m_retryDelay = std::chrono::seconds(2);
    resumeWaiting();
}

QCoro::Task<> ChatsStore::catchUpAfterOpen()
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    std::exception_ptr failed;
    ++m_catchingUp;
    try {
        co_await resyncAfterReconnect();
    } catch (...) {
        failed = std::current_exception();
    }
    if (!self)
        co_return;
    --m_catchingUp;
    if (current(generation)) {
        if (!failed)
            logLine(QStringLiteral("store: caught up with the server"));
        emit caughtUp();
    }
    if (failed)
        std::rethrow_exception(failed);
}

QCoro::Task<> ChatsStore::resyncAfterReconnect()
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    // Presence is rebuilt from the events that follow.
    m_presence.clear();
    // A call that rang while the socket was away, or stopped ringing
    // meanwhile, is offered at once: it rings for a minute only, so it must
    // not wait for the chat list and every open thread.
    runDetached(calls().catchUpRingingCall(), QStringLiteral("store"),
                QStringLiteral("call catch-up failed"));
    co_await refreshChats();
    if (!self || !current(generation))
        co_return;
    co_await catchUpRemovedChats();
    if (!self || !current(generation))
        co_return;
    QList<ThreadKey> keys;
    for (const ThreadKey &key : std::as_const(m_windowOrder)) {
        if (hasWindow(key))
            keys.append(key);
    }
    for (const ThreadKey &key : keys) {
        try {
            co_await syncChat(key.chatId(), key.topicId());
        } catch (...) {
            // One thread that cannot catch up does not stop the others.
        }
        if (!self || !current(generation))
            co_return;
    }
}

QCoro::Task<> ChatsStore::catchUpRemovedChats()
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    RemovedChats removed;
    try {
        removed = co_await ApiChats::removedChats(server(), m_removedSince);
    } catch (...) {
        co_return;
    }
    if (!self || !current(generation))
        co_return;
    m_removedSince = removed.syncedAt;
    for (const QString &chatId : std::as_const(removed.chatIds))
        chatGone(chatId, QStringLiteral("removed"));
}

void ChatsStore::cancelTimers()
{
    for (QTimer *timer : std::as_const(m_timers)) {
        timer->stop();
        timer->deleteLater();
    }
    m_timers.clear();
    if (m_retryTimer) {
        m_retryTimer->stop();
        m_retryTimer->deleteLater();
        m_retryTimer = nullptr;
    }
}

void ChatsStore::reset()
{
    // From here on no answer or event of the previous account is applied.
    ++m_generation;
    m_started = false;
    QObject::disconnect(m_eventsSubscription);
    QObject::disconnect(m_reconnectSubscription);
    m_syncedAt.clear();
    m_removedSince.reset();
    m_joinRequests.clear();
    m_storageRequestCount = 0;
    m_messageRequestCount = 0;
    m_storageFigures.reset();
    m_userDirectory->clear();
    cancelTimers();
    if (m_calls)
        m_calls->reset();
    stopSecretChats();
    if (m_ws)
        m_ws->stop();
    m_me.reset();
    m_supportUnseen = false;
    m_openThreads.clear();
    m_reportedViewing.reset();
    m_list->reset();
    m_loading = true;
    m_error.reset();
    m_nextChatsCursor.reset();
    m_topics.clear();
    for (MessageWindow *window : std::as_const(m_windows))
        window->clear();
    m_windowOrder.clear();
    m_olderCursors.clear();
    m_newerCursors.clear();
    // Loads still running for the previous account are dropped when they
    // answer; a new caller must not wait for one of them.
    m_loadingMoreChats.reset();
    m_loadingOlder.clear();
    m_loadingNewer.clear();
    if (m_api)
        m_api->setCache(nullptr);
    resetMedia();
    m_outgoingTexts.clear();
    m_outgoingSeq = 0;
    m_retryDelay = std::chrono::milliseconds(2000);
    m_typing.clear();
    m_peerRead.clear();
    m_peerDelivered.clear();
    m_presence.clear();
    m_alerts->dismissBanner();
    emit changed();
    emit wasReset();
    // The launcher must not go on showing the previous account's count.
    runDetached(syncBadge(), QStringLiteral("store"), QStringLiteral("badge update failed"));
}

void ChatsStore::dispose()
{
    if (m_disposed)
        return;
    cancelTimers();
    QObject::disconnect(m_eventsSubscription);
    QObject::disconnect(m_reconnectSubscription);
    if (m_ws)
        m_ws->stop();
    ++m_generation;
    m_disposed = true;
}
