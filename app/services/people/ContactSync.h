#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

class PeopleService;

// One phone number of an address-book contact, with the contact's name.
struct AddressBookEntry {
    QString name;
    QString number;
};

// Finds which people of the address book are on the service: their numbers
// in E.164 form go to the server in batches of 500, one after another; the
// matched numbers are kept sealed on this device, never in the clear.
class ContactSync {
public:
    static constexpr int kBatch = 500;

    ContactSync() = delete;

    // The address book, or none when access was refused. The default reader
    // fails: this desktop has no address book.
    using Reader = std::function<QCoro::Task<std::optional<QList<AddressBookEntry>>>()>;
    static void setReader(Reader reader);
    static QCoro::Task<std::optional<QList<AddressBookEntry>>> readAddressBook();

    // E.164 number to name, in the order numbers were first seen; the own
    // number and numbers that do not normalise are left out; a number keeps
    // its first non-empty name.
    using NumberMap = QList<QPair<QString, QString>>;
    static NumberMap normaliseAddressBook(const QList<AddressBookEntry> &entries,
                                          const std::optional<QString> &ownNumber);

    // What a sync came to: the matched numbers (also those of batches
    // answered before a failure) and the failure's text, if any.
    struct Result {
        QStringList matched;
        std::optional<QString> error;
        bool permissionRefused = false;
    };
    // Reads, normalises, sends the batches and keeps the matches.
    static QCoro::Task<Result> run(PeopleService &people, std::optional<QString> ownNumber);
    // The snack bar text of a result.
    static QString summary(const Result &result);

    // The matched numbers kept from the last syncs (sealed).
    static QCoro::Task<QStringList> storedMatches();

    // "Talk to me on Kestrano: " and the public web base.
    static QString inviteText();
};
