/*
 * Answers lookups over the account's loaded chats, messages and users, and keeps the chat rows in
 * order. Messages sit in windows under a thread key, which is a chat id alone or a chat id and a
 * topic id joined by a bar; m_windowOrder names the windows to search. A user missing from the
 * cache is fetched in the background, and changed() tells readers to ask again once the user has
 * arrived.
 */
#include "services/ChatsStore.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/api/ApiUsers.h"
#include "core/config/AppSettings.h"
#include "core/net/ApiService.h"
#include "core/net/WebSocketService.h"
#include "core/storage/TokenStorage.h"
#include "services/AppBadge.h"

#include <QtCore/QTimer>

#include <algorithm>

ChatsStore::ChatsStore(ApiService *api, WebSocketService *ws, AppSettings *settings, QObject *parent)
    : QObject(parent), m_api(api), m_ws(ws), m_settings(settings), m_badge(new AppBadge(this))
{
}

ChatsStore::~ChatsStore() = default;

// What was remembered about support and the last count belonged to the old badge, so both are
// forgotten.
void ChatsStore::setBadge(AppBadge *badge)
{
    m_badge = badge;
    m_badgeSupported.reset();
    m_badgeCount.reset();
}

// The api pointer empties itself when the service is destroyed; callers then get the same kind of
// error as for an unreachable server, not a null access.
ApiService &ChatsStore::server() const
{
    if (!m_api)
        throw ApiException::unreachable();
    return *m_api;
}

QString ChatsStore::threadKey(const QString &chatId, const std::optional<QString> &topicId)
{
    return topicId ? chatId + QLatin1Char('|') + *topicId : chatId;
}

// Splits at the first bar: "c1|t7" gives "c1" and "t7", and "c1" gives no topic. A chat id must
// therefore not contain a bar.
std::pair<QString, std::optional<QString>> ChatsStore::splitThreadKey(const QString &key)
{
    const qsizetype bar = key.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return {key, std::nullopt};
    return {key.left(bar), key.mid(bar + 1)};
}

bool ChatsStore::keyBelongsTo(const QString &key, const QString &chatId)
{
    // A bare prefix is not enough: for the chat "c1", the key "c1|t7" belongs but "c12" does not,
    // because a 2 stands where the bar should be.
    return key.size() >= chatId.size() && key.startsWith(chatId) &&
           (key.size() == chatId.size() || key.at(chatId.size()) == QLatin1Char('|'));
}

std::optional<QString> ChatsStore::viewingChatId() const
{
    if (m_openThreads.isEmpty())
        return std::nullopt;
    return m_openThreads.last();
}

std::optional<Chat> ChatsStore::chatById(const QString &chatId) const
{
    for (const Chat &chat : m_chats) {
        if (chat->id == chatId)
            return chat;
    }
    return std::nullopt;
}

std::optional<Message> ChatsStore::messageById(const QString &chatId, const QString &messageId) const
{
    // Searches the windows of the chat and of its topics, and finds loaded messages only. None
    // does not mean that the message does not exist.
    for (const QString &key : m_windowOrder) {
        if (!keyBelongsTo(key, chatId))
            continue;
        const auto window = m_messages.constFind(key);
        if (window == m_messages.cend())
            continue;
        for (const Message &message : *window) {
            if (message->id == messageId)
                return message;
        }
    }
    return std::nullopt;
}

bool ChatsStore::mentionsMe(const Message &message) const
{
    const std::optional<QString> mine = myId();
    if (!mine || message->senderId == *mine)
        return false;
    if (message.mentions(mine))
        return true;
    if (!message->replyToMessageId || message->anonymous)
        return false;
    // A reply to one of the user's messages counts as a mention, but only while the replied
    // message is loaded; otherwise its sender is unknown here.
    const std::optional<Message> replied = messageById(message->chatId, *message->replyToMessageId);
    return replied && (*replied)->senderId == *mine;
}

// Returns at once with the cached user or none. A miss starts one fetch per id, so callers may ask
// on every repaint.
std::optional<PublicUser> ChatsStore::userById(const QString &userId)
{
    const auto cached = m_users.constFind(userId);
    if (cached != m_users.cend())
        return *cached;
    if (!m_fetchingUsers.contains(userId) && !userId.isEmpty()) {
        // Marked before the fetch starts, because a fetch that fails at once removes the mark
        // again before runDetached returns.
        m_fetchingUsers.insert(userId);
        runDetached(fetchUser(userId), QStringLiteral("store"), QStringLiteral("user fetch failed"));
    }
    return std::nullopt;
}

QCoro::Task<> ChatsStore::fetchUser(QString userId)
{
    // The store may be destroyed or move on to another account during the wait. Both are tested
    // before any member is touched, so a late answer cannot enter the new account's cache.
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    std::optional<PublicUser> user;
    try {
        user = co_await ApiUsers::getUser(server(), userId);
    } catch (...) {
        // Ignored: the next userById of this id asks again.
    }
    if (!self || !current(generation))
        co_return;
    // Removed after a failure too, or this id could never be asked for again.
    m_fetchingUsers.remove(userId);
    if (!user)
        co_return;
    m_users.insert(userId, *user);
    emit changed();
}

namespace {
// A row without any activity time sorts as the start of 1970, local time.
qint64 activityOf(const Chat &chat)
{
    static const qint64 epoch = QDateTime(QDate(1970, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
    const std::optional<QDateTime> at = chat.rowActivity();
    return at && at->isValid() ? at->toMSecsSinceEpoch() : epoch;
}
} // namespace

void ChatsStore::sortByActivity()
{
    // Pinned rows first in the order they already had, then the others by
    // activity, newest first; the stable sort keeps the previous order of ties.
    QList<std::pair<qint64, Chat>> keyed;
    // The activity is worked out once per row here, not again in each comparison.
    keyed.reserve(m_chats.size());
    for (const Chat &chat : std::as_const(m_chats))
        keyed.append({activityOf(chat), chat});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        const bool aPinned = a.second->pinned;
        const bool bPinned = b.second->pinned;
        if (aPinned != bPinned)
            return aPinned;
        // Two pinned rows count as equal, which leaves their order to the stable sort.
        if (aPinned)
            return false;
        return a.first > b.first;
    });
    for (qsizetype i = 0; i < keyed.size(); ++i)
        m_chats[i] = keyed[i].second;
}

void ChatsStore::setMe(QJsonObject user)
{
    m_me = std::move(user);
    emit changed();
}

QString ChatsStore::myDisplayName() const
{
    return m_me ? m_me->value(QStringLiteral("display_name")).toString() : QString();
}

void ChatsStore::setTokenStorage(TokenStorage *tokens)
{
    m_tokens = tokens;
}
