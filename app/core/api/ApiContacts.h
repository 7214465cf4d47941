#pragma once

#include "records/Contact.h"
#include "records/PublicUser.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

class ApiService;

// The address-book contacts of the account.
class ApiContacts {
public:
    ApiContacts() = delete;

    // One number of the address book that belongs to a user.
    struct Match {
        QString phoneNumber;
        PublicUser user;
    };

    static QCoro::Task<QList<Contact>> listContacts(ApiService &api);
    // phoneNumbers: normalised (E.164) numbers; names: number to address-book
    // name, sent only when not empty.
    static QCoro::Task<QList<Match>> syncContacts(ApiService &api, QStringList phoneNumbers,
                                                  QMap<QString, QString> names = {});
    static QCoro::Task<QList<PublicUser>> contactSuggestions(ApiService &api);
    static QCoro::Task<Contact> saveContact(ApiService &api, QString userId, QString displayName);
    static QCoro::Task<> removeContact(ApiService &api, QString userId);
    // How many synced contacts were removed.
    static QCoro::Task<qint64> deleteSyncedContacts(ApiService &api);
};
