/*
 * Turns each people operation into API calls on the account's server, awaited through forAccount,
 * and hands back the records they answer with. Exceptions are not caught here, so a failed call
 * ends the operation before any later step. Only the direct-chat methods touch the chat store, and
 * they check it for null first, so they also work without one.
 */
#include "services/people/PeopleService.h"

#include "core/api/ApiChats.h"
#include "core/api/ApiContacts.h"
#include "core/api/ApiSearch.h"
#include "core/api/ApiUsers.h"
#include "core/net/ApiService.h"
#include "services/chats/ChatsStore.h"

#include <algorithm>

QCoro::Task<QList<Contact>> PeopleService::listContacts()
{
    co_return co_await forAccount(ApiContacts::listContacts(server()));
}

QCoro::Task<Contact> PeopleService::saveContact(QString userId, QString name)
{
    co_return co_await forAccount(ApiContacts::saveContact(server(), userId, name));
}

QCoro::Task<> PeopleService::removeContact(QString userId)
{
    co_await forAccount(ApiContacts::removeContact(server(), userId));
}

QCoro::Task<std::optional<Contact>> PeopleService::addContactByPhone(QString e164, QString name)
{
    // One number and no names: only whether someone has it travels.
    const QList<ApiContacts::Match> found = co_await forAccount(ApiContacts::syncContacts(server(), {e164}));
    // No match ends here, before anything is saved. Otherwise the first match supplies the user
    // id, since a contact is saved by user id and not by number.
    if (found.isEmpty())
        co_return std::nullopt;
    co_return co_await forAccount(ApiContacts::saveContact(server(), found.first().user.id, name));
}

QCoro::Task<QList<PublicUser>> PeopleService::contactSuggestions()
{
    co_return co_await forAccount(ApiContacts::contactSuggestions(server()));
}

// Several matches may carry the same phone number; only the first is taken, which keeps the order
// of the answer. ContactSync::run calls this once per batch.
QCoro::Task<QStringList> PeopleService::matchContacts(QStringList numbers, QMap<QString, QString> names)
{
    const QList<ApiContacts::Match> answer =
        co_await forAccount(ApiContacts::syncContacts(server(), numbers, names));
    QStringList matched;
    for (const ApiContacts::Match &match : answer)
        if (!matched.contains(match.phoneNumber))
            matched.append(match.phoneNumber);
    co_return matched;
}

QCoro::Task<QList<PublicUser>> PeopleService::searchPeople(QString query, int limit)
{
    // The "people" scope narrows the search, and only the users of the answer are passed on.
    const SearchResults results =
        co_await forAccount(ApiSearch::search(server(), query, limit, QStringLiteral("people")));
    co_return results.users;
}

QCoro::Task<PublicUser> PeopleService::fetchUser(QString userId)
{
    co_return co_await forAccount(ApiUsers::getUser(server(), userId));
}

QCoro::Task<Chat> PeopleService::directChatWith(QString userId)
{
    // A listed chat saves the request. The peer is tested before its id is read because a chat may
    // carry none; without a store or a matching chat the server is asked.
    if (store()) {
        for (const Chat &chat : store()->chats())
            if (chat.kind() == ChatKind::Direct && chat->peer && chat->peer->id == userId)
                co_return chat;
    }
    co_return co_await createDirectChat(userId);
}

QCoro::Task<Chat> PeopleService::createDirectChat(QString userId)
{
    const Chat chat = co_await forAccount(ApiChats::createDirectChat(server(), userId));
    // Reached only after the server has answered, so a failed request leaves the list as it was.
    // Without a store the chat is still returned.
    if (store())
        store()->upsertChat(chat);
    co_return chat;
}

QCoro::Task<> PeopleService::reportUser(QString userId, QString reason, std::optional<QString> details)
{
    co_await forAccount(ApiUsers::reportUser(server(), userId, reason, details));
}

QCoro::Task<> PeopleService::setUserBlocked(QString userId, bool blocked)
{
    if (blocked)
        co_await forAccount(ApiUsers::blockUser(server(), userId));
    else
        co_await forAccount(ApiUsers::unblockUser(server(), userId));
}

// Fetches the whole blocked list on each call and looks for the id in it; nothing is cached, so
// avoid calling it in a loop.
QCoro::Task<bool> PeopleService::isUserBlocked(QString userId)
{
    const QList<PublicUser> blocked = co_await forAccount(ApiUsers::listBlocked(server()));
    co_return std::any_of(blocked.cbegin(), blocked.cend(),
                          [&](const PublicUser &user) { return user.id == userId; });
}
