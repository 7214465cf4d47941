// The server reads and changes behind the people screens (new chat, contacts,
// profiles, starred and shared content, the call log). Screens reach the
// server only through these; a change is applied here only with the server's
// answer.
#include "services/chats/ChatsStore.h"

#include "core/api/ApiCalls.h"
#include "core/api/ApiChats.h"
#include "core/api/ApiContacts.h"
#include "core/api/ApiMessages.h"
#include "core/api/ApiSearch.h"
#include "core/api/ApiUsers.h"
#include "core/net/ApiService.h"
#include "e2e/SecretChats.h"

#include <algorithm>
#include <stdexcept>

// With no secret chat engine the counts are 0 and no chat is secret, so screens need not check for
// the engine first.
qint64 ChatsStore::secretRequestCount() const
{
    return m_secretChats ? m_secretChats->requests().size() : 0;
}

qint64 ChatsStore::secretIncomingCount() const
{
    if (!m_secretChats)
        return 0;
    // The list is kept in a local so that begin and end belong to the same container.
    const QList<SecretChat> chats = m_secretChats->chats();
    return std::count_if(chats.begin(), chats.end(),
                         [](const SecretChat &chat) { return chat.isIncomingRequest(); });
}

bool ChatsStore::hasSecretChat(const QString &chatId) const
{
    return m_secretChats && m_secretChats->chat(chatId).has_value();
}

QCoro::Task<QList<Contact>> ChatsStore::listContacts()
{
    co_return co_await ApiContacts::listContacts(server());
}

// Here and in the other coroutines of the store the arguments are taken by value: they live in the
// coroutine's frame, while a reference could dangle once the call is suspended.
QCoro::Task<Contact> ChatsStore::saveContact(QString userId, QString name)
{
    co_return co_await ApiContacts::saveContact(server(), userId, name);
}

QCoro::Task<> ChatsStore::removeContact(QString userId)
{
    co_await ApiContacts::removeContact(server(), userId);
}

// Looks the number up first and saves a contact only if an account matches. The result is empty
// when nobody has the number, which lets the caller tell that apart from a failed request, which
// throws.
QCoro::Task<std::optional<Contact>> ChatsStore::addContactByPhone(QString e164, QString name)
{
    // One number and no names: only whether someone has it travels.
    const QList<ApiContacts::Match> found = co_await ApiContacts::syncContacts(server(), {e164});
    if (found.isEmpty())
        co_return std::nullopt;
    co_return co_await ApiContacts::saveContact(server(), found.first().user.id, name);
}

QCoro::Task<QList<PublicUser>> ChatsStore::searchPeople(QString query, int limit)
{
    const SearchResults results =
        co_await ApiSearch::search(server(), query, limit, QStringLiteral("people"));
    co_return results.users;
}

// Returns the existing direct chat if it is among the loaded chats, without asking the server;
// otherwise it has one created.
QCoro::Task<Chat> ChatsStore::directChatWith(QString userId)
{
    for (const Chat &chat : chats())
        if (chat.kind() == ChatKind::Direct && chat->peer && chat->peer->id == userId)
            co_return chat;
    co_return co_await createDirectChat(userId);
}

QCoro::Task<Chat> ChatsStore::createDirectChat(QString userId)
{
    // Both are taken before the wait, because the store may be destroyed or the account changed
    // before the answer arrives.
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    const Chat chat = co_await ApiChats::createDirectChat(server(), userId);
    // A late answer is kept out of the list, but the caller still receives the chat.
    if (self && current(generation))
        upsertChat(chat);
    co_return chat;
}

QCoro::Task<QList<PublicUser>> ChatsStore::contactSuggestions()
{
    co_return co_await ApiContacts::contactSuggestions(server());
}

// Returns the numbers that have an account, in the order of the answer. A number matched by two
// entries is listed once.
QCoro::Task<QStringList> ChatsStore::matchContacts(QStringList numbers, QMap<QString, QString> names)
{
    const QList<ApiContacts::Match> answer = co_await ApiContacts::syncContacts(server(), numbers, names);
    QStringList matched;
    for (const ApiContacts::Match &match : answer)
        if (!matched.contains(match.phoneNumber))
            matched.append(match.phoneNumber);
    co_return matched;
}

QCoro::Task<PublicUser> ChatsStore::fetchUser(QString userId)
{
    co_return co_await ApiUsers::getUser(server(), userId);
}

QCoro::Task<QList<Message>> ChatsStore::starredMessages(QString chatId)
{
    co_return co_await ApiMessages::listStarred(server(), chatId);
}

QCoro::Task<Page<Message>> ChatsStore::sharedMedia(QString chatId, QString category,
                                                   std::optional<QString> cursor)
{
    co_return co_await ApiMessages::sharedMedia(server(), chatId, category, cursor);
}

QCoro::Task<Page<CallLogEntry>> ChatsStore::callLog()
{
    co_return co_await ApiCalls::listCalls(server());
}

// Reads a single page and returns its rows. They go to the caller only and are not put into the
// chat list here.
QCoro::Task<QList<Chat>> ChatsStore::messageRequests()
{
    const Page<Chat> page = co_await ApiChats::listChats(server(), std::nullopt, false, true);
    co_return page.data;
}

// Gives the id of the secret chat with this user, opening one if needed. When secret chats are off
// it throws, and the caller meets the exception when it awaits the task.
QCoro::Task<QString> ChatsStore::openSecretChat(QString userId)
{
    QPointer<SecretChats> engine = secretChats();
    if (!engine)
        throw std::runtime_error("secret chats are off");
    const SecretChat chat = co_await engine->openOrCreate(userId);
    co_return chat.id();
}
