/*
 * Drives the settings home through a window and a fake server, and checks what its rows, search
 * field and log-out show, send and leave behind. A test that needs the page builds a
 * SettingsHarness, fills the fake records before start(), then shows a SettingsScreen and waits
 * with the QTRY macros while values arrive. Results are read from several sides: widgets found by
 * object name, requests the server received, and the state of the store, the keyring and the disk.
 * The tests of matching and of the search index need no window and ask SettingsSearchModel
 * directly.
 */
#include "SettingsHarness.h"
#include "SingleClickStyle.h"

#include "ScreenShot.h"
#include "core/net/ApiCache.h"
#include "features/drive/CloudStorageDialog.h"
#include "features/drive/CloudStorageScreen.h"
#include "features/settings/SettingsScreen.h"
#include "features/settings/SettingsSearchResults.h"
#include "models/SettingsSearchModel.h"
#include "services/media/CachedImage.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>

namespace {

// Uses a fresh model for each query, so nothing from an earlier one counts. Row order is kept, so
// comparing the list checks the order of the results as well as which ones are found.
QStringList titlesFor(const QString &text)
{
    SettingsSearchModel model;
    model.setQuery(text);
    QStringList titles;
    for (int row = 0; row < model.rowCount(); ++row)
        titles.append(model.entryAt(row).title);
    return titles;
}

// Leaves a one-byte file named "kept" in the folder, making missing parents first, so a later
// check can tell a cleared folder from one that never existed. QVERIFY returns from this helper
// only: a failed open marks the test as failed, but the caller runs on.
void touch(const QString &folder)
{
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/kept"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The byte reaches the disk when the QFile goes out of scope and closes, before the caller
    // continues.
    file.write("x");
}

// The harness's keyring, refusing the next read of one entry.
class RefusingOnce : public SecureStoreBackend {
public:
    // The key must not be empty: an empty m_key stands for a spent refusal, so refused() would be
    // true from the start.
    RefusingOnce(std::shared_ptr<SecureStoreBackend> real, QString key)
        : m_real(std::move(real)), m_key(std::move(key))
    {
    }
    // Throws at most once, for the armed key; other keys, and later reads of that key, go to the
    // real backend. As this is a coroutine, the caller meets the exception when it awaits the
    // task, not at the call itself.
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (!m_key.isEmpty() && key == m_key) {
            // Cleared before the throw, so the next read of the same entry passes through and
            // refused() turns true.
            m_key.clear();
            throw SecureStoreException(QStringLiteral("org.freedesktop.Secret.Error.IsLocked"));
        }
        co_return co_await m_real->read(key);
    }
    // Writes, removals and wipes go straight through, so the data stays in the wrapped keyring and
    // nothing is lost when that one is put back as the backend.
    QCoro::Task<> write(QString key, QString value) override { co_await m_real->write(key, value); }
    QCoro::Task<> remove(QString key) override { co_await m_real->remove(key); }
    QCoro::Task<> wipe() override { co_await m_real->wipe(); }
    // Lets a test prove that the entry was really read, and not just that a row stayed empty for
    // some other reason.
    bool refused() const { return m_key.isEmpty(); }

private:
    // Shared ownership keeps the wrapped backend alive for as long as this one may forward to it.
    std::shared_ptr<SecureStoreBackend> m_real;
    // The entry still to be refused; empty once that has happened.
    QString m_key;
};

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data is no test of
// its own: it supplies the rows for the slot of the same name, which then runs once per row.
class TestSettingsHome : public QObject {
    Q_OBJECT
private slots:
    void rowsShowLiveValuesAndLeaveFailedOnesLoading();
    void anUnreadableAccountListHoldsUpNoOtherRow();
    void storageRequestsBadgeAndStore();
    void cloudStorageOpensAsTheDrawerDoes();
    void searchFindsBySubstring_data();
    void searchFindsBySubstring();
    void searchIndexHoldsTheSettingsInOrder();
    void searchShowsResultsOrSaysNothingMatches();
    void logOutMovesToTheNextAccountAndClearsItsTraces();
    void logOutOfAllDevicesOfTheLastAccountEndsAtSignIn();
    void aDeviceSignedInByQrCannotLogOutOthers();
    void aKeyringThatKeepsTheKeysIsToldInWords();
    void screenshots();
};

// Takes one screen through three states: a first load with one request refused, a changed user
// record, and a second load that succeeds. A failed row must neither stop the others nor show a
// made-up value.
void TestSettingsHome::rowsShowLiveValuesAndLeaveFailedOnesLoading()
{
    SettingsHarness h;
    h.fake->devices = {FakeSettings::device("d1", "This PC", true),
                       FakeSettings::device("d2", "Phone", false),
                       FakeSettings::device("d3", "Browser", false)};
    // The folder list is refused: its row keeps its spinner, the rest load on.
    h.fake->refuse.insert("GET /api/v1/folders", {{"status", 500}, {"code", "internal"}, {"message", "No."}});
    QVERIFY(h.start());
    auto *screen = h.show(new SettingsScreen());
    QTRY_COMPARE(h.valueOf(screen, "settings-row-devices"), QStringLiteral("3"));
    // The plain compares below do not retry, so a value still on its way there would fail at once.
    // Waiting for this row as well as the device count gives them time to arrive.
    QTRY_VERIFY(h.find("settings-row-policy"));
    QCOMPARE(h.valueOf(screen, "settings-row-accounts"), QStringLiteral("1 signed in"));
    QCOMPARE(h.valueOf(screen, "settings-row-account"), QStringLiteral("@ann"));
    QCOMPARE(h.valueOf(screen, "settings-row-privacy"), QStringLiteral("Contacts"));
    QCOMPARE(h.valueOf(screen, "settings-row-cloud"), QStringLiteral("1.2 GB of 5 GB"));
    QVERIFY(h.spinning(screen, "settings-row-folders"));
    QCOMPARE(h.find<QLabel>("settings-profile-name")->text(), QStringLiteral("Ann Lee 🌿"));
    // The name in the large title style.
    QCOMPARE(h.find<QLabel>("settings-profile-name")->font().pixelSize(), 16);
    QCOMPARE(h.find<QLabel>("settings-profile-name")->font().weight(), QFont::DemiBold);
    QCOMPARE(h.find<QLabel>("settings-profile-line")->text(), QStringLiteral("+15550001  •  @ann"));

    // The record changes: the home follows at once; without a name or a
    // username the header and the account row say so.
    h.store->setMe(
        QJsonObject{{"id", "u1"}, {"phone_number", "+15550001"}, {"created_at", "2025-01-01T00:00:00Z"}});
    // The new record holds just an id, a phone number and a creation time, so the rows and the
    // header show their fallbacks; the privacy row goes from "Contacts" to "Everybody".
    QTRY_COMPARE(h.valueOf(screen, "settings-row-account"), QStringLiteral("Not set"));
    QCOMPARE(h.find<QLabel>("settings-profile-name")->text(), QStringLiteral("Your account"));
    QCOMPARE(h.valueOf(screen, "settings-row-privacy"), QStringLiteral("Everybody"));

    // Zero folders read "None" once they load.
    runSync(screen->loadRowValues());
    QCOMPARE(h.valueOf(screen, "settings-row-folders"), QStringLiteral("None"));
}

// The account list comes from the keyring, while devices and folders come from the server. An
// exception in the keyring read must therefore end just its own row and not the loading of the
// rest.
void TestSettingsHome::anUnreadableAccountListHoldsUpNoOtherRow()
{
    SettingsHarness h;
    h.fake->devices = {FakeSettings::device("d1", "This PC", true)};
    QVERIFY(h.start());
    // The screen reads the account list first; that one read is refused.
    auto refusing = std::make_shared<RefusingOnce>(h.keyring, TokenStorage::kAccountsKey);
    // Swapped in after start(), so no read made during start-up can use up the single refusal
    // before the screen exists.
    SecureStore::setBackend(refusing);
    auto *screen = h.show(new SettingsScreen());
    QTRY_COMPARE(h.valueOf(screen, "settings-row-devices"), QStringLiteral("1"));
    // Ties the spinner checked below to the refused read; without this it could have another
    // cause.
    QVERIFY(refusing->refused());
    QTRY_VERIFY(h.find("settings-row-policy"));
    QTRY_COMPARE(h.valueOf(screen, "settings-row-folders"), QStringLiteral("None"));
    QVERIFY(h.spinning(screen, "settings-row-accounts"));
    SecureStore::setBackend(h.keyring);
}

// Follows data both ways: the storage figures go from the home into the store, and the count of
// requests comes from the store back to the home. A count of 2 shows a badge reading "2", while 0
// takes the badge label away instead of showing a zero.
void TestSettingsHome::storageRequestsBadgeAndStore()
{
    SettingsHarness h;
    QVERIFY(h.start());
    int told = 0;
    // Connected before the screen is made, so the change caused by its first load is not missed.
    QObject::connect(h.store.get(), &ChatsStore::changed, h.store.get(), [&told] { ++told; });
    auto *screen = h.show(new SettingsScreen());
    // The usage the home reads reaches the store and its listeners (an open drive).
    QTRY_VERIFY(h.store->storageFigures().has_value());
    // 5368709120 is 5 × 1024 × 1024 × 1024 bytes, the limit that the storage row words as "5 GB".
    QCOMPARE(h.store->storageFigures()->limit, 5368709120LL);
    QVERIFY(told > 0);
    h.store->setStorageRequests(2);
    // The row is looked up again on each try instead of being held by pointer, so a row that was
    // rebuilt for the new count is found too.
    QTRY_VERIFY(h.find("settings-row-cloud") &&
                h.find("settings-row-cloud")->findChild<QLabel *>("settings-row-badge"));
    QCOMPARE(h.find("settings-row-cloud")->findChild<QLabel *>("settings-row-badge")->text(),
             QStringLiteral("2"));
    h.store->setStorageRequests(0);
    QTRY_VERIFY(!h.find("settings-row-cloud")->findChild<QLabel *>("settings-row-badge"));
    Q_UNUSED(screen);
}

// Two things decide what opens. The window's width picks the form: a dialog at 1000, a page at
// 600. The way in picks the section: the row goes to the requests while one is waiting, and the
// search entry goes to all files.
void TestSettingsHome::cloudStorageOpensAsTheDrawerDoes()
{
    SettingsHarness h;
    QVERIFY(h.start({QStringLiteral("u1")}, {1000, 800}));
    auto *home = h.show(new SettingsScreen());
    h.store->setStorageRequests(1);
    // The tap below must come after the home has taken in the waiting request, and the badge is
    // the sign of that.
    QTRY_VERIFY(h.find("settings-row-cloud") &&
                h.find("settings-row-cloud")->findChild<QLabel *>("settings-row-badge"));
    // Gives null both when there is no dialog and when one exists but is hidden, so it can be
    // polled while a dialog opens.
    const auto openedDialog = [&h]() -> CloudStorageScreen * {
        auto *dialog = h.window->findChild<CloudStorageDialog *>();
        return dialog && dialog->isVisible() ? dialog->screen() : nullptr;
    };
    // Needs an open dialog, since the one it finds is used unchecked. It then waits until the
    // dialog can no longer be found, so the next openedDialog() cannot return the old one.
    const auto closeDialog = [&h] {
        h.window->findChild<CloudStorageDialog *>()->accept();
        QTRY_VERIFY(!h.find<CloudStorageDialog>("cloud-storage-dialog"));
    };
    // Wide: a dialog over the settings, which stay the page shown; a waiting
    // request opens the requests.
    h.tap(home, "settings-row-cloud");
    QTRY_VERIFY(openedDialog());
    QCOMPARE(openedDialog()->place().section, DriveSection::Requests);
    QCOMPARE(h.navigator->top(), home);
    closeDialog();
    // The search entry always opens all files.
    home->searchField()->setText(QStringLiteral("cloud"));
    auto *list = h.find<QListView>("settings-search-list");
    QVERIFY(list && list->model()->rowCount() > 0);
    QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("Cloud Storage"));
    // Sends the list's signal directly, so this step does not depend on whether the desktop opens
    // items with one click or two. Real keys and clicks are tried in
    // searchShowsResultsOrSaysNothingMatches().
    emit list->activated(list->model()->index(0, 0));
    QTRY_VERIFY(openedDialog());
    QCOMPARE(openedDialog()->place().section, DriveSection::All);
    closeDialog();
    // Ends the search, so that the rows are back for the tap on the storage row.
    home->searchField()->clear();
    // Narrow: a page on the settings' own page stack.
    h.window->resize(600, 800);
    // The width at the moment of the tap chooses between dialog and page, so the resize must have
    // taken effect first.
    QTRY_COMPARE(h.window->width(), 600);
    h.tap(home, "settings-row-cloud");
    // There is no wait here: the page must be on top by the time tap() returns. The cast gives
    // null for a page of another type.
    auto *page = qobject_cast<CloudStorageScreen *>(h.navigator->top());
    QVERIFY(page);
    QCOMPARE(page->place().section, DriveSection::Requests);
    QVERIFY(!h.window->findChild<CloudStorageDialog *>());
}

// Each row is a query with the exact titles it must give. Together they fix the rule: blanks at
// the ends are dropped, letter case is ignored, and the rest is sought as one piece in title,
// keywords and breadcrumb. So "two factor" finds a setting while "twofactor" finds none, and
// blanks alone match nothing instead of everything.
void TestSettingsHome::searchFindsBySubstring_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("keyword only") << "dark" << QStringList{"Theme"};
    QTest::newRow("keywords of two areas") << "space" << QStringList{"Cloud Storage", "Cache"};
    QTest::newRow("breadcrumb") << "help" << QStringList{"Ask a question", "FAQ", "Check for updates"};
    // Only "Switch account" has the word in its title; the other five are there to show that the
    // breadcrumb counts.
    QTest::newRow("capitals, title and breadcrumb")
        << "ACCOUNT"
        << QStringList{"Username", "Bio", "Phone number", "Birthday", "Personal channel", "Switch account"};
    QTest::newRow("symbol keyword") << "@" << QStringList{"Username"};
    QTest::newRow("blanks around") << "  theme  " << QStringList{"Theme"};
    QTest::newRow("inner part of a title") << "ache" << QStringList{"Cache"};
    QTest::newRow("title and a keyword") << "bio" << QStringList{"Bio", "Passcode lock"};
    QTest::newRow("inner blank kept") << "two factor" << QStringList{"Two-step verification"};
    QTest::newRow("written together") << "twofactor" << QStringList{};
    QTest::newRow("blanks only") << "   " << QStringList{};
}

void TestSettingsHome::searchFindsBySubstring()
{
    QFETCH(QString, text);
    QFETCH(QStringList, titles);
    QCOMPARE(titlesFor(text), titles);
}

// Pins the whole index, so adding, dropping or moving a setting means changing this list too. The
// order matters to users because results keep it: "space" gives Cloud Storage before Cache, as
// they stand here.
void TestSettingsHome::searchIndexHoldsTheSettingsInOrder()
{
    // Only the settings that have a home screen of their own are found; the
    // start-at-login switch and the proxy are reached from their screens.
    const QStringList expected{"Username",
                               "Bio",
                               "Phone number",
                               "Birthday",
                               "Personal channel",
                               "Theme",
                               "Message text size",
                               "Message corners",
                               "Wallpaper",
                               "Name colour",
                               "Send with Enter",
                               "Open links in the app",
                               "Swipe a chat",
                               "Chat list density",
                               "Last seen and online",
                               "Who can message me",
                               "Who can call me",
                               "Profile photo visibility",
                               "Blocked users",
                               "Passcode lock",
                               "Two-step verification",
                               "Push notifications",
                               "In-app sounds",
                               "Badge on the app icon",
                               "Cloud Storage",
                               "Automatic media download",
                               "Cache",
                               "Data used",
                               "Power saving",
                               "Chat folders",
                               "Devices",
                               "Language",
                               "Show translate button",
                               "Ask a question",
                               "FAQ",
                               "Check for updates",
                               "Switch account"};
    QStringList titles;
    for (const SettingsEntry &entry : SettingsSearchModel::index())
        titles.append(entry.title);
    QCOMPARE(titles, expected);
    // Asked as queries as well, because a keyword or breadcrumb of some other entry could match
    // these words even with no such title in the index.
    QCOMPARE(titlesFor("proxy"), QStringList{});
    QCOMPARE(titlesFor("autostart"), QStringList{});
}

// Takes the field through blanks, a text without a match and texts with one, then opens one result
// with Enter and one with a click.
void TestSettingsHome::searchShowsResultsOrSaysNothingMatches()
{
    SettingsHarness h;
    QVERIFY(h.start());
    auto *screen = h.show(new SettingsScreen());
    QLineEdit *field = screen->searchField();
    // Blanks keep the rows and no clear button.
    QTest::keyClicks(field, "   ");
    QVERIFY(!screen->searching());
    QVERIFY(!h.find("settings-search-clear")->isVisible());
    // Removes the three blanks, so the message checked below quotes just the text typed next.
    field->clear();
    QTest::keyClicks(field, "zebra ");
    QVERIFY(screen->searching());
    // The message quotes the text as typed, with its trailing blank, although matching ignores
    // blanks at the ends.
    QCOMPARE(screen->results()->emptyText(), QStringLiteral("No setting matches \"zebra \"."));
    // The icon and the message stand as one block in the middle.
    auto *empty = h.find<QWidget>("settings-search-empty");
    auto *icon = h.find<QWidget>("settings-search-empty-icon");
    auto *message = h.find<QWidget>("settings-search-empty-text");
    // Positions mean something only once the message is shown and laid out.
    QTRY_VERIFY(message->isVisible());
    // The middle between the icon's top and the message's bottom. A top of 300 and a bottom of 400
    // give 350, which is right for a height of 700. The 2 pixels allowed below leave room for
    // rounding in the halves.
    const int blockMiddle = (icon->geometry().top() + message->geometry().bottom()) / 2;
    QVERIFY2(std::abs(blockMiddle - empty->height() / 2) <= 2,
             qPrintable(QStringLiteral("%1 of %2").arg(blockMiddle).arg(empty->height())));
    // A result opens its screen with Enter.
    field->setText(QStringLiteral("blocked"));
    QListView *list = screen->results()->view();
    // With exactly one match, row 0 is known to be the wanted entry when it is selected and opened
    // below.
    QCOMPARE(list->model()->rowCount(), 1);
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Return);
    // An entry can lead to a screen that holds more than its own setting: the one for blocked
    // users opens the privacy screen.
    QTRY_COMPARE(h.navigator->top()->objectName(), QStringLiteral("privacy-settings-screen"));
    h.navigator->pop();
    // Where the desktop opens items with one click, a click opens one page.
    const SingleClickDesktop singleClick;
    field->setText(QStringLiteral("language"));
    // Taken before the click, so the compare at the end counts just the pages this click opens.
    const int depth = h.navigator->depth();
    // An item view gets its mouse events through the viewport, and visualRect() is in the
    // viewport's coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 0)).center());
    QTRY_COMPARE(h.navigator->top()->objectName(), QStringLiteral("language-screen"));
    // With single-click activation a view reports one click as both clicked and activated. A page
    // opened twice might arrive late, so events run for a moment before the depth is compared; two
    // pages would give depth + 2.
    QTest::qWait(50);
    QCOMPARE(h.navigator->depth(), depth + 1);
}

// Logs u1 out while u2 stays stored, then looks in each place where u1 could have left something:
// the session, the keyring, the server and the cache folders.
void TestSettingsHome::logOutMovesToTheNextAccountAndClearsItsTraces()
{
    SettingsHarness h;
    QVERIFY(h.start({"u1", "u2"}));
    touch(ApiCache(QStringLiteral("u1")).folderPath());
    touch(ApiCache(QStringLiteral("u2")).folderPath());
    // The image folder takes no account id, so it is shared by the accounts and goes as a whole,
    // unlike the offline copies.
    touch(CachedImage::folder());
    auto *screen = h.show(new SettingsScreen());
    QTRY_COMPARE(h.valueOf(screen, "settings-row-accounts"), QStringLiteral("2 signed in"));
    // The task stops at its confirmation dialog, so it is held instead of awaited; pressing the
    // button below lets it go on.
    auto running = screen->logout(false);
    QVERIFY(SettingsHarness::press("confirm-logout", "confirm-action"));
    // Most checks below do not retry, so by the time the next account's home shows, the session
    // must have switched and the files must be gone.
    QTRY_COMPARE(h.navigator->top()->objectName(), QStringLiteral("home-page"));
    QCOMPARE(h.session->servedUserId(), std::optional<QString>("u2"));
    QCOMPARE(runSync(h.tokens->accounts()).size(), 1);
    // The push token was withdrawn and the server told, with u1's own tokens.
    const QList<FakeRequest> pushed = h.server.requests("POST", "/api/v1/devices/push-token");
    // Only the first request is looked at; later ones, which may belong to the next account, are
    // not pinned.
    QVERIFY(!pushed.isEmpty());
    QCOMPARE(pushed.first().header("authorization"), QByteArray("Bearer access-u1"));
    // Comparing the whole list fixes the count too: one log-out, for one refresh token.
    QCOMPARE(h.asked("POST", "/api/v1/auth/logout"), QStringList{"{\"refresh_token\":\"refresh-u1\"}"});
    QCOMPARE(h.server.requestCount("POST", "/api/v1/auth/logout-all"), 0);
    // Its offline copies and the image cache are gone; the other account's copies stay.
    QVERIFY2(!QDir(ApiCache(QStringLiteral("u1")).folderPath()).exists(),
             qPrintable(QDir(ApiCache(QStringLiteral("u1")).folderPath()).entryList(QDir::Files).join(',')));
    QVERIFY(QDir(ApiCache(QStringLiteral("u2")).folderPath()).exists());
    // Looks for the planted file and not the folder, since the folder may have been made again for
    // the next account.
    QVERIFY(!QFile::exists(CachedImage::folder() + QStringLiteral("/kept")));
    // The settings of the next account are a new service.
    QVERIFY(h.session->settings());
}

// Tries a cancelled log-out, then a confirmed one. Logging out everywhere calls logout-all in
// place of the plain log-out, hence the counts of 1 and 0. With no account left there is nobody to
// move to, so the sign-in page shows and the session has no settings service.
void TestSettingsHome::logOutOfAllDevicesOfTheLastAccountEndsAtSignIn()
{
    SettingsHarness h;
    // The way this device signed in matters: "otp" gets as far as the confirmation, while "qr" is
    // turned away before it.
    h.fake->devices = {FakeSettings::device("d1", "This PC", true, "otp")};
    QVERIFY(h.start());
    auto *screen = h.show(new SettingsScreen());
    // Cancelling changes nothing.
    {
        auto cancelled = screen->logout(true);
        QVERIFY(SettingsHarness::press("confirm-logout", "confirm-cancel"));
        // The count is taken once the cancelled task has finished, so a request sent late by it
        // would not be missed.
        QTRY_VERIFY(cancelled.isReady());
        QCOMPARE(h.server.requestCount("POST", "/api/v1/auth/logout-all"), 0);
    }
    auto running = screen->logout(true);
    QVERIFY(SettingsHarness::press("confirm-logout", "confirm-action"));
    QTRY_COMPARE(h.navigator->top()->objectName(), QStringLiteral("login-page"));
    QCOMPARE(h.server.requestCount("POST", "/api/v1/auth/logout-all"), 1);
    QCOMPARE(h.server.requestCount("POST", "/api/v1/auth/logout"), 0);
    QVERIFY(runSync(h.tokens->accounts()).isEmpty());
    QVERIFY(!h.session->settings());
}

// A device signed in by QR gets a notice with a single way out instead of the confirmation.
// Nothing is sent to the server and the account stays stored.
void TestSettingsHome::aDeviceSignedInByQrCannotLogOutOthers()
{
    SettingsHarness h;
    h.fake->devices = {FakeSettings::device("d1", "This PC", true, "qr"),
                       FakeSettings::device("d2", "Phone", false)};
    QVERIFY(h.start());
    auto *screen = h.show(new SettingsScreen());
    auto running = screen->logout(true);
    QDialog *notice = SettingsHarness::dialog("qr-logout-refused");
    QVERIFY(notice);
    QCOMPARE(
        notice->findChild<QLabel *>("notice-body")->text(),
        QStringLiteral("This device was signed in with a QR code, so it can only log itself out. Use your "
                       "phone to log out other devices."));
    QVERIFY(SettingsHarness::press("qr-logout-refused", "notice-ok"));
    QTRY_VERIFY(running.isReady());
    QCOMPARE(h.server.requestCount("POST", "/api/v1/auth/logout-all"), 0);
    QCOMPARE(runSync(h.tokens->accounts()).size(), 1);
    // The flag must be down again after a refusal too, and not only after a log-out that went
    // through.
    QVERIFY(!screen->loggingOut());
}

// A keyring that will not delete must not hold the user in the account: the log-out still ends at
// the sign-in page, and a short message tells what was left for later.
void TestSettingsHome::aKeyringThatKeepsTheKeysIsToldInWords()
{
    SettingsHarness h;
    QVERIFY(h.start());
    auto *screen = h.show(new SettingsScreen());
    // Switched on after start(), so it is the log-out's own removals that fail.
    h.keyring->failRemoves(true);
    auto running = screen->logout(false);
    QVERIFY(SettingsHarness::press("confirm-logout", "confirm-action"));
    QTRY_COMPARE(h.navigator->top()->objectName(), QStringLiteral("login-page"));
    QTRY_VERIFY(h.snackText().startsWith(QStringLiteral("You are signed out.")));
    QVERIFY(h.snackText().contains(QStringLiteral("removed at the next start")));
    h.keyring->failRemoves(false);
}

// Saves twelve pictures: two themes, two sizes, and three states of the page (rows, search
// results, no match). The names carry theme and width, such as "settings-home-dark-420", so no
// picture overwrites another.
void TestSettingsHome::screenshots()
{
    for (const bool dark : {false, true}) {
        // Applied before the harness is made, so the widgets are built in the theme they are
        // pictured in.
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        for (const QSize size : {QSize(420, 900), QSize(900, 1100)}) {
            SettingsHarness h;
            // A long name with emoji puts the header's layout to the test, above all at the width
            // of 420.
            h.fake->me.insert("display_name", "Maximiliana Konstantinopoulou-Vanderbilt 🦊✨");
            h.fake->devices = {FakeSettings::device("d1", "This PC", true)};
            QVERIFY(h.start({"u1", "u2"}, size));
            h.store->setStorageRequests(3);
            auto *screen = h.show(new SettingsScreen());
            // Waits for these two rows, so that the picture does not catch them still loading.
            QTRY_VERIFY(h.find("settings-row-policy"));
            QTRY_COMPARE(h.valueOf(screen, "settings-row-folders"), QStringLiteral("None"));
            const QString suffix = QStringLiteral("%1-%2").arg(dark ? "dark" : "light").arg(size.width());
            QVERIFY(saveScreenShot(h.window.get(), QStringLiteral("settings-home-") + suffix));
            screen->searchField()->setText(QStringLiteral("storage"));
            QVERIFY(saveScreenShot(h.window.get(), QStringLiteral("settings-search-") + suffix));
            screen->searchField()->setText(QStringLiteral("nothing here"));
            QVERIFY(saveScreenShot(h.window.get(), QStringLiteral("settings-search-empty-") + suffix));
        }
    }
    AppTheme::instance().apply(Brightness::Light);
}

// Makes the program's main(). The include below it is needed because the Q_OBJECT class is defined
// in a .cpp file, so its moc output has to be compiled in here.
QTEST_MAIN(TestSettingsHome)
#include "tst_settings_home.moc"
