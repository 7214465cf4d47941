/*
 * Exercises the privacy, passcode, two-step verification, exceptions and blocked people pages
 * against the harness's fake server and keyring. Server state is filled in on h.fake, a page is
 * shown, and its rows, footers and snack texts are compared, often along with the requests
 * recorded. Page actions are coroutines: runSync() drives one to its end, while an action that
 * opens a dialog is kept in a local task, its dialog is answered, and the test then waits for
 * isReady(). The passcode tests also work on a process-wide secure store, so they clear the code
 * or restore the backend themselves.
 */
#include "SettingsHarness.h"

#include "PngBytes.h"
#include "ScreenShot.h"
#include "features/settings/BlockedUsersScreen.h"
#include "features/settings/PasscodeDialog.h"
#include "features/settings/PasscodeSettingsScreen.h"
#include "features/settings/PersonActionDelegate.h"
#include "features/settings/PrivacyExceptionsScreen.h"
#include "features/settings/PrivacyKey.h"
#include "features/settings/PrivacyKeyScreen.h"
#include "features/settings/PrivacySettingsScreen.h"
#include "features/settings/TwoFactorScreen.h"
#include "models/PersonActionModel.h"
#include "records/User.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/icons/Icons.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QCoro/QCoroTimer>
#include <QtCore/QScopeGuard>
#include <QtGui/QHelpEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>

namespace {

// The keyring of the test, answering reads from the event loop as the
// system's does over D-Bus.
class LaterKeyring : public SecureStoreBackend {
public:
    // Shares ownership, so the inner store lives as long as this wrapper does.
    explicit LaterKeyring(std::shared_ptr<SecureStoreBackend> real) : m_real(std::move(real)) {}
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // Even a sleep of zero suspends the coroutine, so the caller gets control back before the
        // value is there and can see its loading state. Without it a read could finish inside a
        // constructor.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        co_return co_await m_real->read(key);
    }
    QCoro::Task<> write(QString key, QString value) override { co_await m_real->write(key, value); }
    QCoro::Task<> remove(QString key) override { co_await m_real->remove(key); }
    QCoro::Task<> wipe() override { co_await m_real->wipe(); }

private:
    std::shared_ptr<SecureStoreBackend> m_real;
};

// An empty argument leaves its field at the record's default instead of storing an empty text.
PublicUser person(const QString &id, const QString &name = {}, const QString &username = {})
{
    PublicUser user;
    user.id = id;
    if (!name.isEmpty())
        user.displayName = name;
    if (!username.isEmpty())
        user.username = username;
    return user;
}

// people(2, "b") gives the ids b0 and b1, named "Person 0 🌟" and "Person 1 🌟"; different prefixes
// keep the ids of two lists apart.
QJsonArray people(int count, const QString &prefix)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(FakeSettings::user(prefix + QString::number(i), QStringLiteral("Person %1 🌟").arg(i)));
    return list;
}

// Climbs from the row through its parents to the nearest section, so the section needs no name of
// its own. A missing row skips the loop and gives the same marker as a row outside a section.
QString sectionFooterOf(SettingsHarness &h, const QString &row)
{
    for (QWidget *w = h.find(row); w; w = w->parentWidget())
        if (auto *section = qobject_cast<SettingsSection *>(w))
            return section->footerText();
    return QStringLiteral("<no section>");
}

// A choice counts as checked when its mark label holds a pixmap; a missing row or label reads as
// unchecked.
bool checked(SettingsHarness &h, const QString &choice)
{
    QWidget *row = h.find(choice);
    auto *mark = row ? row->findChild<QLabel *>("settings-choice-check") : nullptr;
    return mark && !mark->pixmap().isNull();
}

// Answers the passcode dialog with a code (and its repetition).
bool answerPasscode(const QString &code, const QString &repeat = {})
{
    // No dialog means false, so the caller's QVERIFY fails there instead of on a null pointer.
    auto *dialog = SettingsHarness::dialog<PasscodeDialog>("passcode-dialog");
    if (!dialog)
        return false;
    QTest::keyClicks(dialog->codeField(), code);
    // A dialog that asks for the current code has no repeat field. Where there is one, an empty
    // repeat means the same code twice: answerPasscode("1234") types 1234 into both.
    if (dialog->repeatField())
        QTest::keyClicks(dialog->repeatField(), repeat.isEmpty() ? code : repeat);
    dialog->submit();
    return true;
}

} // namespace

class TestSettingsPrivacy : public QObject {
    Q_OBJECT
private slots:
    void rowValuesAndCounts_data();
    void rowValuesAndCounts();
    void privacyValueOfRefusesUnknownKeys();
    void securityRowsShowStatusesAndDashOnFailure();
    void choosingRollsBackOnRefusalAndSendsNothingForTheSameValue();
    void phoneKeyScreenHoldsNumberSearch();
    void contactSwitchesAndCleanups();
    void defaultAutoDelete();
    void exceptionsAddAndRemove();
    void blockedUsersUnblockAndRefusal();
    void blockedPeopleShowTheirPhotos();
    void twoStepOnAndOff();
    void twoStepStatusFailureShowsTheFormOfTheLastState();
    void passcodeSetChangeAndOff();
    void passcodeDialogKeepsDigitsAndChecksLength();
    void unreadableKeyringIsNotOff();
    void screenshots();
};

void TestSettingsPrivacy::rowValuesAndCounts_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("always");
    QTest::addColumn<int>("never");
    QTest::addColumn<QString>("text");
    // The text is the label, then the people on the never list with a minus and those on the
    // always list with a plus. An empty list drops its part, and with both empty the brackets go
    // too; a value with no label is shown raw.
    QTest::newRow("plain") << "everybody" << 0 << 0 << "Everybody";
    QTest::newRow("both lists") << "contacts" << 1 << 2 << "My contacts (-2, +1)";
    QTest::newRow("never only") << "nobody" << 0 << 3 << "Nobody (-3)";
    QTest::newRow("unknown value") << "friends_of_friends" << 1 << 0 << "friends_of_friends (+1)";
}

void TestSettingsPrivacy::rowValuesAndCounts()
{
    QFETCH(QString, value);
    QFETCH(int, always);
    QFETCH(int, never);
    QFETCH(QString, text);
    PrivacyExceptions lists;
    for (int i = 0; i < always; ++i)
        lists.always.append(person(QString::number(i)));
    for (int i = 0; i < never; ++i)
        lists.never.append(person(QStringLiteral("n") + QString::number(i)));
    QCOMPARE(privacyRowValue(value, lists), text);
}

void TestSettingsPrivacy::privacyValueOfRefusesUnknownKeys()
{
    User user;
    user.birthdayVisibility = QStringLiteral("contacts");
    QCOMPARE(privacyValueOf(user, QStringLiteral("birthday")), QStringLiteral("contacts"));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, privacyValueOf(user, QStringLiteral("shoe_size")));
    // Every setting the screens list is read from the record, and every
    // choice it offers has a label (a choice the screens cannot name would
    // show its raw value).
    for (const PrivacyKey &key : PrivacyKey::all()) {
        QVERIFY_THROWS_NO_EXCEPTION(privacyValueOf(user, key.key));
        QVERIFY2(!key.choices.isEmpty(), qPrintable(key.key));
        // labelOf() hands an unknown choice back unchanged, so a label equal to its choice means
        // the name is missing.
        for (const QString &choice : key.choices)
            QVERIFY2(PrivacyKey::labelOf(choice) != choice, qPrintable(key.key + u' ' + choice));
    }
    // Being found by name can be narrowed to contacts, never closed to all.
    QVERIFY(!PrivacyKey::byKey(QStringLiteral("search")).choices.contains(QStringLiteral("nobody")));
}

void TestSettingsPrivacy::securityRowsShowStatusesAndDashOnFailure()
{
    SettingsHarness h;
    h.fake->twoFactorPassword = QStringLiteral("secret-pass");
    h.fake->blocked = people(2, "b");
    h.fake->devices = {FakeSettings::device("d1", "PC", true), FakeSettings::device("d2", "Phone", false)};
    // A cursor says that more devices follow the first page, so two loaded devices read "2+" and
    // not "2".
    h.fake->devicesNextCursor = QStringLiteral("more");
    // Two never and one always give the last_seen row its (-2, +1).
    h.fake->exceptions =
        QJsonObject{{"last_seen", QJsonObject{{"never", people(2, "x")}, {"always", people(1, "y")}}}};
    QVERIFY(h.start());
    auto *screen = h.show(new PrivacySettingsScreen());
    // The statuses come from separate reads, so each row is waited for by itself.
    QTRY_COMPARE(h.valueOf(screen, "security-devices"), QStringLiteral("2+"));
    QTRY_COMPARE(h.valueOf(screen, "security-passcode"), QStringLiteral("Off"));
    QTRY_COMPARE(h.valueOf(screen, "security-two-step"), QStringLiteral("On"));
    QTRY_COMPARE(h.valueOf(screen, "security-blocked"), QStringLiteral("2"));
    QTRY_COMPARE(h.valueOf(screen, "privacy-last_seen"), QStringLiteral("My contacts (-2, +1)"));
    QCOMPARE(h.valueOf(screen, "privacy-birthday"), QStringLiteral("My contacts"));
    QCOMPARE(h.valueOf(screen, "security-auto-delete"), QStringLiteral("Off"));
    // Failures show a dash in their own rows only.
    h.fake->refuse.insert("GET /api/v1/auth/2fa", {{"status", 500}, {"message", "No."}});
    runSync(screen->loadSecurityState());
    QCOMPARE(h.valueOf(screen, "security-two-step"), QStringLiteral("—"));
    QCOMPARE(h.valueOf(screen, "security-blocked"), QStringLiteral("2"));
    QCOMPARE(h.valueOf(screen, "security-passcode"), QStringLiteral("Off"));
    // A keyring that cannot be read leaves the passcode unknown, not "Off".
    h.keyring->failReads(true);
    runSync(screen->loadSecurityState());
    h.keyring->failReads(false);
    QCOMPARE(h.valueOf(screen, "security-passcode"), QStringLiteral("—"));
    // A refused exceptions load keeps the rows without counts and says why.
    h.fake->refuse.insert("GET /api/v1/users/me/privacy/exceptions", {{"status", 503}, {"message", "Busy."}});
    h.navigator->pop();
    auto *fresh = h.show(new PrivacySettingsScreen());
    QTRY_COMPARE(sectionFooterOf(h, "privacy-phone"), QStringLiteral("Busy."));
    QCOMPARE(h.valueOf(fresh, "privacy-last_seen"), QStringLiteral("My contacts"));
    // Refresh (and F5) reloads the statuses and the exceptions together.
    h.fake->refuse.clear();
    h.fake->blocked = people(3, "b");
    // The first load has to be over before the click, or its late answers could be taken for the
    // refresh.
    QTRY_VERIFY(!fresh->loading());
    // The click must set refreshing() before it returns, since the check below runs without a turn
    // of the event loop.
    h.find<QToolButton>("privacy-refresh")->click();
    // A spinner stands in the button's place until both loads have ended.
    QVERIFY(fresh->refreshing());
    QVERIFY(h.find<QWidget>("privacy-refreshing")->isVisible());
    QVERIFY(!h.find<QToolButton>("privacy-refresh")->isVisible());
    QTRY_VERIFY(!fresh->refreshing());
    QVERIFY(!h.find<QWidget>("privacy-refreshing")->isVisible());
    QVERIFY(h.find<QToolButton>("privacy-refresh")->isVisible());
    QTRY_COMPARE(h.valueOf(fresh, "security-blocked"), QStringLiteral("3"));
    QTRY_COMPARE(h.valueOf(fresh, "security-two-step"), QStringLiteral("On"));
    QTRY_COMPARE(h.valueOf(fresh, "privacy-last_seen"), QStringLiteral("My contacts (-2, +1)"));
    QTRY_VERIFY(!fresh->loading());
    h.fake->blocked = people(4, "b");
    QTest::keyClick(fresh, Qt::Key_F5);
    QTRY_COMPARE(h.valueOf(fresh, "security-blocked"), QStringLiteral("4"));
}

void TestSettingsPrivacy::choosingRollsBackOnRefusalAndSendsNothingForTheSameValue()
{
    SettingsHarness h;
    QVERIFY(h.start());
    auto *screen = h.show(new PrivacyKeyScreen(PrivacyKey::byKey("last_seen")));
    QVERIFY(checked(h, "choice-last_seen-contacts"));
    // contacts is the value already set, so choosing it must not reach the server.
    runSync(screen->choose("last_seen", "contacts"));
    QCOMPARE(h.server.requestCount("PATCH", "/api/v1/users/me"), 0);
    h.fake->refuse.insert("PATCH /api/v1/users/me", {{"status", 403}, {"message", "Not now."}});
    // The choice may show at once, but after the refusal the mark is back on contacts and the
    // message stands in the section's footer.
    runSync(screen->choose("last_seen", "nobody"));
    QVERIFY(checked(h, "choice-last_seen-contacts"));
    QVERIFY(!checked(h, "choice-last_seen-nobody"));
    QCOMPARE(sectionFooterOf(h, "choice-last_seen-nobody"), QStringLiteral("Not now."));
    // The same call goes through now without the refusal being removed: an entry in refuse answers
    // one request and is then used up.
    runSync(screen->choose("last_seen", "nobody"));
    QCOMPARE(h.asked("PATCH", "/api/v1/users/me").last(),
             QStringLiteral(R"({"last_seen_visibility":"nobody"})"));
    QVERIFY(checked(h, "choice-last_seen-nobody"));
    QCOMPARE(h.store->me()->value("last_seen_visibility").toString(), QStringLiteral("nobody"));
    // A value the app does not know checks nothing.
    QJsonObject me = *h.store->me();
    me.insert("last_seen_visibility", "close_friends");
    h.store->setMe(me);
    // The page follows the store by itself; three marks are checked because a stale one could sit
    // on any choice.
    QTRY_VERIFY(!checked(h, "choice-last_seen-nobody") && !checked(h, "choice-last_seen-everybody") &&
                !checked(h, "choice-last_seen-contacts"));
}

void TestSettingsPrivacy::phoneKeyScreenHoldsNumberSearch()
{
    SettingsHarness h;
    QVERIFY(h.start());
    h.show(new PrivacyKeyScreen(PrivacyKey::byKey("phone")));
    QTRY_COMPARE(h.valueOf(h.window.get(), "exceptions-phone-always"), QStringLiteral("Add users"));
    QVERIFY(h.find("choice-phone_search-nobody"));
    // Number search has no exceptions row while its lists are empty; the next page, built after
    // one person is added to never, shows it.
    QVERIFY(!h.find("exceptions-phone_search-always"));
    h.fake->exceptions = QJsonObject{{"phone_search", QJsonObject{{"never", people(1, "z")}}}};
    h.show(new PrivacyKeyScreen(PrivacyKey::byKey("phone")));
    QTRY_VERIFY(h.find("exceptions-phone_search-never"));
    // Looks in the top page, as the first phone page was not popped and still has rows of the same
    // names.
    QCOMPARE(h.valueOf(h.navigator->top(), "exceptions-phone_search-never"), QStringLiteral("1 user"));
    QCOMPARE(PrivacyKeyScreen::countText(7), QStringLiteral("7 users"));
}

void TestSettingsPrivacy::contactSwitchesAndCleanups()
{
    SettingsHarness h;
    h.fake->syncedContacts = 12;
    QVERIFY(h.start());
    auto *screen = h.show(new PrivacySettingsScreen());
    QTRY_VERIFY(h.find("broadcast-join-to-contacts"));
    h.tap(screen, "broadcast-join-to-contacts");
    QTRY_COMPARE(h.asked("PATCH", "/api/v1/users/me"),
                 QStringList{R"({"broadcast_join_to_contacts":false})"});
    // value_or(true) makes a missing switch count as on, so this cannot pass for want of a row.
    // Further down value_or(false) does the same for a switch that should be on.
    QTRY_VERIFY(!h.switchOn("broadcast-join-to-contacts").value_or(true));
    h.fake->refuse.insert("PATCH /api/v1/users/me", {{"status", 500}, {"message", "Try later."}});
    runSync(screen->setSuggestFrequentContacts(false));
    QCOMPARE(screen->error(), QStringLiteral("Try later."));
    QVERIFY(h.switchOn("suggest-frequent-contacts").value_or(false));

    // The first round removes the 12 contacts and the second finds none, which has a message of
    // its own.
    for (int round = 0; round < 2; ++round) {
        // The action stops at its confirmation dialog and goes on once the button is pressed; the
        // task has to stay alive until then.
        auto running = screen->deleteSyncedContacts();
        QVERIFY(SettingsHarness::press("confirm-delete-synced", "confirm-action"));
        QTRY_VERIFY(running.isReady());
        QCOMPARE(h.snackText(), round == 0 ? QStringLiteral("Deleted 12 synced contacts.")
                                           : QStringLiteral("There were no synced contacts to delete."));
    }
    h.fake->drafts = 1;
    auto running = screen->clearAllDrafts();
    QVERIFY(SettingsHarness::press("confirm-delete-drafts", "confirm-action"));
    QTRY_VERIFY(running.isReady());
    QCOMPARE(h.snackText(), QStringLiteral("Deleted 1 draft."));
    QVERIFY(!screen->busy());
}

void TestSettingsPrivacy::defaultAutoDelete()
{
    SettingsHarness h;
    QVERIFY(h.start());
    auto *screen = h.show(new PrivacySettingsScreen());
    // Names the line the sheet should show as chosen. The lambda reads it by reference, so it is
    // updated by hand after a choice that changes the timer.
    QString current = "auto-delete-0";
    const auto choose = [&](const QString &row) {
        // The task waits on the sheet until a line is clicked, which is what lets the checks run
        // in between.
        auto running = screen->chooseDefaultAutoDelete();
        QDialog *sheet = SettingsHarness::dialog("auto-delete-sheet");
        QVERIFY(sheet);
        auto *explanation = sheet->findChild<QLabel *>("sheet-description");
        QVERIFY(explanation && explanation->isVisible());
        QVERIFY(explanation->text().startsWith(
            "Every new chat, group and channel you start begins with this timer"));
        QCOMPARE(sheet->findChild<QLabel *>("sheet-title")->font().weight(), QFont::Bold);
        // One radio line per choice, the current one on.
        QStringList on;
        const auto marks = sheet->findChildren<QLabel *>("sheet-radio");
        QCOMPARE(marks.size(), 4);
        // Collects names, not a count, so that a wrong line being on or two at once both fail the
        // comparison.
        for (QLabel *mark : marks)
            if (mark->property("on").toBool())
                on << mark->parentWidget()->objectName();
        QCOMPARE(on, QStringList{current});
        QVERIFY(saveScreenShot(sheet, QStringLiteral("settings-auto-delete-sheet")));
        sheet->findChild<QAbstractButton *>(row)->click();
        QTRY_VERIFY(running.isReady());
    };
    choose("auto-delete-0"); // off while off: nothing is sent
    QCOMPARE(h.server.requestCount("PATCH", "/api/v1/users/me"), 0);
    // 604800 seconds are 7 days of 86400, shown as "1 week".
    choose("auto-delete-604800");
    QTRY_COMPARE(h.valueOf(screen, "security-auto-delete"), QStringLiteral("1 week"));
    current = "auto-delete-604800";
    choose("auto-delete-0");
    // Two requests for three choices: the first one picked the value already set.
    QCOMPARE(h.asked("PATCH", "/api/v1/users/me"), (QStringList{R"({"default_auto_delete_seconds":604800})",
                                                                R"({"default_auto_delete_seconds":0})"}));
}

void TestSettingsPrivacy::exceptionsAddAndRemove()
{
    SettingsHarness h;
    h.fake->contacts = {QJsonObject{{"user", FakeSettings::user("c1", "Cleo")}, {"source", "saved"}},
                        QJsonObject{{"user", FakeSettings::user("c2", "Dana")}, {"source", "saved"}}};
    h.fake->exceptions =
        QJsonObject{{"call", QJsonObject{{"never", QJsonArray{FakeSettings::user("c2", "Dana")}}}}};
    QVERIFY(h.start());
    // true makes this the always list of the call setting: the add below sends allow as true. The
    // never list takes false.
    auto *screen = h.show(new PrivacyExceptionsScreen("call", "Always allow", true));
    QTRY_VERIFY(!screen->loading());
    QCOMPARE(
        h.find<QLabel>("exceptions-footer")->text(),
        QStringLiteral("Nobody yet. People you add here are always allowed, whatever the setting says."));
    // "Add users" leads with the person-add tile.
    auto *addIcon = h.find("exceptions-add")->findChild<QLabel *>(QStringLiteral("settings-icon"));
    QVERIFY(addIcon);
    // Compared pixel by pixel with a tile drawn by the same helper, so another icon or accent
    // colour fails.
    QCOMPARE(addIcon->pixmap().toImage(),
             SettingsRow::tilePixmap(Icons::icon(QStringLiteral("person-add"), Qt::white), colors().accent)
                 .toImage());
    // Dana is on the other list: only Cleo is offered.
    auto running = screen->add();
    QDialog *sheet = SettingsHarness::dialog("exceptions-add-sheet");
    QVERIFY(sheet);
    // Someone on the never list is held back here, which keeps a person from being on both lists.
    QVERIFY(!sheet->findChild<QWidget *>("candidate-c2"));
    // Each candidate shows who it is by their avatar.
    auto *avatar = sheet->findChild<QAbstractButton *>("candidate-c1")->findChild<ChatAvatar *>();
    QVERIFY(avatar);
    QCOMPARE(avatar->look().id, QString("c1"));
    QVERIFY(saveScreenShot(sheet, "privacy_exceptions_add_sheet"));
    sheet->findChild<QAbstractButton *>("candidate-c1")->click();
    QTRY_VERIFY(running.isReady());
    QTRY_COMPARE(screen->model()->rowCount(), 1);
    QCOMPARE(h.asked("PUT", "/api/v1/users/me/privacy/exceptions/call/c1"), QStringList{R"({"allow":true})"});
    QCOMPARE(h.find<QLabel>("exceptions-footer")->text(),
             QStringLiteral("An exception always wins over the setting itself."));
    // Nobody left to offer.
    runSync(screen->add());
    QCOMPARE(h.snackText(), QStringLiteral("Nobody left to add — everyone you know is listed."));
    // Each person ends in a close button named "Remove": its tooltip, its
    // part for assistive tools, and a click on it removes the person.
    auto *list = h.find<QListView>("exceptions-list");
    QVERIFY(list);
    const QModelIndex cleo = list->model()->index(0, 0);
    // The button is painted by the delegate and is no widget, so its place has to be worked out
    // from the row's rectangle.
    const QRect button = PersonActionDelegate::actionRect(list->visualRect(cleo), cleo);
    QCOMPARE(button.size(), QSize(36, 36));
    // rowParts() is not part of Qt's delegate class, hence the cast; it holds as long as the list
    // uses PersonActionDelegate.
    const QList<RowPart> parts =
        static_cast<PersonActionDelegate *>(list->itemDelegate())->rowParts(list->visualRect(cleo), cleo);
    QCOMPARE(parts.size(), 1);
    QCOMPARE(parts.first().name, QStringLiteral("Remove"));
    QCOMPARE(parts.first().rect, button);
    QHelpEvent tip(QEvent::ToolTip, button.center(), list->viewport()->mapToGlobal(button.center()));
    QApplication::sendEvent(list->viewport(), &tip);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Remove"));
    // QToolTip is shared by the application, so the text is taken away before the click.
    QToolTip::hideText();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
    QTRY_COMPARE(h.server.requestCount("DELETE", "/api/v1/users/me/privacy/exceptions/call/c1"), 1);
    QTRY_COMPARE(screen->model()->rowCount(), 0);
    // Candidates: contacts first, then direct-chat peers, each once.
    PrivacyExceptions none;
    // b is in both inputs and comes out once: a, b from the contacts, then c from the chats.
    const QList<PublicUser> offered =
        PrivacyExceptionsScreen::candidates({person("a"), person("b")}, {person("b"), person("c")}, none);
    QCOMPARE(offered.size(), 3);
    QCOMPARE(offered[2].id, QStringLiteral("c"));
}

void TestSettingsPrivacy::blockedPeopleShowTheirPhotos()
{
    SettingsHarness h;
    QJsonObject bob = FakeSettings::user("b1", "Bob Stone", "bob");
    bob.insert("avatar_url", h.server.origin() + "/pics/bob.png");
    h.fake->blocked = {bob};
    h.server.route("GET", "/pics/bob.png",
                   FakeResponse::raw(200, pngBytes(QSize(64, 64), Qt::red), "image/png"));
    QVERIFY(h.start());
    auto *screen = h.show(new BlockedUsersScreen());
    QTRY_VERIFY(screen->loaded());
    auto *list = h.find<QListView>("blocked-list");
    QVERIFY(list);
    // The avatar's middle turns to the photo once it arrives, with nothing else happening.
    const QRect row = list->visualRect(screen->model()->index(0));
    // A point 38 pixels in from the row's left edge, at half its height; the picture is one
    // colour, so one pixel tells.
    const QPoint middle(row.left() + 16 + 22, row.center().y());
    // The grab is taken anew on each try, until the picture has been fetched and painted.
    QTRY_COMPARE(list->viewport()->grab().toImage().pixelColor(middle), QColor(Qt::red));
    QVERIFY(saveScreenShot(h.window.get(), "settings-blocked-photo-light"));
    AppTheme::instance().apply(Brightness::Dark);
    QVERIFY(saveScreenShot(h.window.get(), "settings-blocked-photo-dark"));
    AppTheme::instance().apply(Brightness::Light);
}

void TestSettingsPrivacy::blockedUsersUnblockAndRefusal()
{
    SettingsHarness h;
    // bob has a username to stand in for the empty name and is shown as @bob; b2 has neither and
    // gets the fixed text.
    h.fake->blocked = {FakeSettings::user("b1", "", "bob"), FakeSettings::user("b2", "")};
    QVERIFY(h.start());
    auto *screen = h.show(new BlockedUsersScreen());
    QTRY_VERIFY(screen->loaded());
    PersonActionModel *model = screen->model();
    QCOMPARE(model->index(0).data(PersonActionModel::NameRole).toString(), QStringLiteral("@bob"));
    QCOMPARE(model->index(1).data(PersonActionModel::NameRole).toString(), QStringLiteral("Unnamed account"));
    // A press on a row's button unblocks that person.
    auto *list = h.find<QListView>("blocked-list");
    QVERIFY(list);
    const QRect row = list->visualRect(model->index(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      PersonActionDelegate::actionRect(row, QStringLiteral("Unblock")).center());
    QTRY_COMPARE(model->rowCount(), 1);
    QCOMPARE(h.server.requestCount("DELETE", "/api/v1/blocks/b1"), 1);
    h.fake->refuse.insert("DELETE /api/v1/blocks/b2", {{"status", 500}, {"message", "Could not unblock."}});
    runSync(screen->unblock("b2"));
    QCOMPARE(screen->error(), QStringLiteral("Could not unblock."));
    QVERIFY(h.find("blocked-error"));
    // A reload after the refusal still lists b2, so nothing was removed on the server.
    runSync(screen->load());
    QCOMPARE(model->rowCount(), 1);
    runSync(screen->unblock("b2"));
    QTRY_VERIFY(h.find("blocked-empty"));
}

void TestSettingsPrivacy::twoStepOnAndOff()
{
    SettingsHarness h;
    QVERIFY(h.start());
    auto *screen = h.show(new TwoFactorScreen());
    QTRY_VERIFY(!screen->loading());
    QVERIFY(!screen->enabled());
    // "short" has 5 characters of the 8 required. The refused text stays in the field for the user
    // to correct.
    h.find<SectionTextField>("two-factor-password")->setText(QStringLiteral("short"));
    h.find<SectionTextField>("two-factor-hint")->setText(QStringLiteral("   "));
    runSync(screen->submit());
    QCOMPARE(screen->error(), QStringLiteral("Use at least 8 characters."));
    QCOMPARE(h.find<SectionTextField>("two-factor-password")->text(), QStringLiteral("short"));
    h.find<SectionTextField>("two-factor-password")->setText(QStringLiteral("long enough"));
    runSync(screen->submit());
    // A hint of blanks alone is sent as null. The password keeps its inner space.
    QCOMPARE(h.asked("POST", "/api/v1/auth/2fa").last(),
             QStringLiteral(R"({"password":"long enough","hint":null})"));
    QVERIFY(screen->enabled());
    QCOMPARE(h.snackText(), QStringLiteral("Two-step verification is on."));
    QVERIFY(!h.find("two-factor-save"));
    // The hint is changed on the server behind the page's back, so load() has to fetch it.
    h.fake->twoFactorHint = QStringLiteral("the usual");
    runSync(screen->load());
    // Begins with a space because the hint is joined to the end of the usual footer.
    QVERIFY(sectionFooterOf(h, "two-factor-password").endsWith(QStringLiteral(" Your hint: the usual")));
    h.find<SectionTextField>("two-factor-password")->setText(QStringLiteral("long enough"));
    // submit() follows the state: it turned the password on with POST above and now turns it off
    // with DELETE, using the same field.
    runSync(screen->submit());
    QCOMPARE(h.asked("DELETE", "/api/v1/auth/2fa"), QStringList{R"({"password":"long enough"})"});
    QVERIFY(!screen->enabled());
    QCOMPARE(h.snackText(), QStringLiteral("Two-step verification is off."));
}

void TestSettingsPrivacy::twoStepStatusFailureShowsTheFormOfTheLastState()
{
    SettingsHarness h;
    // The server does have two-step verification on, but the refused read hides it, so the page
    // starts from off.
    h.fake->twoFactorPassword = QStringLiteral("already on");
    h.fake->refuse.insert("GET /api/v1/auth/2fa", {{"status", 503}, {"message", "Status unavailable."}});
    QVERIFY(h.start());
    auto *screen = h.show(new TwoFactorScreen());
    // Nothing known yet: the turn-on form, the failure in place of its footer.
    QTRY_VERIFY(!screen->loading());
    // The failure has no element of its own here; the footer carries it.
    QVERIFY(!h.find("two-factor-error"));
    QTRY_VERIFY(h.find("two-factor-password")->isVisible());
    QVERIFY(h.find("two-factor-save"));
    QCOMPARE(screen->error(), QStringLiteral("Status unavailable."));
    QCOMPARE(sectionFooterOf(h, "two-factor-password"), QStringLiteral("Status unavailable."));
    // Once on is known, a later failed read keeps the turn-off form.
    h.fake->refuse.clear();
    runSync(screen->load());
    QVERIFY(screen->enabled());
    QVERIFY(screen->error().isEmpty());
    h.fake->refuse.insert("GET /api/v1/auth/2fa", {{"status", 503}, {"message", "Status unavailable."}});
    runSync(screen->load());
    QVERIFY(screen->enabled());
    QVERIFY(h.find("two-factor-off"));
    QCOMPARE(sectionFooterOf(h, "two-factor-password"), QStringLiteral("Status unavailable."));
}

void TestSettingsPrivacy::passcodeSetChangeAndOff()
{
    SettingsHarness h;
    QVERIFY(h.start());
    runSync(SettingsService::clearPasscode());
    // While the store is read, a spinner stands in the middle of the page.
    {
        // Has to happen before the page is made, as the page starts to read in its constructor.
        SecureStore::setBackend(std::make_shared<LaterKeyring>(h.keyring));
        // QVERIFY returns from the test on failure, so a guard puts the backend back. It is
        // declared before the page and so runs after the page is destroyed.
        const auto restore = qScopeGuard([&] { SecureStore::setBackend(h.keyring); });
        std::unique_ptr<PasscodeSettingsScreen> reading(new PasscodeSettingsScreen());
        QVERIFY(reading->loading());
        auto *body = reading->findChild<QWidget *>("passcode-loading");
        QVERIFY(body && body->findChild<ProgressIndicator *>());
        QTRY_VERIFY(!reading->loading());
    }
    auto *screen = h.show(new PasscodeSettingsScreen());
    QTRY_VERIFY(!screen->loading());
    QVERIFY(!screen->isSet());
    // Cancelling the dialog of a switch-on leaves it off.
    {
        auto running = screen->setPasscode();
        QVERIFY(SettingsHarness::press("passcode-dialog", "passcode-cancel"));
        QTRY_VERIFY(running.isReady());
        QVERIFY(!screen->isSet());
    }
    {
        auto running = screen->setPasscode();
        // One dialog is enough when no code is set yet; both its fields get 1234.
        QVERIFY(answerPasscode("1234"));
        QTRY_VERIFY(running.isReady());
        QVERIFY(screen->isSet());
        QCOMPARE(h.snackText(), QStringLiteral("Passcode set."));
    }
    // A wrong current passcode keeps the stored one.
    {
        // With a code set, the same call asks for the current one first.
        auto running = screen->setPasscode();
        QVERIFY(answerPasscode("9999"));
        QTRY_VERIFY(running.isReady());
        QCOMPARE(h.snackText(), QStringLiteral("That passcode is wrong."));
        // Asks the store and not the page, since the stored code is what must survive.
        QVERIFY(runSync(SettingsService::passcodeMatches("1234")));
    }
    // The first round goes from 1234 to 5678, the second from 5678 to 5678: a new code equal to
    // the old one is accepted.
    for (int round = 0; round < 2; ++round) {
        const QString old = round == 0 ? QStringLiteral("1234") : QStringLiteral("5678");
        auto running = screen->setPasscode();
        QVERIFY(answerPasscode(old));
        // Both dialogs have the same object name. The one for the new code is told apart by its
        // repeat field; without the wait the answer could go to the first.
        QVERIFY(QTest::qWaitFor([] {
            auto *next = SettingsHarness::dialog<PasscodeDialog>("passcode-dialog");
            return next && next->repeatField();
        }));
        QVERIFY(answerPasscode("5678"));
        QTRY_VERIFY(running.isReady());
        QCOMPARE(h.snackText(), QStringLiteral("Passcode changed."));
    }
    runSync(screen->setBiometrics(true));
    QVERIFY(screen->biometrics());
    // Written past the page, so load() is needed to see it. 120 is expected to read "Immediately",
    // not as two minutes.
    runSync(SettingsService::setAutoLockSeconds(120));
    runSync(screen->load());
    QCOMPARE(h.valueOf(screen, "passcode-auto-lock"), QStringLiteral("Immediately"));
    {
        auto running = screen->chooseAutoLock();
        QDialog *sheet = SettingsHarness::dialog("auto-lock-sheet");
        QVERIFY(sheet);
        sheet->findChild<QAbstractButton *>("auto-lock-300")->click();
        QTRY_VERIFY(running.isReady());
        QCOMPARE(h.valueOf(screen, "passcode-auto-lock"), QStringLiteral("After 5 minutes"));
    }
    {
        // Turning off asks for the code too, and clears biometrics and the lock delay along with
        // it.
        auto running = screen->turnOff();
        QVERIFY(answerPasscode("5678"));
        QTRY_VERIFY(running.isReady());
        QCOMPARE(h.snackText(), QStringLiteral("Passcode lock is off."));
        QVERIFY(!screen->isSet());
        QVERIFY(!screen->biometrics());
        QCOMPARE(screen->autoLockSeconds(), 0);
    }
}

void TestSettingsPrivacy::passcodeDialogKeepsDigitsAndChecksLength()
{
    PasscodeDialog dialog(true, QStringLiteral("Set a passcode"));
    // Letters are dropped as they are typed, leaving 123, one digit short.
    QTest::keyClicks(dialog.codeField(), "1a2b3");
    QCOMPARE(dialog.codeField()->text(), QStringLiteral("123"));
    dialog.submit();
    QCOMPARE(dialog.errorText(), QStringLiteral("Use at least 4 digits."));
    // Typed after the 123 still in the field, which makes 1234, long enough to reach the
    // comparison with 1235.
    QTest::keyClicks(dialog.codeField(), "4");
    QTest::keyClicks(dialog.repeatField(), "1235");
    dialog.submit();
    QCOMPARE(dialog.errorText(), QStringLiteral("Those do not match."));
    // Rejected is also what a dialog holds before it is closed, so this says that neither submit()
    // accepted it.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void TestSettingsPrivacy::unreadableKeyringIsNotOff()
{
    SettingsHarness h;
    QVERIFY(h.start());
    runSync(SettingsService::setPasscode("2468"));
    h.keyring->failReads(true);
    auto *screen = h.show(new PasscodeSettingsScreen());
    QTRY_VERIFY(h.find("passcode-unreadable"));
    QVERIFY(!h.find("passcode-switch"));
    h.keyring->failReads(false);
    // Retry reads the store again in the same page, and the switch appears after a good read.
    h.find("passcode-unreadable")->findChild<QAbstractButton *>("error-state-retry")->click();
    QTRY_VERIFY(h.find("passcode-switch"));
    QVERIFY(screen->isSet());
    // A store that refuses the change says so; the old passcode stays.
    auto running = screen->setPasscode();
    QVERIFY(answerPasscode("2468"));
    QVERIFY(QTest::qWaitFor([] {
        auto *next = SettingsHarness::dialog<PasscodeDialog>("passcode-dialog");
        return next && next->repeatField();
    }));
    // Set after the current code has been accepted, so that the failure falls on the saving of the
    // new one.
    h.keyring->failWrites(true);
    QVERIFY(answerPasscode("1111"));
    QTRY_VERIFY(running.isReady());
    // Writes have to work again for the clearPasscode() at the end.
    h.keyring->failWrites(false);
    QCOMPARE(h.snackText(), QStringLiteral("The system keyring refused the change. Nothing was changed."));
    QVERIFY(screen->isSet());
    QVERIFY(runSync(SettingsService::passcodeMatches("2468")));
    runSync(SettingsService::clearPasscode());
}

void TestSettingsPrivacy::screenshots()
{
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        // Two themes by two widths give four rounds, each with seven pictures.
        for (const QSize size : {QSize(420, 1500), QSize(900, 1500)}) {
            const QString suffix = QStringLiteral("%1-%2").arg(dark ? "dark" : "light").arg(size.width());
            SettingsHarness h;
            h.fake->blocked = people(14, "b");
            // A long name with two emoji shows how the list copes with it in a narrow window.
            h.fake->blocked.append(
                FakeSettings::user("long", "Bartholomew Alexander Featherstonehaugh-Smythe 🦄🌈"));
            h.fake->exceptions = QJsonObject{{"avatar", QJsonObject{{"never", people(3, "n")}}}};
            QVERIFY(h.start({"u1"}, size));
            auto *privacy = h.show(new PrivacySettingsScreen());
            QTRY_VERIFY(!privacy->loading());
            QVERIFY(saveScreenShot(h.window.get(), "settings-privacy-" + suffix));
            h.show(new PrivacyKeyScreen(PrivacyKey::byKey("phone")));
            // The exceptions row spins until its lists are loaded, and a spinner could look
            // different from run to run.
            QTRY_VERIFY(!h.spinning(h.navigator->top(), "exceptions-phone-always"));
            QVERIFY(saveScreenShot(h.window.get(), "settings-privacy-key-" + suffix));
            auto *exceptions = h.show(new PrivacyExceptionsScreen("avatar", "Never allow", false));
            QTRY_VERIFY(!exceptions->loading());
            QVERIFY(saveScreenShot(h.window.get(), "settings-privacy-exceptions-" + suffix));
            auto *blocked = h.show(new BlockedUsersScreen());
            QTRY_VERIFY(blocked->loaded());
            QVERIFY(saveScreenShot(h.window.get(), "settings-blocked-" + suffix));
            // Emptied on the server and loaded again in the page already shown, which gives the
            // empty state.
            h.fake->blocked = {};
            runSync(blocked->load());
            QVERIFY(saveScreenShot(h.window.get(), "settings-blocked-empty-" + suffix));
            auto *twoStep = h.show(new TwoFactorScreen());
            QTRY_VERIFY(!twoStep->loading());
            QVERIFY(saveScreenShot(h.window.get(), "settings-two-step-" + suffix));
            // Stored before the page is made, so that its first read finds a code.
            runSync(SettingsService::setPasscode("1357"));
            auto *passcode = h.show(new PasscodeSettingsScreen());
            QTRY_VERIFY(!passcode->loading());
            QVERIFY(saveScreenShot(h.window.get(), "settings-passcode-" + suffix));
            // Cleared at the end of a round so that the next one starts without a code.
            runSync(SettingsService::clearPasscode());
        }
    }
    AppTheme::instance().apply(Brightness::Light);
}

QTEST_MAIN(TestSettingsPrivacy)
#include "tst_settings_privacy.moc"
