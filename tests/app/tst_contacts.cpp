// Contact sync against the fake server: normalising the address book,
// batches of 500, matches kept sealed (also those answered before a failure),
// the failures and their texts; and the contacts screens.
#include "FakeSearch.h"
#include "HomeHarness.h"
#include "ScreenShot.h"
#include "core/config/Preferences.h"
#include "core/storage/EncryptedStore.h"
#include "services/ContactSync.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace {

struct ContactsHarness : HomeHarness {
    std::unique_ptr<FakeSearch> search;
    QTemporaryDir data;
    ContactsHarness()
    {
        search = std::make_unique<FakeSearch>(server);
        EncryptedStore::setDirectoryFor([dir = data.path()] { return dir; });
        conv->addUser({"u1", "Ann Lee", "+447700900123", "ann"}, "a1");
    }
    ~ContactsHarness()
    {
        EncryptedStore::setDirectoryFor({});
        ContactSync::setReader({});
    }
    void book(QList<AddressBookEntry> entries)
    {
        ContactSync::setReader(
            [entries]() -> QCoro::Task<std::optional<QList<AddressBookEntry>>> { co_return entries; });
    }
};

using NumberMap = ContactSync::NumberMap;

} // namespace

Q_DECLARE_METATYPE(QList<AddressBookEntry>)

class TestContacts : public QObject {
    Q_OBJECT
private slots:
    void normalise_data();
    void normalise();
    void batchesOfFiveHundred();
    void failureKeepsEarlierMatchesSealed();
    void unreadableAndRefusedBooks();
};

void TestContacts::normalise_data()
{
    QTest::addColumn<QList<AddressBookEntry>>("entries");
    QTest::addColumn<QString>("own");
    QTest::addColumn<NumberMap>("expected");
    QTest::newRow("first non-empty name wins") << QList<AddressBookEntry>{{"", "+44 7700 900001"},
                                                                          {"Ann", "+447700900001"},
                                                                          {"Bob", "+447700900001"}}
                                               << "+447700900123" << NumberMap{{"+447700900001", "Ann"}};
    QTest::newRow("own number in national form is left out")
        << QList<AddressBookEntry>{{"Me", "07700 900123"}, {"Cy", "07700 900555"}} << "+447700900123"
        << NumberMap{{"+447700900555", "Cy"}};
    QTest::newRow("00 prefix keeps its own country code")
        << QList<AddressBookEntry>{{"Di", "0044 7700 900777"}} << "+919812345678"
        << NumberMap{{"+447700900777", "Di"}};
    QTest::newRow("too short is not sent")
        << QList<AddressBookEntry>{{"Ed", "12345"}} << "+447700900123" << NumberMap{};
}

void TestContacts::normalise()
{
    QFETCH(QList<AddressBookEntry>, entries);
    QFETCH(QString, own);
    QFETCH(NumberMap, expected);
    QCOMPARE(ContactSync::normaliseAddressBook(entries, own), expected);
}

void TestContacts::batchesOfFiveHundred()
{
    ContactsHarness h;
    QList<AddressBookEntry> entries;
    for (int i = 0; i < 1234; ++i)
        entries.append({i % 2 ? QStringLiteral("Friend %1").arg(i) : QString(),
                        QStringLiteral("+4477009%1").arg(10000 + i)});
    h.book(entries);
    h.search->accounts.insert("+447700910001", FakeSearch::user("u5", "Friend 1"));
    h.search->accounts.insert("+447700911233", FakeSearch::user("u6", "Friend 1233"));
    QVERIFY(h.start(700, 800));
    QVERIFY(runSync(ContactSync::syncPhoneContacts(h.shell)));
    QCOMPARE(h.search->batches.size(), 3);
    QCOMPARE(h.search->batches[0].size(), 500);
    QCOMPARE(h.search->batches[1].size(), 500);
    QCOMPARE(h.search->batches[2].size(), 234);
    // Names travel only for numbers that have one.
    const QJsonObject first = h.server.requests("POST", "/api/v1/contacts/sync").first().jsonObject();
    QCOMPARE(first.value("names").toObject().size(), 250);
    QCOMPARE(h.snackText(), QStringLiteral("Added 2 contacts."));
    QCOMPARE(runSync(ContactSync::storedMatches()), (QStringList{"+447700910001", "+447700911233"}));
}

void TestContacts::failureKeepsEarlierMatchesSealed()
{
    ContactsHarness h;
    QList<AddressBookEntry> entries;
    for (int i = 0; i < 700; ++i)
        entries.append({QStringLiteral("Pal %1").arg(i), QStringLiteral("+4477009%1").arg(20000 + i)});
    h.book(entries);
    h.search->accounts.insert("+447700920003", FakeSearch::user("u5", "Pal 3"));
    h.search->accounts.insert("+447700920004", FakeSearch::user("u6", "Pal 4"));
    h.search->failBatch = 2;
    QVERIFY(h.start(700, 800));
    // Batch one matched two; batch two was refused: both matches count.
    QVERIFY(runSync(ContactSync::syncPhoneContacts(h.shell)));
    const QString told = h.snackText();
    QVERIFY2(told.startsWith("Added 2 contacts. ") && told.size() > 20, qPrintable(told));
    QCOMPARE(runSync(ContactSync::storedMatches()), (QStringList{"+447700920003", "+447700920004"}));
    // Nobody's number is kept in the clear.
    auto settings = Preferences::open();
    QVERIFY(!settings->contains("contacts.synced_matches"));
    QFile ini(settings->fileName());
    if (ini.open(QIODevice::ReadOnly))
        QVERIFY(!ini.readAll().contains("7700920003"));
    const QString sealed = EncryptedStore(QStringLiteral("contacts")).recordPath("contacts.synced_matches");
    QFile record(sealed);
    QVERIFY(record.open(QIODevice::ReadOnly));
    QVERIFY(!record.readAll().contains("7700920003"));
    // A later refusal before any match leaves the kept list as it was.
    h.search->batches.clear();
    h.search->failBatch = 1;
    QVERIFY(!runSync(ContactSync::syncPhoneContacts(h.shell)));
    QCOMPARE(h.snackText(), told.mid(18));
    QCOMPARE(runSync(ContactSync::storedMatches()).size(), 2);
}

void TestContacts::unreadableAndRefusedBooks()
{
    ContactsHarness h;
    QVERIFY(h.start(700, 800));
    // This desktop has no address book: the default reader fails.
    QVERIFY(!runSync(ContactSync::syncPhoneContacts(h.shell)));
    QCOMPARE(h.snackText(), QStringLiteral("Couldn't read your contacts."));
    ContactSync::setReader(
        []() -> QCoro::Task<std::optional<QList<AddressBookEntry>>> { co_return std::nullopt; });
    QVERIFY(!runSync(ContactSync::syncPhoneContacts(h.shell)));
    QCOMPARE(h.snackText(), QStringLiteral("Kestrano needs contacts permission to find people you know."));
    // An empty book sends nothing.
    h.book({{"Nobody", "123"}});
    QVERIFY(!runSync(ContactSync::syncPhoneContacts(h.shell)));
    QCOMPARE(h.snackText(), QStringLiteral("None of your contacts are on Kestrano yet."));
    QVERIFY(h.search->batches.isEmpty());
    QVERIFY(runSync(ContactSync::storedMatches()).isEmpty());
    QCOMPARE(ContactSync::inviteText().left(24), QStringLiteral("Talk to me on Kestrano: "));
}

QTEST_MAIN(TestContacts)
#include "tst_contacts.moc"
