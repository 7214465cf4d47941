// Read marks, delivery ticks, own typing notices, seen markers and the
// launcher badge.
#include "services/chats/ChatsStore.h"

#include "core/Async.h"
#include "core/api/ApiMessages.h"
#include "core/config/AppSettings.h"
#include "core/net/WebSocketService.h"
#include "services/chats/AppBadge.h"

#include <QtCore/QTimer>

namespace {
// Used twice by startTyping: as the shortest time between two started notices, and as the pause
// after which typing counts as stopped.
constexpr std::chrono::seconds kTypingGap{5};
// The prefixes keep both timers of a chat apart in m_timers, which also holds the expiry timers of
// typing peers.
const QString kOwnPrefix = QStringLiteral("own:");
const QString kResendPrefix = QStringLiteral("resend:");
} // namespace

// Marks on the server first and touches local state only once that has succeeded, so a failed
// request leaves the counts as they were.
QCoro::Task<> ChatsStore::markRead(QString chatId, qint64 upToSequence, std::optional<QString> topicId)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    co_await ApiMessages::markRead(server(), chatId, upToSequence, topicId);
    if (!self || !current(generation))
        co_return;
    // Runs for topic reads as well, and even if the chat has no row in the list.
    if (onChatRead)
        onChatRead(chatId);
    if (m_list->contains(chatId)) {
        // A mark inside one topic says nothing about the rest of the chat, so the row's counts are
        // left alone and the topics are reloaded below.
        if (!topicId) {
            // What stays unread is what others wrote after the mark.
            const std::optional<QString> mine = myId();
            qint64 unread = 0;
            qint64 mentions = 0;
            for (const Message &message : messagesOf(chatId)) {
                // With others' messages at 11 to 13, an own one at 14 and a mark at 12, only 13
                // stays unread. Just the messages that messagesOf returns are counted.
                if (message->sequence <= upToSequence || (mine && message->senderId == *mine))
                    continue;
                ++unread;
                if (mentionsMe(message))
                    ++mentions;
            }
            Chat::Changes changes;
            changes.unreadCount = unread;
            changes.unreadMentionsCount = mentions;
            m_list->update(chatId, ChatList::Field::Unread, changes);
        }
        // The launcher badge follows the chat read here.
        chatsChanged();
    }
    if (topicId)
        runDetached(loadTopics(chatId), QStringLiteral("store"), QStringLiteral("topic reload failed"));
}

// Prefers the chat's current row to the caller's copy. A peer with no recorded mark is passed on
// as empty, not as sequence 0.
Receipt ChatsStore::receiptFor(const QString &chatId, qint64 sequence, const Chat &fallback) const
{
    const std::optional<Chat> row = chatById(chatId);
    const auto read = m_peerRead.constFind(chatId);
    const auto delivered = m_peerDelivered.constFind(chatId);
    return receiptOf(row ? *row : fallback, sequence,
                     delivered == m_peerDelivered.cend() ? std::nullopt : std::optional<qint64>(*delivered),
                     read == m_peerRead.cend() ? std::nullopt : std::optional<qint64>(*read));
}

// Starts a single-shot timer under a name, replacing one that already has it. A timer that has
// fired stays in m_timers until it is dropped, so being in the map does not mean it is running.
QTimer *ChatsStore::makeTimer(const QString &name, std::chrono::milliseconds delay,
                              std::function<void()> fired)
{
    dropTimer(name);
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(delay);
    connect(timer, &QTimer::timeout, this, std::move(fired));
    m_timers.insert(name, timer);
    timer->start();
    return timer;
}

void ChatsStore::dropTimer(const QString &name)
{
    if (QTimer *timer = m_timers.take(name)) {
        timer->stop();
        // Deleted later because stopTyping drops the very timer whose timeout may be calling it.
        timer->deleteLater();
    }
}

// Meant to be called on each keystroke. With calls at 0, 2, 4 and 6 seconds, started is sent at 0
// and 6, and stopped follows at 11 if no more calls come.
void ChatsStore::startTyping(const QString &chatId)
{
    const QString resend = kResendPrefix + chatId;
    const QTimer *gate = m_timers.value(resend);
    if (!gate || !gate->isActive()) {
        if (m_ws)
            m_ws->send(QStringLiteral("typing.started"), QJsonObject{{QStringLiteral("chat_id"), chatId}});
        // The callback is empty because only isActive() of this timer matters.
        makeTimer(resend, kTypingGap, [] {});
    }
    makeTimer(kOwnPrefix + chatId, kTypingGap, [this, chatId] { stopTyping(chatId); });
}

void ChatsStore::stopTyping(const QString &chatId)
{
    // Dropped first so that typing again right after a stop sends a new started notice at once.
    dropTimer(kResendPrefix + chatId);
    const QString own = kOwnPrefix + chatId;
    // No own timer means no typing was under way, so repeated stops send nothing.
    if (!m_timers.contains(own))
        return;
    dropTimer(own);
    if (m_ws)
        m_ws->send(QStringLiteral("typing.stopped"), QJsonObject{{QStringLiteral("chat_id"), chatId}});
}

void ChatsStore::joinRequestsSeen(const QString &chatId)
{
    if (m_joinRequests.remove(chatId) > 0)
        emit changed();
}

void ChatsStore::markSupportSeen()
{
    if (!m_supportUnseen)
        return;
    m_supportUnseen = false;
    emit changed();
}

QCoro::Task<> ChatsStore::syncBadge()
{
    // Without settings the badge counts as switched on.
    if (m_settings && !m_settings->badgeCount())
        co_return;
    // Without a loaded user, muted chats are left out and messages are counted.
    const bool includeMuted = m_me && m_me->value(QStringLiteral("badge_include_muted")).toBool(false);
    const bool countMessages = !m_me || m_me->value(QStringLiteral("badge_count_messages")).toBool(true);
    qint64 count = 0;
    for (const Chat &chat : m_list->rows()) {
        // Archived chats and message requests never count.
        if (chat->unreadCount < 1 || (chat->isMuted && !includeMuted) || chat->archived || chat->isRequest)
            continue;
        // Two chats with 3 and 5 unread messages give 8 when messages are counted and 2 when chats
        // are.
        count += countMessages ? chat->unreadCount : 1;
    }
    // The badge is handed over only when the number differs from the last one accepted.
    if (m_badgeCount == count || !m_badge)
        co_return;
    // Support is asked for once and remembered. An exception is swallowed here, as the badge must
    // not disturb its callers, and m_badgeCount then keeps its old value.
    try {
        if (!m_badgeSupported)
            m_badgeSupported = m_badge->isSupported();
        // A count that could not be handed over is tried again next time.
        if (*m_badgeSupported && m_badge->setCount(count))
            m_badgeCount = count;
    } catch (...) {
    }
}
