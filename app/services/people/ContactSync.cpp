/*
 * Reads the address book through a replaceable reader, reduces it to distinct E.164 numbers, asks
 * PeopleService batch by batch which of them belong to an account, and keeps the matches in an
 * encrypted record. A run goes strictly in that order. A failure while reading or matching ends
 * the run with a text in the result rather than an exception, and matches are reported only when
 * no batch failed. The reader and the sealed store are function-local statics shared by the whole
 * process, so a replaced reader stays in force for later runs.
 */
#include "services/people/ContactSync.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/config/AppConfig.h"
#include "core/config/Preferences.h"
#include "core/storage/EncryptedStore.h"
#include "core/text/Country.h"
#include "core/text/PhoneNumbers.h"
#include "services/people/PeopleService.h"
#include "services/session/ServerFailure.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QSet>

#include <stdexcept>

namespace ContactSyncState {

// Handed out by reference so that setReader assigns to the very object readAddressBook calls. It
// starts empty, which stands for "no reader set".
ContactSync::Reader &reader()
{
    static ContactSync::Reader current;
    return current;
}

// The matched numbers are other people's: sealed, never in the preferences.
const EncryptedStore &matchesStore()
{
    static const EncryptedStore sealed(QStringLiteral("contacts"));
    return sealed;
}

// One name serves both the sealed record and the older clear preference; changing it would lose
// sight of both.
const QString &matchesKey()
{
    static const QString key = QStringLiteral("contacts.synced_matches");
    return key;
}

QCoro::Task<> keepMatches(QStringList matched)
{
    // The sealed write comes first: if it throws, the clear copy below is left untouched. An empty
    // list is written as well, so it replaces the matches of an earlier sync.
    co_await matchesStore().writeJson(matchesKey(), QJsonArray::fromStringList(matched));
    // An older build kept the list in the clear; it goes.
    auto settings = Preferences::open();
    // Preferences are flushed only when there was something to remove.
    if (settings->contains(matchesKey())) {
        settings->remove(matchesKey());
        Preferences::flush(*settings, QStringLiteral("contacts"));
    }
}

} // namespace ContactSyncState

void ContactSync::setReader(Reader reader)
{
    ContactSyncState::reader() = std::move(reader);
}

QCoro::Task<std::optional<QList<AddressBookEntry>>> ContactSync::readAddressBook()
{
    // An empty std::function tests false, so setting an empty reader brings back the exception
    // below, which run() turns into its error text.
    if (const Reader &replaced = ContactSyncState::reader())
        co_return co_await replaced();
    throw std::runtime_error("no address book on this system");
}

ContactSync::NumberMap ContactSync::normaliseAddressBook(const QList<AddressBookEntry> &entries,
                                                         const std::optional<QString> &ownNumber)
{
    // The dial code for normalising comes from the own number's country when one is recognised,
    // else from the default country.
    QString dial = defaultCountry().dialCode;
    if (ownNumber)
        if (const std::optional<Country> own = countryOfTyped(*ownNumber))
            dial = own->dialCode;
    NumberMap map;
    // Maps a number to its position in the list, so duplicates are found without a scan while the
    // list keeps the first-seen order.
    QHash<QString, qsizetype> at;
    for (const AddressBookEntry &entry : entries) {
        const std::optional<QString> e164 = toE164WithDial(dial, entry.number);
        if (!e164 || (ownNumber && *e164 == *ownNumber))
            continue;
        // For one number listed with the names "", "Ann" and "Bob", the first entry appends it
        // nameless, the second fills in "Ann", and the third changes nothing.
        const auto found = at.constFind(*e164);
        if (found == at.constEnd()) {
            at.insert(*e164, map.size());
            map.append({*e164, entry.name});
        } else if (map[*found].second.isEmpty()) {
            map[*found].second = entry.name;
        }
    }
    return map;
}

QCoro::Task<ContactSync::Result> ContactSync::run(PeopleService &people, std::optional<QString> ownNumber)
{
    Result result;
    std::optional<QList<AddressBookEntry>> entries;
    try {
        entries = co_await readAddressBook();
    } catch (...) {
        logLine(QStringLiteral("contacts"), QStringLiteral("address book unreadable"),
                currentExceptionText());
        result.error = QStringLiteral("Couldn't read your contacts.");
        co_return result;
    }
    // None means refused access. An empty address book is a different case: it goes on, sends no
    // batch and stores an empty match list.
    if (!entries) {
        result.permissionRefused = true;
        co_return result;
    }
    const NumberMap numbers = normaliseAddressBook(*entries, ownNumber);
    // matchContacts removes duplicates within one answer; this set does so across batches.
    QSet<QString> seen;
    // With 1200 numbers the batches start at 0, 500 and 1000, and the upper bound cuts the last
    // one to 200.
    for (qsizetype start = 0; start < numbers.size(); start += kBatch) {
        QStringList batch;
        QMap<QString, QString> names;
        for (qsizetype i = start; i < std::min<qsizetype>(start + kBatch, numbers.size()); ++i) {
            batch.append(numbers[i].first);
            if (!numbers[i].second.isEmpty())
                names.insert(numbers[i].first, numbers[i].second);
        }
        try {
            for (const QString &number : co_await people.matchContacts(batch, names))
                if (!seen.contains(number)) {
                    seen.insert(number);
                    result.matched.append(number);
                }
        } catch (...) {
            // Batches answered before the failure stay on the server, but the
            // sync did not run to its end: nothing is counted or kept.
            result.error = ServerFailure::messageOf(std::current_exception())
                               .value_or(QStringLiteral("Couldn't read your contacts."));
            result.matched.clear();
            co_return result;
        }
    }
    // A failed write is only logged: the server has already answered, so the result still counts
    // as a success and just the local copy is not updated.
    try {
        co_await ContactSyncState::keepMatches(result.matched);
    } catch (...) {
        logLine(QStringLiteral("contacts"), QStringLiteral("matches not kept"), currentExceptionText());
    }
    co_return result;
}

// One match gives "Added 1 contact.", three give "Added 3 contacts."; an error text follows after
// a space, or stands alone when nothing matched.
QString ContactSync::summary(const Result &result)
{
    const qsizetype m = result.matched.size();
    QString added;
    if (m > 0)
        added = QStringLiteral("Added %1 contact%2.").arg(m).arg(m == 1 ? QString() : QStringLiteral("s"));
    if (result.error)
        return added.isEmpty() ? *result.error : added + QLatin1Char(' ') + *result.error;
    return m > 0 ? added : QStringLiteral("None of your contacts are on Kestrano yet.");
}

// A missing record or one that is no array gives an empty list, and elements that are not text are
// skipped. Nothing is caught here, so an exception from the read reaches the caller.
QCoro::Task<QStringList> ContactSync::storedMatches()
{
    const std::optional<QJsonValue> value =
        co_await ContactSyncState::matchesStore().readJson(ContactSyncState::matchesKey());
    QStringList numbers;
    if (value && value->isArray())
        for (const QJsonValue &number : value->toArray())
            if (number.isString())
                numbers.append(number.toString());
    co_return numbers;
}

QString ContactSync::inviteText()
{
    return QStringLiteral("Talk to me on Kestrano: ") + AppConfig::webBaseUrl();
}
