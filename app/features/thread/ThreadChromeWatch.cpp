#include "features/thread/ThreadChromeWatch.h"

#include "services/chats/ChatsStore.h"
#include "services/chats/MessageWindow.h"

ThreadChromeWatch::ThreadChromeWatch(ChatsStore *store, ThreadKey key,
                                     std::function<std::optional<QString>()> peerId, QObject *parent)
    : QObject(parent), m_store(store), m_key(std::move(key)), m_peerId(std::move(peerId))
{
    if (!store)
        return;
    // The window announces its changes row by row; any of them is a change
    // of the thread's messages.
    MessageWindow *window = store->window(m_key);
    auto counted = [this] { ++m_messages; };
    connect(window, &MessageWindow::rowsInserted, this, counted);
    connect(window, &MessageWindow::rowsRemoved, this, counted);
    connect(window, &MessageWindow::rowMoved, this, counted);
    connect(window, &MessageWindow::rowsChanged, this, counted);
    connect(window, &MessageWindow::pendingMerged, this, counted);
    connect(window, &MessageWindow::resetDone, this, counted);
    connect(store, &ChatsStore::changed, this, &ThreadChromeWatch::storeChanged);
    m_shown = shown();
}

bool ThreadChromeWatch::Shown::operator==(const Shown &other) const
{
    // A chat row is never changed in place: a changed chat is a new record.
    const bool sameChat =
        chat.has_value() == other.chat.has_value() && (!chat || &chat->data() == &other.chat->data());
    return sameChat && messages == other.messages && typing == other.typing && peerId == other.peerId &&
           presence == other.presence && online == other.online && lastSeen == other.lastSeen &&
           me == other.me;
}

ThreadChromeWatch::Shown ThreadChromeWatch::shown() const
{
    Shown now;
    now.chat = m_store->chatById(m_key.chatId());
    now.messages = m_messages;
    now.typing = m_store->typingIn(m_key.chatId());
    now.peerId = m_peerId ? m_peerId() : std::nullopt;
    if (now.peerId && m_store->hasPresence(*now.peerId)) {
        now.presence = true;
        now.online = m_store->isOnline(*now.peerId);
        now.lastSeen = m_store->lastSeenOf(*now.peerId);
    }
    now.me = m_store->me();
    return now;
}

void ThreadChromeWatch::storeChanged()
{
    if (!m_store)
        return;
    Shown now = shown();
    if (now == m_shown)
        return;
    m_shown = std::move(now);
    emit changed();
}
