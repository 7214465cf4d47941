// Profile set-up: username suggestions from the name against the fake
// server, the checks before saving and the server's refusals.
#include "BlockedPrivateFolder.h"
#include "FakeMedia.h"
#include "PngBytes.h"
#include "ScreenShot.h"
#include "SignInHarness.h"
#include "core/api/ApiAuth.h"
#include "features/attach/FilePicking.h"
#include "features/auth/ProfileSetupScreen.h"
#include "features/viewers/PhotoCropScreen.h"
#include "services/session/SessionService.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

// Drives the profile set-up screen through its widgets against a fake server, and checks what the
// user reads, what is sent and what the store then holds. init() builds a fresh harness before a
// test and cleanup() destroys it. Tests of the form sign in first, since the screen has to be
// pushed before edit() and label() can find its fields. Taken usernames and server faults are set
// up before the typing or click that triggers the request they affect. The candidate and
// needs-setup rules are static functions of the screen, so they are tested without showing it.
class TestProfileSetup : public QObject {
    Q_OBJECT

private:
    // Rebuilt by init() for every test function and data row, so usernames taken, faults queued
    // and routes replaced in one run do not reach the next.
    std::unique_ptr<SignInHarness> h;

    // Signs in a new number (no name, no username yet) and shows the screen.
    ProfileSetupScreen *signedInScreen()
    {
        // Both steps run to their end before the screen exists. Callers such as
        // suggestsTheFirstFreeCandidateAndSaves() dereference h->store->me() straight after this
        // function, which needs the account record to be loaded.
        runSync(ApiAuth::verifyOtp(*h->api, *h->tokens, "+15550100200", FakeSignIn::kCode, "Linux device"));
        runSync(h->store->start());
        auto *screen = new ProfileSetupScreen();
        h->navigator->push(screen);
        return screen;
    }
    // Picks a picture and confirms the crop screen's square.
    bool pickAndCrop(ProfileSetupScreen *screen, const QString &picture)
    {
        FilePicking::setPicker(
            [picture](FilePicking::Request) -> QCoro::Task<QStringList> { co_return {picture}; });
        h->find<QPushButton>("setup-photo")->click();
        // Filled in by the wait condition itself. While another page is on top the cast gives null
        // and the && stops before isReady(), so once the wait succeeds this points to the crop
        // screen.
        PhotoCropScreen *crop = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] { return (crop = qobject_cast<PhotoCropScreen *>(h->navigator->top())) && crop->isReady(); },
            kTestConditionLimitMs);
        // The picker is static and outlives the harness, so it is put back before the early return
        // below; otherwise a failed wait would leave it in place for later tests.
        FilePicking::setPicker({});
        if (!shown)
            return false;
        crop->done();
        // True means that the set-up screen is on top again. The upload may still be running or
        // may fail later, so callers wait for its outcome themselves.
        return QTest::qWaitFor([&] { return h->navigator->top() == screen; }, kTestConditionLimitMs);
    }
    // This and label() look the widget up on every call, so a QTRY_COMPARE around them reads the
    // current text at each retry.
    QLineEdit *edit(const QString &name) const { return h->find<QLineEdit>(name); }
    QString label(const QString &name) const { return h->find<QLabel>(name)->text(); }

private slots:
    // A static setting, made once for the whole run. The screen looks names up after a pause in
    // typing, and 20 ms keeps that pause far below the time the QTRY macros wait.
    void initTestCase() { ProfileSetupScreen::setSuggestionDelayMs(20); }
    void init()
    {
        h = std::make_unique<SignInHarness>();
        // When this fails, QtTest skips the test function but still runs cleanup().
        QVERIFY(h->start());
    }
    void cleanup() { h.reset(); }

    void candidates_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("candidate");
        // Letters are lowered, and the hyphen and the space both become underscores. The number 0
        // adds nothing to a name that is already long enough.
        QTest::newRow("words") << "Blue-Sky River" << 0 << "blue_sky_river";
        QTest::newRow("suffix") << "Blue-Sky River" << 2 << "blue_sky_river2";
        // A username starts with a letter, so "42" gets a u in front; u42 is then filled with
        // zeros to the five characters the screen asks for at least.
        QTest::newRow("digits") << "42" << 0 << "u4200";
        // The accented letter is dropped, not turned into e: "zo" is left and takes three zeros to
        // reach five.
        QTest::newRow("accent") << "Zoë" << 0 << "zo000";
        // With no usable character left the base is "user", and here the number shows even when it
        // is 0, which makes exactly five characters.
        QTest::newRow("no latin") << "王小明" << 0 << "user0";
        QTest::newRow("no latin 3") << "王小明" << 3 << "user3";
        // The limit is 32 characters, and it is the base that is cut, not the number: 40 letters
        // shrink to 31 to make room for the 9.
        QTest::newRow("long") << QString(40, 'a') << 9 << QString(31, 'a') + "9";
        // The base becomes 29 letters, an underscore and b, 31 in all. The two digits of 10 leave
        // room for 30, which would end in the underscore, so that goes as well: 29 + 2 = 31
        // characters.
        QTest::newRow("cut before _")
            << QString(29, QChar(0x61)) + " b" << 10 << QString(29, QChar(0x61)) + "10";
    }
    void candidates()
    {
        QFETCH(QString, name);
        QFETCH(int, n);
        QFETCH(QString, candidate);
        QCOMPARE(ProfileSetupScreen::usernameCandidate(name, n), candidate);
    }

    void needsSetup()
    {
        QVERIFY(ProfileSetupScreen::needsProfileSetup(QJsonObject{{"display_name", "Ann"}}));
        // A name of spaces counts as no name, so a username alone does not finish the set-up.
        QVERIFY(ProfileSetupScreen::needsProfileSetup(
            QJsonObject{{"username", "ann_k"}, {"display_name", "  "}}));
        QVERIFY(!ProfileSetupScreen::needsProfileSetup(
            QJsonObject{{"username", "ann_k"}, {"display_name", "Ann"}}));
    }

    void usernameCheckShowsItsSpinner()
    {
        ProfileSetupScreen *screen = signedInScreen();
        auto *spinner = screen->findChild<QWidget *>("setup-username-checking");
        QVERIFY(spinner && !spinner->isVisible());
        // Set before the typing, since the lookup starts by itself soon after it. The held request
        // keeps the checking state in place until answerPending() below lets it end.
        h->server.failNextOn("GET", "/api/v1/users/by-username", FakeFault::hang());
        QTest::keyClicks(edit("setup-name"), "Ann");
        QTRY_COMPARE(h->server.pendingRequests().size(), 1);
        QTRY_VERIFY(screen->checking());
        QVERIFY(spinner->isVisible());
        QCOMPARE(label("setup-username-footer"), "Checking availability…");
        QVERIFY(h->server.answerPending(h->server.pendingRequests().first()));
        QTRY_VERIFY(!screen->checking());
        QVERIFY(!spinner->isVisible());
    }

    void suggestsTheFirstFreeCandidateAndSaves()
    {
        // With the plain name and number 1 taken, the lookups go through n = 0, 1 and 2 and settle
        // on blue_sky_river2, which is put into the field without a click.
        h->fake->takeUsername("blue_sky_river");
        h->fake->takeUsername("blue_sky_river1");
        ProfileSetupScreen *screen = signedInScreen();
        QVERIFY(ProfileSetupScreen::needsProfileSetup(*h->store->me()));
        QTest::keyClicks(edit("setup-name"), "Blue-Sky River");
        QTRY_COMPARE(edit("setup-username")->text(), "blue_sky_river2");
        QVERIFY(!screen->checking());
        QVERIFY(!screen->findChild<QWidget *>("setup-username-checking")->isVisible());
        // Only the latest name's lookups counted (one per key stroke pause at most).
        h->find<QPushButton>("setup-continue")->click();
        QTRY_VERIFY(!ProfileSetupScreen::needsProfileSetup(*h->store->me()));
        QCOMPARE(h->store->me()->value("username").toString(), "blue_sky_river2");
        QCOMPARE(h->store->myDisplayName(), "Blue-Sky River");
        // Compared byte for byte, so an extra field in the body would fail here, and so would
        // another request sent after the save.
        QCOMPARE(h->server.lastRequest().body,
                 QByteArray(R"({"username":"blue_sky_river2","display_name":"Blue-Sky River"})"));
    }

    void allCandidatesTaken()
    {
        // Takes n = 0 to 9 with the screen's own function, so the names match what it will ask
        // for. After these ten it gives up and leaves the username empty.
        for (int n = 0; n < 10; ++n)
            h->fake->takeUsername(ProfileSetupScreen::usernameCandidate("Ann", n));
        signedInScreen();
        QTest::keyClicks(edit("setup-name"), "Ann");
        QTRY_COMPARE(label("setup-username-footer"), "Couldn't suggest a free username — type your own.");
        QCOMPARE(edit("setup-username")->text(), "");
    }

    void checksBeforeSaving_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("error");
        const QString pattern = "5-32 characters: letters, digits and _, starting with a letter.";
        // The username is valid in this row, so the refusal can come from the name alone. Name
        // errors have a label of their own, while the username's replace its footer text.
        QTest::newRow("no name") << "  "
                                 << "river_1999"
                                 << "setup-name-error"
                                 << "Enter your name.";
        QTest::newRow("short") << "Riv"
                               << "Riv"
                               << "setup-username-footer" << pattern;
        QTest::newRow("digit first") << "Riv"
                                     << "1river"
                                     << "setup-username-footer" << pattern;
    }
    void checksBeforeSaving()
    {
        QFETCH(QString, name);
        QFETCH(QString, username);
        QFETCH(QString, field);
        QFETCH(QString, error);
        signedInScreen();
        // The username is typed first and must survive the name set next. For "Riv" a suggestion
        // in its place would be a valid username, and the expected error would not come.
        QTest::keyClicks(edit("setup-username"), username);
        edit("setup-name")->setText(name);
        // Counted before the click and again once the error shows: the refusal is the screen's own
        // and no save request goes out.
        const int before = h->server.requestCount("PATCH", "/api/v1/users/me");
        h->find<QPushButton>("setup-continue")->click();
        QTRY_COMPARE(label(field), error);
        QCOMPARE(h->server.requestCount("PATCH", "/api/v1/users/me"), before);
    }

    // The photo goes up at once, alone, and shows from the store's record;
    // the continue button and the photo wait while it goes.
    void photoGoesUpAtOnceAndFailuresSaySo()
    {
        FakeMedia media(h->server);
        // Signed in as the app does at start, so the account's settings
        // service (which puts photos up) is there.
        runSync(ApiAuth::verifyOtp(*h->api, *h->tokens, "+15550100200", FakeSignIn::kCode, "Linux device"));
        QVERIFY(runSync(h->session->resume()));
        // me() is empty until the account record arrives, and it is dereferenced further down, so
        // the test waits for it after resume().
        QTRY_VERIFY(h->store->me().has_value());
        auto *screen = new ProfileSetupScreen();
        h->navigator->push(screen);
        QTemporaryDir folder;
        const QString picture = folder.filePath("me.png");
        QVERIFY(writePng(picture, {640, 480}, Qt::darkGreen));
        auto *photo = h->find<QPushButton>("setup-photo");
        QVERIFY(photo->isEnabled());
        QCOMPARE(label("setup-photo-label"), "Add a photo (optional)");
        // Held at the record's update: the screen is busy meanwhile.
        h->server.failNextOn("PATCH", "/api/v1/users/me", FakeFault::hang());
        QVERIFY(pickAndCrop(screen, picture));
        QTRY_COMPARE(h->server.pendingRequests().size(), 1);
        QVERIFY(screen->uploading());
        QVERIFY(!photo->isEnabled() && !h->find<QPushButton>("setup-continue")->isEnabled());
        // isVisibleTo() asks whether the indicator would show along with the screen, whatever the
        // state of the window around it.
        QVERIFY(h->find<QWidget>("setup-photo-busy")->isVisibleTo(screen));
        QVERIFY(h->server.answerPending(h->server.pendingRequests().first()));
        QTRY_COMPARE(label("setup-photo-label"), "Change photo");
        QVERIFY(!screen->uploading());
        QVERIFY(photo->isEnabled() && h->find<QPushButton>("setup-continue")->isEnabled());
        QVERIFY(h->store->me()->value("avatar_url").toString().startsWith("/media/"));
        QCOMPARE(h->server.requests("PATCH", "/api/v1/users/me").last().jsonObject().keys(),
                 QStringList{"avatar_media_id"});
        QCOMPARE(media.completedIds().size(), 1);
        // The name and username are still to be set.
        QVERIFY(ProfileSetupScreen::needsProfileSetup(*h->store->me()));

        // A connection that breaks and a server refusal both say why, under the photo.
        h->server.failNextOn("PATCH", "/api/v1/users/me", FakeFault::drop());
        QVERIFY(pickAndCrop(screen, picture));
        QTRY_COMPARE(label("setup-general-error"),
                     "Can't reach the server. Check your connection and try again.");
        QVERIFY(!screen->uploading());
        h->server.route("PATCH", "/api/v1/users/me",
                        FakeResponse::error(413, "too_big", "That photo is too big."));
        QVERIFY(pickAndCrop(screen, picture));
        QTRY_COMPARE(label("setup-general-error"), "That photo is too big.");
        QVERIFY(photo->isEnabled());
    }

    // A picture that is gone before it is read, or whose cropped copy cannot
    // be kept for the upload, says so and sends nothing; the next pick works.
    void photoThatCannotBeKeptSaysSo()
    {
        FakeMedia media(h->server);
        runSync(ApiAuth::verifyOtp(*h->api, *h->tokens, "+15550100200", FakeSignIn::kCode, "Linux device"));
        QVERIFY(runSync(h->session->resume()));
        QTRY_VERIFY(h->store->me().has_value());
        // The unreadable picture is reported in a snack bar and not in the form, so a host has to
        // exist before the click.
        auto *snacks = new SnackBarHost(h->window.get());
        auto *screen = new ProfileSetupScreen();
        h->navigator->push(screen);
        QTemporaryDir folder;
        const QString picture = folder.filePath("me.png");
        QVERIFY(writePng(picture, {640, 480}, Qt::darkGreen));

        // The file is deleted at the moment it is picked, so the screen receives a path that no
        // longer leads anywhere.
        FilePicking::setPicker([picture](FilePicking::Request) -> QCoro::Task<QStringList> {
            QFile::remove(picture);
            co_return {picture};
        });
        h->find<QPushButton>("setup-photo")->click();
        QTRY_COMPARE(snacks->currentText(), "Couldn't read that picture.");
        FilePicking::setPicker({});
        QCOMPARE(h->navigator->top(), screen);
        QVERIFY(!screen->uploading());

        // The private folder the cropped copy goes to is a plain file now.
        QVERIFY(writePng(picture, {640, 480}, Qt::darkGreen));
        BlockedPrivateFolder blocked;
        QVERIFY(blocked.blocked());
        // The crop itself still succeeds; the failure comes afterwards, when the cropped copy has
        // to be written.
        QVERIFY(pickAndCrop(screen, picture));
        QTRY_COMPARE(label("setup-general-error"), "Couldn't upload that photo. Try again.");
        QVERIFY(!screen->uploading());
        QVERIFY(h->find<QPushButton>("setup-photo")->isEnabled());
        QVERIFY(media.uploadRequests().isEmpty());
        QCOMPARE(h->server.requestCount("PATCH", "/api/v1/users/me"), 0);

        QVERIFY(blocked.release());
        QVERIFY(pickAndCrop(screen, picture));
        QTRY_COMPARE(label("setup-photo-label"), "Change photo");
        QCOMPARE(media.uploadRequests().size(), 1);
        // The label that carried the error doubles as the form's hint line, so a successful upload
        // has to bring the hint back.
        QCOMPARE(label("setup-general-error"), "This is how people will see you in their chats.");
    }

    // The name shows how many characters are left once 20 or fewer are.
    void nameShowsWhatIsLeft()
    {
        signedInScreen();
        auto *field = h->find<SectionTextField>("setup-name-field");
        // The limit is 64. After 43 characters 21 are left and nothing shows; the 44th leaves 20
        // and the count appears. Another 30 would make 74, but the field stops at 64 and shows 0.
        QTest::keyClicks(edit("setup-name"), QString(43, 'a'));
        QCOMPARE(field->remainingText(), "");
        QTest::keyClicks(edit("setup-name"), "b");
        QCOMPARE(field->remainingText(), "20");
        QTest::keyClicks(edit("setup-name"), QString(30, 'c'));
        QCOMPARE(edit("setup-name")->text().size(), 64);
        QCOMPARE(field->remainingText(), "0");
    }

    // Enter in the name moves on to the username and sends nothing; Enter
    // there saves.
    void enterInTheNameMovesOnToTheUsername()
    {
        signedInScreen();
        h->window->activateWindow();
        // A widget has the keyboard focus only in an active window, so the focus checks below
        // depend on this wait.
        QVERIFY(QTest::qWaitForWindowActive(h->window.get()));
        QTest::keyClicks(edit("setup-username"), "river_1999");
        edit("setup-name")->setFocus();
        QTRY_VERIFY(edit("setup-name")->hasFocus());
        QTest::keyClicks(edit("setup-name"), "River");
        QTest::keyClick(edit("setup-name"), Qt::Key_Return);
        QVERIFY(edit("setup-username")->hasFocus());
        QCOMPARE(h->server.requestCount("PATCH", "/api/v1/users/me"), 0);
        QTest::keyClick(edit("setup-username"), Qt::Key_Return);
        QTRY_VERIFY(!ProfileSetupScreen::needsProfileSetup(*h->store->me()));
    }

    void leadingAtIsDroppedAndATakenNameRefused()
    {
        h->fake->takeUsername("River_1999");
        signedInScreen();
        QTest::keyClicks(edit("setup-username"), "@River_1999");
        edit("setup-name")->setText("River");
        h->find<QPushButton>("setup-continue")->click();
        QTRY_COMPARE(label("setup-username-footer"), "That username is taken. Try another.");
        // A typed username keeps its capitals, unlike a suggested one; just the "@" is gone from
        // what is sent.
        QCOMPARE(h->server.lastRequest().jsonObject().value("username").toString(), "River_1999");
        QVERIFY(ProfileSetupScreen::needsProfileSetup(*h->store->me()));

        h->server.route("PATCH", "/api/v1/users/me",
                        FakeResponse::error(400, "bad_name", "Pick another name.", "display_name"));
        h->find<QPushButton>("setup-continue")->click();
        QTRY_COMPARE(label("setup-general-error"), "Pick another name.");
    }

    // The form is made of settings blocks: titled sections on the surface,
    // the username behind a muted "@", and 13 px lines under the blocks at
    // the sections' 16 inset; drawn in both themes for review.
    void formIsMadeOfSettingsBlocks()
    {
        ProfileSetupScreen *screen = signedInScreen();
        QStringList titles;
        // The titles are compared as a list, so their order counts as well as their wording.
        for (const QLabel *title : screen->findChildren<QLabel *>("settings-section-title"))
            titles << title->text();
        QCOMPARE(titles, QStringList({"Your name", "Username"}));
        auto *usernameField = h->find<QWidget>("setup-username-field");
        QVERIFY(usernameField && usernameField->isAncestorOf(edit("setup-username")));
        auto *prefix = usernameField->findChild<QLabel *>("section-field-prefix");
        QVERIFY(prefix);
        QCOMPARE(prefix->text(), "@");
        QVERIFY(usernameField->isAncestorOf(h->find<QWidget>("setup-username-checking")));
        for (const char *name : {"setup-username-footer", "setup-general-error"}) {
            auto *line = h->find<QLabel>(name);
            // The style may set the font only when the widget is polished, so this comes before
            // the pixel size is read.
            line->ensurePolished();
            QCOMPARE(line->font().pixelSize(), AppTheme::scaledPixels(13));
            QCOMPARE(line->contentsMargins(), QMargins(16, 8, 16, 0));
        }
        // The theme belongs to the whole process. A failing QVERIFY returns from the function at
        // once, and the guard puts the light theme back on that path too.
        const auto restore = qScopeGuard([] { AppTheme::instance().apply(Brightness::Light); });
        for (const bool dark : {false, true}) {
            AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
            QVERIFY(saveScreenShot(screen->window(), dark ? "profile-setup-dark" : "profile-setup-light"));
        }
    }
};

QTEST_MAIN(TestProfileSetup)
#include "tst_profile_setup.moc"
