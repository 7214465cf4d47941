// Contact sync against the fake server: normalising the address book,
// batches of 500, matches kept sealed (none from a sync that failed part way),
// the failures and their texts; and the contacts screens.
#include "FakeSearch.h"
#include "HomeHarness.h"
#include "ScreenShot.h"
#include "core/config/Preferences.h"
#include "core/storage/EncryptedStore.h"
#include "features/contacts/ContactsScreen.h"
#include "features/contacts/EditContactScreen.h"
#include "features/contacts/PhoneContactsSync.h"
#include "features/home/ChatListView.h"
#include "models/ContactsModel.h"
#include "records/JsonValue.h"
#include "services/people/ContactSync.h"
#include "widgets/access/RowPart.h"
#include "widgets/settings/SectionTextField.h"

#include <QtGui/QHelpEvent>
#include <QtTest/QAbstractItemModelTester>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace {

// Gives a test a fake search service on the HomeHarness server, a temporary folder for sealed
// records and one known user, Ann Lee. The store folder and the address book reader are static
// settings shared by the whole process, so the destructor has to undo both, or one test's setup
// would carry into the next.
struct ContactsHarness : HomeHarness {
    std::unique_ptr<FakeSearch> search;
    QTemporaryDir data;
    ContactsHarness()
    {
        search = std::make_unique<FakeSearch>(server);
        // The lambda holds a copy of the path text, not the QTemporaryDir, which can't be copied.
        EncryptedStore::setDirectoryFor([dir = data.path()] { return dir; });
        conv->addUser({"u1", "Ann Lee", "+447700900123", "ann"}, "a1");
    }
    ~ContactsHarness()
    {
        // The destructor body runs before members are destroyed, so the store stops pointing at
        // the folder before the folder is deleted.
        EncryptedStore::setDirectoryFor({});
        ContactSync::setReader({});
    }
    // The list is copied into the reader, so it can be called for several syncs and hands over the
    // same entries each time. Call it before the sync that should see the entries; a later call
    // replaces the earlier book.
    void book(QList<AddressBookEntry> entries)
    {
        ContactSync::setReader(
            [entries]() -> QCoro::Task<std::optional<QList<AddressBookEntry>>> { co_return entries; });
    }
};

using NumberMap = ContactSync::NumberMap;

// Builds the contact through JSON, so the tests also exercise the parser. Without a time,
// last_seen_at is left out altogether, which is how sortAndFilter gets people with no known last
// visit.
Contact contactOf(const QString &id, const QString &name, const QString &username = {},
                  const std::optional<QDateTime> &seen = std::nullopt, const QString &own = {})
{
    QJsonObject user = FakeSearch::user(id, name, username);
    if (seen)
        user.insert("last_seen_at", seen->toUTC().toString(Qt::ISODateWithMs));
    return Contact::fromJson(JsonValue::fromQt(FakeSearch::contact(user, own)));
}

// Compares by the name the model would show, so an account with no name appears under its fallback
// text and not as an empty string.
QStringList names(const QList<Contact> &contacts)
{
    QStringList out;
    for (const Contact &c : contacts)
        out.append(ContactsModel::shownName(c));
    return out;
}

} // namespace

// Lets the list travel through the test table, which stores its cells as QVariant. The macro has
// to stand outside any namespace and before the first use of the type.
Q_DECLARE_METATYPE(QList<AddressBookEntry>)

class TestContacts : public QObject {
    Q_OBJECT
private slots:
    void normalise_data();
    void normalise();
    void batchesOfFiveHundred();
    void failureKeepsEarlierMatchesSealed();
    void unreadableAndRefusedBooks();
    void sortAndFilter();
    void screenStatesAndEditing();
    void refusalsShowTheServerWords();
    void renderScreens_data();
    void renderScreens();
};

void TestContacts::normalise_data()
{
    QTest::addColumn<QList<AddressBookEntry>>("entries");
    QTest::addColumn<QString>("own");
    QTest::addColumn<NumberMap>("expected");
    // All three spellings reduce to +447700900001 once spaces are gone. The empty name gives way
    // to Ann, and Bob comes too late to replace her.
    QTest::newRow("first non-empty name wins") << QList<AddressBookEntry>{{"", "+44 7700 900001"},
                                                                          {"Ann", "+447700900001"},
                                                                          {"Bob", "+447700900001"}}
                                               << "+447700900123" << NumberMap{{"+447700900001", "Ann"}};
    // The leading 0 is read with the country code of the user's own number: 07700 900123 becomes
    // +447700900123, which is that own number and is dropped, while 07700 900555 becomes
    // +447700900555 and stays.
    QTest::newRow("own number in national form is left out")
        << QList<AddressBookEntry>{{"Me", "07700 900123"}, {"Cy", "07700 900555"}} << "+447700900123"
        << NumberMap{{"+447700900555", "Cy"}};
    // The own number is Indian on purpose: if 00 were taken for a national prefix, the result
    // would begin with +91 instead of +44.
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
    // Adding 10000 keeps the suffix at five digits, so the numbers run from +447700910000 to
    // +447700911233 with no duplicates to shrink the count. Odd entries have a name, even ones
    // have none.
    for (int i = 0; i < 1234; ++i)
        entries.append({i % 2 ? QStringLiteral("Friend %1").arg(i) : QString(),
                        QStringLiteral("+4477009%1").arg(10000 + i)});
    h.book(entries);
    // The two accounts belong to entries 1 and 1233, near opposite ends of the book, so the total
    // of two and the stored list are right only if results are gathered across batches.
    h.search->accounts.insert("+447700910001", FakeSearch::user("u5", "Friend 1"));
    h.search->accounts.insert("+447700911233", FakeSearch::user("u6", "Friend 1233"));
    QVERIFY(h.start(700, 800));
    QVERIFY(runSync(PhoneContactsSync::syncPhoneContacts(h.shell)));
    QCOMPARE(h.search->batches.size(), 3);
    QCOMPARE(h.search->batches[0].size(), 500);
    QCOMPARE(h.search->batches[1].size(), 500);
    // 1234 entries less two full batches of 500 leave 234; the last batch is sent short, not
    // padded or dropped.
    QCOMPARE(h.search->batches[2].size(), 234);
    // Names travel only for numbers that have one.
    const QJsonObject first = h.server.requests("POST", "/api/v1/contacts/sync").first().jsonObject();
    // The first 500 numbers alternate between unnamed and named, which leaves 250 names.
    QCOMPARE(first.value("names").toObject().size(), 250);
    QCOMPARE(h.snackText(), QStringLiteral("Added 2 contacts."));
    QCOMPARE(runSync(ContactSync::storedMatches()), (QStringList{"+447700910001", "+447700911233"}));
}

void TestContacts::failureKeepsEarlierMatchesSealed()
{
    ContactsHarness h;
    QList<AddressBookEntry> entries;
    // 700 entries make two batches, 500 and 200, so there is a second one to refuse later. Pals 3,
    // 4 and 5 all fall in the first.
    for (int i = 0; i < 700; ++i)
        entries.append({QStringLiteral("Pal %1").arg(i), QStringLiteral("+4477009%1").arg(20000 + i)});
    h.book(entries);
    h.search->accounts.insert("+447700920003", FakeSearch::user("u5", "Pal 3"));
    h.search->accounts.insert("+447700920004", FakeSearch::user("u6", "Pal 4"));
    QVERIFY(h.start(700, 800));
    // A sync that runs to its end keeps its matches, sealed.
    QVERIFY(runSync(PhoneContactsSync::syncPhoneContacts(h.shell)));
    QCOMPARE(h.snackText(), QStringLiteral("Added 2 contacts."));
    QCOMPARE(runSync(ContactSync::storedMatches()), (QStringList{"+447700920003", "+447700920004"}));
    // Nobody's number is kept in the clear.
    auto settings = Preferences::open();
    QVERIFY(!settings->contains("contacts.synced_matches"));
    QFile ini(settings->fileName());
    // The settings file may not exist if nothing has been written to it, so failing to open it is
    // no error here. The sealed record below must exist, so its opening is checked.
    if (ini.open(QIODevice::ReadOnly))
        QVERIFY(!ini.readAll().contains("7700920003"));
    // The store name and the key must match those the sync writes with, otherwise the path leads
    // to no file and the open below fails.
    const QString sealed = EncryptedStore(QStringLiteral("contacts")).recordPath("contacts.synced_matches");
    QFile record(sealed);
    QVERIFY(record.open(QIODevice::ReadOnly));
    // Searches for the digits without +44, so the number would be found in national or
    // international form.
    QVERIFY(!record.readAll().contains("7700920003"));
    // Batch one matched someone new, batch two was refused: the sync did not
    // end, so only the refusal is told and the kept list stays as it was.
    h.search->accounts.insert("+447700920005", FakeSearch::user("u7", "Pal 5"));
    // Emptied so that the count below covers the second sync alone.
    h.search->batches.clear();
    h.search->failBatch = 2;
    QVERIFY(!runSync(PhoneContactsSync::syncPhoneContacts(h.shell)));
    // The refused batch is counted too: the fake server records it before the sync gives up.
    QCOMPARE(h.search->batches.size(), 2);
    const QString told = h.snackText();
    QVERIFY2(!told.isEmpty() && !told.contains("Added"), qPrintable(told));
    // Pal 5's number is missing although batch one matched it, because the list is replaced only
    // once a sync has finished.
    QCOMPARE(runSync(ContactSync::storedMatches()), (QStringList{"+447700920003", "+447700920004"}));
}

void TestContacts::unreadableAndRefusedBooks()
{
    ContactsHarness h;
    QVERIFY(h.start(700, 800));
    // This desktop has no address book: the default reader fails.
    QVERIFY(!runSync(PhoneContactsSync::syncPhoneContacts(h.shell)));
    QCOMPARE(h.snackText(), QStringLiteral("Couldn't read your contacts."));
    // An empty optional stands for permission refused. It has its own text, distinct from that of
    // a reader that fails.
    ContactSync::setReader(
        []() -> QCoro::Task<std::optional<QList<AddressBookEntry>>> { co_return std::nullopt; });
    QVERIFY(!runSync(PhoneContactsSync::syncPhoneContacts(h.shell)));
    QCOMPARE(h.snackText(), QStringLiteral("Kestrano needs contacts permission to find people you know."));
    // An empty book sends nothing.
    h.book({{"Nobody", "123"}});
    // The result is false here as well, though nothing went wrong: "123" is too short to survive
    // normalising, so no number is left to send.
    QVERIFY(!runSync(PhoneContactsSync::syncPhoneContacts(h.shell)));
    QCOMPARE(h.snackText(), QStringLiteral("None of your contacts are on Kestrano yet."));
    // The batches are never cleared in this test, so this covers all three attempts.
    QVERIFY(h.search->batches.isEmpty());
    QVERIFY(runSync(ContactSync::storedMatches()).isEmpty());
    // Only the first 24 characters, up to and including the space after the colon, are compared;
    // what follows them is left open.
    QCOMPARE(ContactSync::inviteText().left(24), QStringLiteral("Talk to me on Kestrano: "));
}

void TestContacts::sortAndFilter()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QList<Contact> list{contactOf("a", "Zoe", {}, now.addSecs(-300)), contactOf("b", "Yan"),
                              contactOf("c", "Xi", {}, now.addDays(-2)), contactOf("d", "Walt"),
                              contactOf("e", "", {})};
    // By name, the nameless account sorts under its fallback text, so "Unnamed account" comes
    // before Walt.
    QCOMPARE(names(ContactsModel::sortContacts(list, false)),
             (QStringList{"Unnamed account", "Walt", "Xi", "Yan", "Zoe"}));
    // By last seen, people with a known time come first, newest first: Zoe at five minutes, then
    // Xi at two days. The rest follow by name.
    QCOMPARE(names(ContactsModel::sortContacts(list, true)),
             (QStringList{"Zoe", "Xi", "Unnamed account", "Walt", "Yan"}));
    ContactsModel model;
    // Attached before the first setRows so that it watches every later change and reports a broken
    // model signal or index as a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QList<Contact> people{contactOf("a", "Annabel"), contactOf("j", "Jo", "joanna"),
                                contactOf("x", "Xavier")};
    // Annabel matches by name in spite of the capital, Jo through the username joanna. The invite
    // row is absent while a search is on, so two rows remain.
    model.setRows(people, {}, "ann", false);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.rowAt(0).key, QStringLiteral("contact-a"));
    QCOMPARE(model.rowAt(1).key, QStringLiteral("contact-j"));
    QCOMPARE(model.rowAt(1).subtitle, QStringLiteral("@joanna"));
    // A query of spaces counts as no query: the invite row returns above the three contacts,
    // making four.
    model.setRows(people, {}, "   ", false);
    QCOMPARE(model.rowAt(0).key, QStringLiteral("contacts-invite-friends"));
    QCOMPARE(model.rowCount(), 4);
    // With no match, a single row quoting the query takes the place of the list.
    model.setRows(people, {}, "zzz", false);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.rowAt(0).title, QStringLiteral("No contacts match \"zzz\"."));
    const QList<PublicUser> suggested{
        PublicUser::fromJson(JsonValue::fromQt(FakeSearch::user("s1", "Sam", "sam"))),
        PublicUser::fromJson(JsonValue::fromQt(FakeSearch::user("s2", "Sue"))),
        PublicUser::fromJson(JsonValue::fromQt(QJsonObject{{"id", "s3"}, {"username", ""}}))};
    model.setRows({}, suggested, {}, false);
    QCOMPARE(model.rowAt(1).key, QStringLiteral("contacts-none"));
    QCOMPARE(model.rowAt(2).title, QStringLiteral("People you talk to"));
    // One leading row, the contacts-none row, the heading and three suggestions make six, which
    // puts the nameless s3 at row 5.
    QCOMPARE(model.rowCount(), 6);
    // An empty username names nobody.
    QCOMPARE(model.rowAt(5).title, QStringLiteral("Unnamed account"));
    // The subtitle is empty, not a lone "@".
    QCOMPARE(model.rowAt(5).subtitle, QString());
}

namespace {

// Clicks the named control at the end of a row as a person would, after
// checking that it names itself (the edit mark also in its tooltip).
void pressPart(ContactsScreen *screen, const QString &rowKey, const QString &name)
{
    const QModelIndex index = screen->model()->index(screen->model()->rowOfKey(rowKey));
    // An unknown key gives an invalid index and stops the helper here. A failed check returns from
    // this helper only, so the calling test carries on with its next line.
    QVERIFY(index.isValid());
    ChatListView *view = screen->view();
    // Scroll first: visualRect is relative to the viewport, so a rectangle taken earlier would be
    // out of date and the click could miss.
    view->scrollTo(index);
    const QRect row = view->visualRect(index);
    // The control is painted by the delegate and is not a widget, so its place and name have to be
    // asked of the delegate.
    const auto *parts = dynamic_cast<const RowPartSource *>(view->itemDelegate());
    QVERIFY(parts);
    const QList<RowPart> found = parts->rowParts(row, index);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().name, name);
    QCOMPARE(found.first().kind, RowPart::Kind::Button);
    const QPoint at = found.first().rect.center();
    QVERIFY(row.contains(at));
    if (name == QLatin1String("Edit contact")) {
        // Sending the help event directly avoids waiting for the real hover delay.
        QHelpEvent tip(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &tip);
        QCOMPARE(QToolTip::text(), name);
        QToolTip::hideText();
    }
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

void TestContacts::screenStatesAndEditing()
{
    ContactsHarness h;
    QVERIFY(h.start(700, 800));
    // Set before the push, because the screen starts loading by itself once it is shown.
    h.search->contactsFail = true;
    auto *screen = new ContactsScreen();
    h.navigator->push(screen);
    QCOMPARE(screen->body(), ContactsScreen::Body::Loading);
    QTRY_COMPARE(screen->body(), ContactsScreen::Body::Error);
    // Nobody at all: the panel that offers a sync.
    h.search->contactsFail = false;
    // Waits for the reload to finish, so the body can be compared at once without retrying.
    runSync(screen->load());
    QCOMPARE(screen->body(), ContactsScreen::Body::Invite);
    // A suggestion added through the form shows among the contacts after the reload.
    h.search->suggestions = QJsonArray{FakeSearch::user("u5", "Sam Stone", "sam")};
    runSync(screen->load());
    // Suggestions alone are enough for the list; the invite panel needs both contacts and
    // suggestions to be empty.
    QCOMPARE(screen->body(), ContactsScreen::Body::List);
    pressPart(screen, "suggestion-u5", "Add");
    EditContactScreen *form = nullptr;
    // The cast gives null while the list is still on top, so the check repeats until the form has
    // opened, and it leaves the pointer set for the lines below.
    QTRY_VERIFY((form = qobject_cast<EditContactScreen *>(h.navigator->top())) != nullptr);
    QVERIFY(!form->editing());
    QCOMPARE(form->name(), QStringLiteral("Sam Stone"));
    QVERIFY(form->canSave());
    runSync(form->save());
    QCOMPARE(h.server.requests("PUT", "/api/v1/contacts/{id}")
                 .last()
                 .jsonObject()
                 .value("display_name")
                 .toString(),
             QStringLiteral("Sam Stone"));
    QTRY_VERIFY(h.navigator->top() == screen);
    // No load is called here: closing the form after a save makes the list refresh, and the same
    // person moves from key suggestion-u5 to contact-u5.
    QTRY_VERIFY(screen->model()->rowOfKey("contact-u5") >= 0);
    // Editing: nothing changed, nothing to save; clearing the last name saves the first alone.
    pressPart(screen, "contact-u5", "Edit contact");
    QTRY_VERIFY((form = qobject_cast<EditContactScreen *>(h.navigator->top())) != nullptr);
    QVERIFY(form->editing());
    QVERIFY(!form->canSave());
    form->findChild<SectionTextField *>("contact-last-name")->setText(QString());
    QVERIFY(form->canSave());
    QCOMPARE(form->name(), QStringLiteral("Sam"));
    // Delete, then Cancel: nothing is sent.
    const qsizetype deletes = h.server.requests("DELETE", "/api/v1/contacts/{id}").size();
    // Started but not waited for, since it can't finish until the dialog is answered; running it
    // to its end here would block the test.
    auto removing = form->remove();
    QDialog *ask = h.waitForDialog("confirm-delete-contact");
    QVERIFY(ask);
    ask->reject();
    // Gives a request sent by mistake time to reach the server before the count is compared.
    QTest::qWait(50);
    QCOMPARE(h.server.requests("DELETE", "/api/v1/contacts/{id}").size(), deletes);
    // Cancelling leaves the form open, so it is closed by hand to bring the list back.
    h.navigator->pop();
    // A tap on a contact opens the direct chat.
    screen->activate(screen->model()->rowOfKey("contact-u5"), false);
    QTRY_COMPARE(h.server.requests("POST", "/api/v1/chats").size(), 1);
    // Sorting flips with the toggle.
    screen->findChild<QToolButton *>("contacts-sort")->click();
    QVERIFY(screen->byLastSeen());
    QCOMPARE(screen->findChild<QToolButton *>("contacts-sort")->toolTip(),
             QStringLiteral("Sorted by last seen"));
}

void TestContacts::refusalsShowTheServerWords()
{
    ContactsHarness h;
    QVERIFY(h.start(700, 800));
    // A refused list fills the body with the server's message.
    h.search->contactsFail = true;
    auto *screen = new ContactsScreen();
    h.navigator->push(screen);
    QTRY_COMPARE(screen->body(), ContactsScreen::Body::Error);
    // Looks through all labels below the widget, at any depth, for one whose whole text is equal;
    // a message inside a longer text does not count.
    const auto shows = [](QWidget *widget, const QString &text) {
        const QList<QLabel *> labels = widget->findChildren<QLabel *>();
        return std::ranges::any_of(labels, [&](const QLabel *label) { return label->text() == text; });
    };
    QVERIFY(shows(screen, QStringLiteral("Server trouble.")));
    // A refused save keeps the form open with the refusal's words.
    h.server.route("PUT", "/api/v1/contacts/{id}",
                   FakeResponse::error(400, "invalid_name", QStringLiteral("That name can't be used.")));
    // The form is built directly, without going through the list, and with no existing contact to
    // edit.
    auto *form = new EditContactScreen(
        PublicUser::fromJson(JsonValue::fromQt(FakeSearch::user("u5", "Sam Stone"))), std::nullopt);
    h.navigator->push(form);
    runSync(form->save());
    QCOMPARE(form->error(), std::optional<QString>(QStringLiteral("That name can't be used.")));
    // A successful save would have closed the form, so finding it on top shows that the refusal
    // kept it there.
    QCOMPARE(h.navigator->top(), form);
}

void TestContacts::renderScreens_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestContacts::renderScreens()
{
    QFETCH(bool, dark);
    // The theme is shared by the whole process and is applied before the harness starts its
    // window. The last line of the test puts light back for whatever runs next.
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    ContactsHarness h;
    QVERIFY(h.start(700, 800));
    auto *empty = new ContactsScreen();
    h.navigator->push(empty);
    QTRY_COMPARE(empty->body(), ContactsScreen::Body::Invite);
    QVERIFY(saveScreenShot(h.window.get(), "contacts-empty-" + theme));
    h.navigator->pop();
    // Filled only after the empty screen has been photographed. The rows try out accents, emoji, a
    // name too long for its row and an account whose only name is the one the user gave it.
    h.search->contacts =
        QJsonArray{FakeSearch::contact(FakeSearch::user("u2", "Amélie Dubois 🌸", "amelie"), {}, "phone_sync"),
                   FakeSearch::contact(FakeSearch::user(
                       "u3", "Jonathan Archibald Worthington-Smythe of the Northern Isles", "jaw")),
                   FakeSearch::contact(FakeSearch::user("u4", "", "priya"), "Priya (work) 💼")};
    h.search->suggestions =
        QJsonArray{FakeSearch::user("u5", "Sam Stone", "sam"), FakeSearch::user("u6", "李小龍")};
    auto *screen = new ContactsScreen();
    h.navigator->push(screen);
    QTRY_COMPARE(screen->body(), ContactsScreen::Body::List);
    QVERIFY(saveScreenShot(h.window.get(), "contacts-list-" + theme));
    screen->activate(screen->model()->rowOfKey("contact-u3"), true);
    EditContactScreen *form = nullptr;
    QTRY_VERIFY((form = qobject_cast<EditContactScreen *>(h.navigator->top())) != nullptr);
    QVERIFY(saveScreenShot(h.window.get(), "contacts-edit-" + theme));
    AppTheme::instance().apply(Brightness::Light);
}

QTEST_MAIN(TestContacts)
#include "tst_contacts.moc"
