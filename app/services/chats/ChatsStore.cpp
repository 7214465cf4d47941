/*
 * Wires the store's collaborators together and answers lookups over the chat list and the loaded
 * message windows. loadWindow fills a thread's window and records its key in m_windowOrder;
 * windowsOf walks that order, messageById searches the windows it yields, and mentionsMe relies on
 * messageById to find a replied-to message. These lookups read memory alone, so a message outside
 * the loaded windows counts as not found.
 */
#include "services/chats/ChatsStore.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/api/ApiUsers.h"
#include "core/config/AppSettings.h"
#include "core/net/ApiService.h"
#include "core/net/WebSocketService.h"
#include "core/storage/TokenStorage.h"
#include "services/alerts/ArrivalAlerts.h"
#include "services/chats/AppBadge.h"

#include <QtCore/QTimer>

ChatsStore::ChatsStore(ApiService *api, WebSocketService *ws, AppSettings *settings, QObject *parent)
    : QObject(parent), m_api(api), m_ws(ws), m_settings(settings), m_badge(new AppBadge(this)),
      m_list(new ChatList(this))
{
    m_userDirectory = new UserDirectory(
        [this](QString userId) -> QCoro::Task<PublicUser> {
            // server() runs anew for each fetch, so once the API client is gone the failure
            // surfaces in this task.
            co_return co_await ApiUsers::getUser(server(), userId);
        },
        this);
    connect(m_userDirectory, &UserDirectory::userChanged, this, &ChatsStore::changed);
    m_alerts = new ArrivalAlerts(this, settings);
    if (m_ws)
        connect(m_ws, &WebSocketService::opened, this, &ChatsStore::socketOpened);
}

ChatsStore::~ChatsStore() = default;

void ChatsStore::setBadge(AppBadge *badge)
{
    m_badge = badge;
    // Both values are emptied so that nothing remembered under the previous badge is applied to
    // the new one.
    m_badgeSupported.reset();
    m_badgeCount.reset();
}

ApiService &ChatsStore::server() const
{
    if (!m_api)
        throw ApiException::unreachable();
    return *m_api;
}

std::optional<QString> ChatsStore::viewingChatId() const
{
    if (m_openThreads.isEmpty())
        return std::nullopt;
    return m_openThreads.last();
}

std::optional<Chat> ChatsStore::chatById(const QString &chatId) const
{
    const Chat *chat = m_list->find(chatId);
    // Returns a copy because the list's pointer is valid only until its next change.
    return chat ? std::optional(*chat) : std::nullopt;
}

MessageWindow *ChatsStore::window(const ThreadKey &key)
{
    // operator[] adds a null entry for an unknown key, and the reference lets the assignment below
    // fill that same entry.
    MessageWindow *&window = m_windows[key];
    if (!window)
        window = new MessageWindow(key, this);
    return window;
}

MessageWindow *ChatsStore::loadedWindow(const ThreadKey &key) const
{
    // value() adds no entry, so asking about a thread never creates its window.
    MessageWindow *window = m_windows.value(key);
    return window && window->isLoaded() ? window : nullptr;
}

QList<Message> ChatsStore::messagesOf(const ThreadKey &key) const
{
    const MessageWindow *window = loadedWindow(key);
    return window ? window->stored() : QList<Message>();
}

bool ChatsStore::hasWindow(const ThreadKey &key) const
{
    return loadedWindow(key) != nullptr;
}

void ChatsStore::loadWindow(const ThreadKey &key, QList<Message> ascending)
{
    MessageWindow *target = window(key);
    // Must come before load(), while the window can still report itself unloaded. The contains
    // test keeps a key that is loaded again at its first position, without a duplicate.
    if (!target->isLoaded() && !m_windowOrder.contains(key))
        m_windowOrder.append(key);
    target->load(std::move(ascending));
}

QList<MessageWindow *> ChatsStore::windowsOf(const QString &chatId) const
{
    QList<MessageWindow *> windows;
    for (const ThreadKey &key : m_windowOrder) {
        if (!key.belongsTo(chatId))
            continue;
        if (MessageWindow *window = loadedWindow(key))
            windows.append(window);
    }
    return windows;
}

std::optional<Message> ChatsStore::messageById(const QString &chatId, const QString &messageId) const
{
    for (const MessageWindow *window : windowsOf(chatId)) {
        const int row = window->positionOf(messageId);
        // A pending row is passed over and the search goes on in the chat's next window.
        if (row >= 0 && !window->isPending(row))
            return window->at(row);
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
    // An anonymous message counts through an explicit mention, tested above, but not through being
    // a reply.
    if (!message->replyToMessageId || message->anonymous)
        return false;
    const std::optional<Message> replied = messageById(message->chatId, *message->replyToMessageId);
    return replied && (*replied)->senderId == *mine;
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
