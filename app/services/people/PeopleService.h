#pragma once

#include "records/Chat.h"
#include "records/Contact.h"
#include "records/PublicUser.h"
#include "services/chats/DomainService.h"

#include <QCoro/QCoroTask>
#include <QtCore/QMap>
#include <QtCore/QStringList>

#include <optional>

// The server reads and changes behind the people screens: contacts, people
// search, profiles, blocks and reports about a person, and the direct chat
// with someone. A refusal raises ApiException and changes nothing; a direct
// chat the server answers with enters the store's list.
class PeopleService : public DomainService {
    Q_OBJECT
public:
    using DomainService::DomainService;

    QCoro::Task<QList<Contact>> listContacts();
    QCoro::Task<Contact> saveContact(QString userId, QString name);
    QCoro::Task<> removeContact(QString userId);
    // The account that has the number saved under the name; none when no
    // account has it.
    QCoro::Task<std::optional<Contact>> addContactByPhone(QString e164, QString name);
    QCoro::Task<QList<PublicUser>> contactSuggestions();
    // The numbers that belong to an account, each once, in the server's order
    // (names: the address book's name of a number, where it has one).
    QCoro::Task<QStringList> matchContacts(QStringList numbers, QMap<QString, QString> names);
    QCoro::Task<QList<PublicUser>> searchPeople(QString query, int limit = 20);
    QCoro::Task<PublicUser> fetchUser(QString userId);

    // The direct chat with the user: the listed one, else created and listed.
    QCoro::Task<Chat> directChatWith(QString userId);
    // The direct chat with the user as the server answers it, put into the list.
    QCoro::Task<Chat> createDirectChat(QString userId);

    QCoro::Task<> reportUser(QString userId, QString reason, std::optional<QString> details);
    QCoro::Task<> setUserBlocked(QString userId, bool blocked);
    QCoro::Task<bool> isUserBlocked(QString userId);
};
