/*
 * Drives the account page and the number-change page against a fake server and compares what the
 * page shows, what was requested and what the store holds. A test that needs a page builds its own
 * SettingsHarness, sets up h.fake before start() when the loaded record must differ, opens a
 * screen with h.show() and acts through named widgets or the screen's methods. runSync() carries a
 * coroutine to its end; a test that has to act halfway keeps the task in a variable and finishes
 * it later. The theme and the file picker belong to the whole process, so tests that change them
 * set them back.
 */
#include "SettingsHarness.h"

#include "BlockedPrivateFolder.h"
#include "FakeFault.h"
#include "PngBytes.h"
#include "ScreenShot.h"
#include "features/attach/FilePicking.h"
#include "features/settings/AccountScreen.h"
#include "features/settings/ChangeNumberScreen.h"
#include "features/settings/SettingsPageKit.h"
#include "features/viewers/PhotoCropScreen.h"
#include "widgets/settings/SectionTextArea.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QToolButton>

namespace {

// The walk starts at the widget itself, so a section is its own answer. A null widget skips the
// loop and gives null, which footerOf() counts on for a name that is not on the page.
SettingsSection *sectionOf(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (auto *section = qobject_cast<SettingsSection *>(w))
            return section;
    return nullptr;
}

// The marker text differs from an empty footer on purpose: a comparison with QString() must fail
// when the field has no section, not pass as "no message".
QString footerOf(SettingsHarness &h, const QString &field)
{
    SettingsSection *section = sectionOf(h.find(field));
    return section ? section->footerText() : QStringLiteral("<no section>");
}

void type(SettingsHarness &h, const QString &field, const QString &text)
{
    // As typed: an edit by the person (keyClicks cannot send emoji).
    auto *input = h.find<SectionTextField>(field)->input();
    // With everything selected, insert() replaces the old text, so callers pass the complete new
    // value. The field has to be on the page already, as the result of find() is used unchecked.
    input->selectAll();
    input->insert(text);
}

// The bio takes lines: typed into its text area, as the person would.
void typeBio(SettingsHarness &h, const QString &text)
{
    auto *input = h.find<SectionTextArea>("account-bio")->input();
    // The selection makes the insert replace the earlier bio, so a test can try several lengths in
    // a row without clearing the field between them.
    input->selectAll();
    input->insertPlainText(text);
}

// The clickable button is a child of the account-save widget. False stands both for a disabled
// button and for one that was not found.
bool saveEnabled(SettingsHarness &h)
{
    auto *check = h.find("account-save");
    auto *button = check ? check->findChild<QToolButton *>("app-bar-check") : nullptr;
    return button && button->isEnabled();
}

} // namespace

// Qt Test runs the private slots in this order and takes a slot ending in _data as the source of
// rows for the slot it is named after. The class has no fields, so what one test sets up in its
// harness does not reach the next.
class TestSettingsAccount : public QObject {
    Q_OBJECT
private slots:
    void saveSendsTheFourFieldsAndPlacesEachRefusal();
    void typedTextOutlivesAUserRecordChange();
    void aRequestWithoutAnswerIsToldOverThePhoto();
    void aPhotoThatCannotBeKeptIsToldOverThePhoto();
    void aBusyPhotoShowsACentredIndicator();
    void birthdayAndTheSaveCheck();
    void bioFooterCountsCharacters_data();
    void bioFooterCountsCharacters();
    void bioGrowsToFourLinesAndRefusesPastTheLimit();
    void linksKeepOnlyCompleteOnesAndStopAtFive();
    void personalChannelWithoutCandidates();
    void profileCodeNeedsASavedUsername();
    void exportKeepsTheServersOrderAndSaysWhereItFailed();
    void deletionAsksForTheSmsCodeAndLeavesLikeALogOut();
    void changeOfNumberUpdatesTheStoredAccount();
    void screenshots();
};

// Edits three fields, then replaces the record through the store. The page has to redraw from the
// new record while leaving the edited fields alone.
void TestSettingsAccount::typedTextOutlivesAUserRecordChange()
{
    SettingsHarness h;
    QVERIFY(h.start());
    h.show(new AccountScreen());
    type(h, "account-name", QStringLiteral("Typed name 🦊"));
    type(h, "account-username", QStringLiteral("typed_user"));
    typeBio(h, QStringLiteral("Typed bio"));
    // The record changes under the page (a photo set elsewhere, another device).
    QJsonObject changed = *h.store->me();
    // This name differs from the typed one, so a page that refilled its fields from the record
    // would be caught by the comparison below.
    changed.insert("display_name", "Renamed elsewhere");
    // The photo gives the page a visible change to make. Without it, a page that ignored the
    // record would pass the checks on the typed text as well.
    changed.insert("avatar_url", "https://cdn.example/new.png");
    h.store->setMe(changed);
    QVERIFY(h.find("account-remove-photo")); // the page did follow the record
    QCOMPARE(h.find<SectionTextField>("account-name")->text(), QStringLiteral("Typed name 🦊"));
    QCOMPARE(h.find<SectionTextField>("account-username")->text(), QStringLiteral("typed_user"));
    QCOMPARE(h.find<SectionTextArea>("account-bio")->text(), QStringLiteral("Typed bio"));
    // The text alone would also match in a field that the redraw had left hidden.
    QVERIFY(h.find<SectionTextField>("account-username")->isVisible());
    QVERIFY(saveEnabled(h));
}

// Saves three times: a taken username, a refused bio and a request that is accepted. Each refusal
// has to appear under the field it concerns and leave the other one's footer as it was.
void TestSettingsAccount::saveSendsTheFourFieldsAndPlacesEachRefusal()
{
    SettingsHarness h;
    // Held without the @, while the field is given "@taken": the refusal shows that the sign does
    // not count as part of the name.
    h.fake->takenUsernames.insert("taken");
    QVERIFY(h.start());
    auto *screen = h.show(new AccountScreen());
    // The untouched form equals the record, so there is nothing to save yet.
    QVERIFY(!saveEnabled(h));
    type(h, "account-username", "@taken");
    QVERIFY(saveEnabled(h));
    runSync(screen->save());
    QCOMPARE(footerOf(h, "account-username"), QStringLiteral("That username is taken. Try another."));
    QCOMPARE(footerOf(h, "account-name"), QString());
    // The typed text stays; a keystroke clears the username's error.
    QCOMPARE(h.find<SectionTextField>("account-username")->text(), QStringLiteral("@taken"));
    QTest::keyClick(h.find<SectionTextField>("account-username")->input(), Qt::Key_Backspace);
    QVERIFY(footerOf(h, "account-username").startsWith(QStringLiteral("People can find you")));

    // This entry serves a single request: the second save after it goes through although nobody
    // takes the entry out. Its "field" value names the bio, where the message is then expected.
    h.fake->refuse.insert(
        "PATCH /api/v1/users/me",
        {{"status", 400}, {"code", "bio_too_long"}, {"message", "Too long."}, {"field", "bio"}});
    type(h, "account-username", " @annie ");
    typeBio(h, "Hi 👋");
    runSync(screen->save());
    QCOMPARE(h.find<QLabel>("account-bio-footer")->text(), QStringLiteral("Too long."));
    // The first 19 characters are exactly "People can find you", so the usual hint is still there
    // and the bio's refusal did not spill over to the username.
    QCOMPARE(footerOf(h, "account-username").left(19), QStringLiteral("People can find you"));

    runSync(screen->save());
    // The unchanged name and birthday are sent along with the edited fields. " @annie " has lost
    // its spaces and its @ on the way, and last() passes over the refused saves. As the body is
    // compared as text, the order of the keys counts too.
    QCOMPARE(h.asked("PATCH", "/api/v1/users/me").last(),
             QStringLiteral(R"({"username":"annie","display_name":"Ann Lee 🌿","bio":"Hi 👋","birthday":""})"));
    QCOMPARE(h.snackText(), QStringLiteral("Saved."));
    // The answer is the record now, so the form is clean again.
    QCOMPARE(h.store->me()->value("username").toString(), QStringLiteral("annie"));
    // Typing the stored value again is no change: the check depends on how the fields differ from
    // the record, not on whether someone edited them.
    type(h, "account-username", "annie");
    QVERIFY(!saveEnabled(h));
}

// A dropped connection concerns no single field, so the message goes to the footer of the photo's
// section, and the typed name stays for another try.
void TestSettingsAccount::aRequestWithoutAnswerIsToldOverThePhoto()
{
    SettingsHarness h;
    QVERIFY(h.start());
    auto *screen = h.show(new AccountScreen());
    type(h, "account-name", "Ann");
    // The fault is set after start() and for PATCH alone, so loading the page is not affected.
    h.server.failNextOn("PATCH", "/api/v1/users/me", FakeFault::drop());
    runSync(screen->save());
    QCOMPARE(footerOf(h, "account-set-photo"),
             QStringLiteral("Can't reach the server. Check your connection and try again."));
    QCOMPARE(h.find<SectionTextField>("account-name")->text(), QStringLiteral("Ann"));
}

// A cropped photo that cannot be kept on disk for its upload says so where
// the page tells its failures, sends nothing and leaves the photo rows usable.
void TestSettingsAccount::aPhotoThatCannotBeKeptIsToldOverThePhoto()
{
    SettingsHarness h;
    QVERIFY(h.start());
    auto *screen = h.show(new AccountScreen());
    // The camera button sits over the avatar's lower right corner.
    auto *photo = h.find<QWidget>("account-photo");
    auto *camera = h.find<QWidget>("account-photo-camera");
    // Sharing a parent puts both geometries in the same coordinates, which the comparisons below
    // need.
    QCOMPARE(camera->parentWidget(), photo->parentWidget());
    QCOMPARE(camera->geometry().bottomRight(), photo->parentWidget()->rect().bottomRight());
    // The corner alone would also fit a button beside the photo; its centre has to lie on the
    // photo as well.
    QTRY_VERIFY(photo->geometry().contains(camera->geometry().center()));
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("me.png"));
    QVERIFY(writePng(picture, {640, 480}, Qt::darkGreen));
    // Stands in for the file dialog and answers at once with the picture written above.
    FilePicking::setPicker(
        [picture](FilePicking::Request) -> QCoro::Task<QStringList> { co_return {picture}; });
    // The picker would outlive this test. The guard clears it even when a failed check returns
    // early from the function.
    const auto forget = qScopeGuard([] { FilePicking::setPicker({}); });
    BlockedPrivateFolder blocked;
    // If the folder were not really blocked, the photo could be kept and the checks below would be
    // testing something else.
    QVERIFY(blocked.blocked());

    h.tap(screen, QStringLiteral("account-set-photo"));
    PhotoCropScreen *crop = nullptr;
    // The assignment is repeated on every try, because the account page may still be on top at
    // first. done() has to wait until the crop page reports that it is ready.
    QTRY_VERIFY((crop = qobject_cast<PhotoCropScreen *>(h.navigator->top())) && crop->isReady());
    crop->done();
    // The crop page closes before the failure is known, so the footer is awaited separately
    // afterwards.
    QTRY_COMPARE(h.navigator->top(), screen);
    QTRY_COMPARE(footerOf(h, "account-set-photo"), SettingsPageKit::kFailure);
    QVERIFY(h.find("account-set-photo")->isEnabled());
    // Loading the profile uses the same users/me path, so there the method is checked too: a read
    // is fine, a PATCH is not. Under media, any request at all fails the test.
    for (const FakeRequest &request : h.server.requests())
        QVERIFY2(!request.path.startsWith(QStringLiteral("/api/v1/media")) &&
                     !(request.method == "PATCH" && request.path == QStringLiteral("/api/v1/users/me")),
                 qPrintable(request.path));
}

// While the photo changes, a centred progress indicator stands in the
// avatar's 88 x 88 place; drawn in both themes.
void TestSettingsAccount::aBusyPhotoShowsACentredIndicator()
{
    for (const bool dark : {false, true}) {
        // Applied before the page is built, so the widgets are created under the theme being
        // drawn.
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        SettingsHarness h;
        QVERIFY(h.start());
        auto *screen = h.show(new AccountScreen());
        // The request stays open until answerPending() below, which holds the page in its busy
        // state for as long as the checks take.
        h.server.failNextOn("PATCH", "/api/v1/users/me", FakeFault::hang());
        // A QCoro task starts running when it is called, so the request goes out without being
        // awaited. The task is kept here and handed to runSync() once the answer has been given.
        QCoro::Task<> removal = screen->removeAvatar();
        ProgressIndicator *busy = nullptr;
        QTRY_VERIFY((busy = h.find<ProgressIndicator>("account-photo-busy")) != nullptr);
        QVERIFY(busy->state().kind == ProgressIndicator::State::Kind::Spinner);
        const QWidget *place = busy->parentWidget();
        QCOMPARE(place->size(), QSize(88, 88));
        // geometry() is relative to the parent and so is its rect(), which makes the two centres
        // comparable. The wait leaves the layout time to settle.
        QTRY_COMPARE(busy->geometry().center(), place->rect().center());
        QVERIFY(busy->width() < 88 && busy->width() == busy->height());
        QVERIFY(!h.find("account-photo-camera")->isEnabled());
        QVERIFY(saveScreenShot(h.window.get(),
                               QStringLiteral("settings-account-photo-busy-%1").arg(dark ? "dark" : "light"),
                               ScreenMotion::KeepsMoving));
        // Exactly one request may be open, the removal's PATCH; its id is needed to answer it.
        const QList<int> held = h.server.pendingRequests();
        QCOMPARE(held.size(), 1);
        // The reply to a profile change is the whole record, so the fake's current one is sent
        // back.
        QVERIFY(h.server.answerPending(held.first(), FakeResponse::data(h.fake->me)));
        runSync(std::move(removal));
        QVERIFY(!h.find("account-photo-busy"));
        QVERIFY(h.find("account-photo"));
    }
    // The loop ends in the dark theme, and later tests expect the light one.
    AppTheme::instance().apply(Brightness::Light);
}

void TestSettingsAccount::birthdayAndTheSaveCheck()
{
    SettingsHarness h;
    // Has to be in place before start(), which loads the record the page is filled from.
    h.fake->me.insert("birthday", "1990-04-02");
    QVERIFY(h.start());
    auto *screen = h.show(new AccountScreen());
    QCOMPARE(h.valueOf(screen, "account-birthday"), QStringLiteral("1990-04-02"));
    screen->setBirthday(QDate(1990, 4, 2));
    QVERIFY(!saveEnabled(h)); // the same date again changes nothing
    QVERIFY(h.find("account-remove-birthday"));
    // An empty date differs from the stored 1990-04-02, so removing it turns the save check on.
    h.tap(screen, "account-remove-birthday");
    QCOMPARE(h.valueOf(screen, "account-birthday"), QStringLiteral("Not set"));
    QVERIFY(saveEnabled(h));
    runSync(screen->save());
    // A removed birthday is sent as an empty text rather than left out. The closing brace in the
    // pattern holds because birthday is the last of the four keys.
    QVERIFY(h.asked("PATCH", "/api/v1/users/me").last().endsWith(QStringLiteral("\"birthday\":\"\"}")));
    // The year is padded to four digits: 987 becomes "0987", and month and day get two digits
    // each.
    QCOMPARE(AccountScreen::formatDate(QDate(987, 1, 5)), QStringLiteral("0987-01-05"));
}

// The footer shows 70 minus the length, so 69 letters leave 1. That row also covers the singular
// "character".
void TestSettingsAccount::bioFooterCountsCharacters_data()
{
    QTest::addColumn<QString>("bio");
    QTest::addColumn<QString>("footer");
    QTest::newRow("empty") << QString() << "A few words about you. 70 characters left.";
    QTest::newRow("one left") << QString(69, QLatin1Char('a')) << "A few words about you. 1 character left.";
    // A family emoji is one character to the reader, several code points.
    QTest::newRow("grapheme") << QStringLiteral("👨‍👩‍👧")
                              << "A few words about you. 69 characters left.";
}

// bioFooter() is static and works from the text alone, so no page is needed.
void TestSettingsAccount::bioFooterCountsCharacters()
{
    QFETCH(QString, bio);
    QFETCH(QString, footer);
    QCOMPARE(AccountScreen::bioFooter(bio), footer);
}

// Heights are compared with one another instead of with pixel values, which would depend on the
// font of the machine running the test.
void TestSettingsAccount::bioGrowsToFourLinesAndRefusesPastTheLimit()
{
    SettingsHarness h;
    QVERIFY(h.start());
    h.show(new AccountScreen());
    QPlainTextEdit *input = h.find<SectionTextArea>("account-bio")->input();
    QCOMPARE(input->accessibleName(), QStringLiteral("Bio"));
    typeBio(h, QStringLiteral("one"));
    // Read straight after typing with no wait, so the field has to resize as part of the edit
    // itself.
    const int oneLine = input->height();
    typeBio(h, QStringLiteral("one\ntwo"));
    const int twoLines = input->height();
    QVERIFY2(twoLines > oneLine, qPrintable(QStringLiteral("%1 vs %2").arg(twoLines).arg(oneLine)));
    typeBio(h, QStringLiteral("1\n2\n3\n4"));
    const int fourLines = input->height();
    QVERIFY(fourLines > twoLines);
    // Past four lines the field scrolls instead of growing.
    typeBio(h, QStringLiteral("1\n2\n3\n4\n5\n6"));
    // Six lines are as tall as four, yet the text checked next still holds all six: the limit is
    // on the height, not on the number of lines.
    QCOMPARE(input->height(), fourLines);
    QCOMPARE(h.find<SectionTextArea>("account-bio")->text(), QStringLiteral("1\n2\n3\n4\n5\n6"));

    // 69 characters and a family emoji fill the 70; one more character is refused, the text stays.
    const QString full = QString(69, QLatin1Char('a')) + QStringLiteral("👨‍👩‍👧");
    // 69 letters plus one emoji make 70, so the footer reaches 0 while the text is still accepted
    // whole.
    typeBio(h, full);
    QCOMPARE(h.find<QLabel>("account-bio-footer")->text(),
             QStringLiteral("A few words about you. 0 characters left."));
    // Nothing is selected now, so this would add a 71st character after the emoji instead of
    // replacing the bio. Neither the text nor the count may move.
    input->insertPlainText(QStringLiteral("b"));
    QCOMPARE(h.find<SectionTextArea>("account-bio")->text(), full);
    QCOMPARE(h.find<QLabel>("account-bio-footer")->text(),
             QStringLiteral("A few words about you. 0 characters left."));
}

void TestSettingsAccount::linksKeepOnlyCompleteOnesAndStopAtFive()
{
    SettingsHarness h;
    QVERIFY(h.start());
    auto *screen = h.show(new AccountScreen());
    // The page starts without links. The fifth call makes the add row go, and removing index 4,
    // the last of the five, brings it back.
    for (int i = 0; i < 5; ++i)
        screen->addLink();
    QVERIFY(!h.find("account-add-link"));
    screen->removeLink(4);
    QVERIFY(h.find("account-add-link"));
    // Fill the lines as a person types.
    const QList<QPair<QString, QString>> typed{
        {"Blog", " https://ann.example "}, {"Only a caption", ""}, {"", "https://x.example"}, {"", ""}};
    // The lists are matched by index: captions[i] and urls[i] are taken to be the same line. Four
    // remain of the five added.
    QList<QLineEdit *> captions = h.window->findChildren<QLineEdit *>("link-caption");
    QList<QLineEdit *> urls = h.window->findChildren<QLineEdit *>("link-url");
    QCOMPARE(captions.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QTest::keyClicks(captions[i], typed[i].first);
        QTest::keyClicks(urls[i], typed[i].second);
    }
    runSync(screen->saveLinks());
    // One of the four lines survives. A caption without an address, an address without a caption
    // and an empty pair are dropped, and the spaces around the first address are gone.
    QCOMPARE(h.asked("PUT", "/api/v1/users/me/links"),
             QStringList{R"({"links":[{"url":"https://ann.example","caption":"Blog"}]})"});
    // The form now shows what was saved, so the incomplete lines have left the page too.
    QCOMPARE(screen->links().size(), 1);
    QCOMPARE(h.snackText(), QStringLiteral("Links updated."));
    // This refusal names no field, so its message is expected in the section that holds the save
    // button.
    h.fake->refuse.insert("PUT /api/v1/users/me/links",
                          {{"status", 400}, {"code", "bad_link"}, {"message", "Bad link."}});
    runSync(screen->saveLinks());
    QCOMPARE(footerOf(h, "account-save-links"), QStringLiteral("Bad link."));
}

void TestSettingsAccount::personalChannelWithoutCandidates()
{
    SettingsHarness h;
    h.fake->me.insert("personal_channel", QJsonObject{{"id", "c9"}, {"name", "Ann's notes"}});
    QVERIFY(h.start());
    auto *screen = h.show(new AccountScreen());
    QCOMPARE(h.valueOf(screen, "account-personal-channel"), QStringLiteral("Ann's notes"));
    // The task waits for the person's choice in the sheet, so it is kept while the test clicks;
    // running it to its end here would block.
    auto running = screen->pickPersonalChannel();
    QDialog *sheet = SettingsHarness::dialog("personal-channel-sheet");
    QVERIFY(sheet);
    // The entry for no channel is there even with nothing to choose from, as it is the way to
    // clear the channel already stored.
    auto *none = sheet->findChild<QAbstractButton *>("channel-none");
    QVERIFY(none);
    QCOMPARE(sheet->findChild<QLabel *>("sheet-text")->text(),
             QStringLiteral("You do not run a public channel yet. Create one and it will show up here."));
    QTest::mouseClick(sheet->findChild<QWidget *>("channel-none"), Qt::LeftButton);
    QTRY_VERIFY(running.isReady());
    // An empty id clears the channel. The comparison also proves that a single PATCH was sent.
    QCOMPARE(h.asked("PATCH", "/api/v1/users/me"), QStringList{R"({"personal_channel_id":""})"});
}

void TestSettingsAccount::profileCodeNeedsASavedUsername()
{
    SettingsHarness h;
    h.fake->me.remove("username");
    QVERIFY(h.start());
    auto *screen = h.show(new AccountScreen());
    // The name is typed but never saved, and the record has none. The profile code has to go by
    // the record, so it is refused with a hint.
    type(h, "account-username", "typed_only");
    runSync(screen->showProfileQr());
    QCOMPARE(h.snackText(),
             QStringLiteral("Pick a username and save it first — a profile code points at your username."));
}

void TestSettingsAccount::exportKeepsTheServersOrderAndSaysWhereItFailed()
{
    SettingsHarness h;
    // "zeta" comes before "alpha" to catch a rewrite through QJsonObject, which sorts its keys.
    // The nested list, the fraction, the escaped quote and the empty object and list cover the
    // shapes the formatter has to handle.
    h.fake->exportText = R"({"zeta": 1, "alpha": {"b": [1, 2.5, "x\"y"], "a": {}}, "list": []})";
    QVERIFY(h.start());
    QTemporaryDir dir;
    // The folder "out" does not exist yet, so the export has to create it.
    const QString path = dir.filePath("out/kestrano-export.json");
    QCOMPARE(runSync(h.session->settings()->exportData(path)), path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), QStringLiteral("{\n"
                                                               "  \"zeta\": 1,\n"
                                                               "  \"alpha\": {\n"
                                                               "    \"b\": [\n"
                                                               "      1,\n"
                                                               "      2.5,\n"
                                                               "      \"x\\\"y\"\n"
                                                               "    ],\n"
                                                               "    \"a\": {}\n"
                                                               "  },\n"
                                                               "  \"list\": []\n"
                                                               "}"));
    // A place that cannot be written names itself.
    QFile blocker(dir.filePath("blocker"));
    // A plain file where a folder is needed makes the path impossible for any user, while removed
    // permissions would not stop an administrator.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        runSync(h.session->settings()->exportData(dir.filePath("blocker/inside.json")));
        QFAIL("an export that was not written was reported as saved");
    } catch (const ExportWriteError &e) {
        QCOMPARE(e.path(), dir.filePath("blocker/inside.json"));
    }
    // An answer that is not an object is the server's mistake, told as such.
    h.fake->exportText = "[1, 2]";
    auto *screen = h.show(new AccountScreen());
    runSync(screen->exportData());
    // The exact wording is left open: there has to be a message, and it must not claim that the
    // file was saved.
    QVERIFY(!h.snackText().startsWith(QStringLiteral("Saved to")));
    QVERIFY(!h.snackText().isEmpty());
}

void TestSettingsAccount::deletionAsksForTheSmsCodeAndLeavesLikeALogOut()
{
    SettingsHarness h;
    // With this set, the page asks for a code twice, the second time with "via":"sms". The check
    // on the two request bodies below rests on it.
    h.fake->codeInApp = true;
    // Two accounts, so that one is left to switch to after the first is deleted.
    QVERIFY(h.start({"u1", "u2"}));
    auto *screen = h.show(new AccountScreen());
    // An empty code is sent as it is; the refusal is told and the row works again.
    {
        // The block ends this first task before a second one of the same name is started below.
        auto running = screen->deleteAccount();
        QVERIFY(SettingsHarness::press("confirm-delete-account", "confirm-action"));
        QVERIFY(SettingsHarness::press("delete-account-dialog", "delete-account-ok"));
        QTRY_VERIFY(running.isReady());
        QCOMPARE(
            h.asked("POST", "/api/v1/auth/otp/request"),
            (QStringList{R"({"phone_number":"+15550001"})", R"({"phone_number":"+15550001","via":"sms"})"}));
        QCOMPARE(h.asked("DELETE", "/api/v1/users/me"), QStringList{R"({"otp_code":""})"});
        QCOMPARE(h.snackText(), QStringLiteral("That code isn't right."));
        QVERIFY(h.find("account-delete")->isEnabled());
    }
    auto running = screen->deleteAccount();
    QVERIFY(SettingsHarness::press("confirm-delete-account", "confirm-action"));
    QDialog *ask = SettingsHarness::dialog("delete-account-dialog");
    QVERIFY(ask);
    // The code is typed with a space on either side and still has to be accepted.
    QTest::keyClicks(ask->findChild<QLineEdit *>("delete-account-code"), " " + FakeSettings::kCode + " ");
    QVERIFY(SettingsHarness::press("delete-account-dialog", "delete-account-ok"));
    // Deletion goes on after the dialog closes, so the switch to the home page is awaited before
    // the account state is read.
    QTRY_COMPARE(h.navigator->top()->objectName(), QStringLiteral("home-page"));
    QVERIFY(h.fake->deleted);
    QCOMPARE(h.session->servedUserId(), std::optional<QString>("u2"));
    // One of the two stored accounts is gone, just as after a log out.
    QCOMPARE(runSync(h.tokens->accounts()).size(), 1);
}

void TestSettingsAccount::changeOfNumberUpdatesTheStoredAccount()
{
    SettingsHarness h;
    QVERIFY(h.start());
    auto *screen = h.show(new ChangeNumberScreen());
    // A number made of spaces counts as empty, and no code is requested for it.
    h.find<SectionTextField>("change-number-number")->setText(QStringLiteral("   "));
    runSync(screen->sendCode());
    QCOMPARE(h.server.requestCount("POST", "/api/v1/auth/otp/request"), 0);
    h.find<SectionTextField>("change-number-number")->setText(QStringLiteral(" +15557777 "));
    runSync(screen->sendCode());
    QVERIFY(screen->codeSent());
    // The number is locked while a code is out, so the code that gets confirmed belongs to the
    // number shown.
    QVERIFY(!h.find<SectionTextField>("change-number-number")->isEnabled());
    h.find<SectionTextField>("change-number-code")->setText(QStringLiteral("000"));
    runSync(screen->confirm());
    QCOMPARE(screen->error(), QStringLiteral("That code isn't right."));
    QCOMPARE(h.find<SectionTextField>("change-number-code")->text(), QStringLiteral("000"));
    // Going back unlocks the number and clears the code but keeps the number itself: the next
    // sendCode() runs without it being entered again.
    screen->useDifferentNumber();
    QVERIFY(!screen->codeSent());
    QVERIFY(h.find<SectionTextField>("change-number-number")->isEnabled());
    QVERIFY(h.find<SectionTextField>("change-number-code")->text().isEmpty());
    runSync(screen->sendCode());
    h.find<SectionTextField>("change-number-code")->setText(FakeSettings::kCode);
    // A failure that is not the server's (here the keyring) is logged, not
    // dressed up as a connection problem.
    h.keyring->failWrites(true);
    runSync(screen->confirm());
    h.keyring->failWrites(false);
    QCOMPARE(screen->error(), QString());
    // The page closes itself after a success. QPointer turns null when the object is deleted, so
    // the test can wait for that without touching the old pointer.
    QPointer<ChangeNumberScreen> guard(screen);
    // The same code is confirmed again, so the keyring's failure must have left the page ready for
    // another try.
    runSync(screen->confirm());
    QTRY_VERIFY(!guard);
    QCOMPARE(h.snackText(), QStringLiteral("Your number is now +15557777."));
    QCOMPARE(h.store->me()->value("phone_number").toString(), QStringLiteral("+15557777"));
    // The accounts list reads the stored account, which follows the number.
    QCOMPARE(runSync(h.tokens->accounts()).first().phoneNumber(), QStringLiteral("+15557777"));
}

void TestSettingsAccount::screenshots()
{
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        // Two themes and two widths make four pictures, each from a fresh harness so that the
        // refused name starts anew.
        for (const QSize size : {QSize(420, 1600), QSize(900, 1600)}) {
            SettingsHarness h;
            // A long name, a bio of two lines and a long address put the layout under strain at
            // the narrow width.
            h.fake->me.insert("display_name", "Maximiliana Konstantinopoulou 🦊");
            h.fake->me.insert("bio", "Coffee, code and cats ☕🐈\nBerlin · Lisbon");
            h.fake->me.insert("birthday", "1991-07-14");
            h.fake->me.insert("links",
                              QJsonArray{QJsonObject{{"url", "https://maxi.example/a/very/long/path"},
                                                     {"caption", "Portfolio ✨"}}});
            QVERIFY(h.start({"u1"}, size));
            auto *screen = h.show(new AccountScreen());
            h.fake->takenUsernames.insert("maxi");
            type(h, "account-username", "maxi");
            runSync(screen->save());
            QVERIFY(saveScreenShot(
                h.window.get(),
                QStringLiteral("settings-account-%1-%2").arg(dark ? "dark" : "light").arg(size.width())));
            // The refused name is shown with its reason, the profile as stored.
            QVERIFY(showsChild(h.window.get(), "account-username"));
            QCOMPARE(footerOf(h, "account-username"), QStringLiteral("That username is taken. Try another."));
            QCOMPARE(h.find<SectionTextField>("account-name")->text(),
                     QStringLiteral("Maximiliana Konstantinopoulou 🦊"));
        }
    }
    // Later tests in this process expect the light theme.
    AppTheme::instance().apply(Brightness::Light);
}

// Makes the QApplication that widgets need. The .moc include after it is required because the
// Q_OBJECT class is declared in a .cpp.
QTEST_MAIN(TestSettingsAccount)
#include "tst_settings_account.moc"
