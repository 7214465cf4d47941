// The sign-in screen end to end against the fake server: phone code, two-step
// password, QR code, the country picker's search.
#include "ScreenShot.h"
#include "SignInHarness.h"
#include "SingleClickStyle.h"
#include "features/auth/CountryScreen.h"
#include "features/auth/LoginScreen.h"
#include "features/auth/QrSignIn.h"
#include "models/CountryListModel.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QDir>
#include <QtCore/QScopeGuard>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

// Qt Test runs each private slot as a test, except the specially named ones, with init before it
// and cleanup after it, so tests share no server, window or accounts. A typical test sets up the
// fake server, drives the widgets by object name, waits with QTRY where an answer must come back,
// then reads the token store.
class TestSignIn : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SignInHarness> h;
    // Set anew by init and handed to the navigator; nothing in this class deletes it.
    LoginScreen *login = nullptr;

    // Looks for a label first and then for a push button. An unknown name gives back a "<missing
    // ...>" text, so a comparison fails with the name in its message instead of crashing on a null
    // pointer.
    QString text(const QString &name) const
    {
        if (auto *label = h->find<QLabel>(name))
            return label->text();
        if (auto *button = h->find<QPushButton>(name))
            return button->text();
        return QStringLiteral("<missing %1>").arg(name);
    }
    // QAbstractButton::click() does nothing on a disabled button, so state is checked first to
    // make the failure name the button. The click is delivered before this returns, which is why
    // callers can check direct effects without waiting.
    void click(const QString &name)
    {
        auto *button = h->find<QAbstractButton>(name);
        QVERIFY2(button, qPrintable(name));
        QVERIFY2(button->isEnabled() && button->isVisible(), qPrintable(name));
        button->click();
    }
    // Sends key events rather than calling setText, so the field reacts as it does to a person
    // typing. The old text is selected and deleted first; with an empty string the field is just
    // left blank.
    void type(const QString &name, const QString &typed)
    {
        auto *edit = h->find<QLineEdit>(name);
        QVERIFY2(edit, qPrintable(name));
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, typed);
    }
    // Must start from the QR step, where the screen opens. The dial code goes in before the number
    // because a number typed with a plus can itself change the country.
    void toPhoneStep(const QString &dial, const QString &number)
    {
        click("sign-in-by-phone");
        QCOMPARE(login->step(), LoginScreen::Step::Phone);
        type("dial-code", dial);
        type("phone-number", number);
    }
    // Asks the token store afresh on each call, so a test can compare the accounts before and
    // after a step.
    QList<StoredAccount> accounts() const { return runSync(h->tokens->accounts()); }

private slots:
    // Runs once, before the first init builds a sign-in screen. At 50 ms between polls, tests that
    // wait for several claims stay quick.
    void initTestCase() { QrSignIn::setPollIntervalMs(50); }

    // The harness has to be running before the screen is made and pushed. If the start fails,
    // QVERIFY returns here and Qt Test skips the test itself.
    void init()
    {
        h = std::make_unique<SignInHarness>();
        QVERIFY(h->start());
        login = new LoginScreen();
        h->navigator->push(login);
    }
    void cleanup() { h.reset(); }

    void phoneCodeSignInEndToEnd()
    {
        // The account fields are positional. As the tests here use them, the last four are the
        // two-step password, its hint, whether the code goes to the app on another device, and
        // whether the account is banned.
        h->fake->addAccount({"u1", "+4915123456789", "Ann", "ann_k", {}, {}, false, false});
        // The national part's leading zero goes.
        toPhoneStep("49", "015123456789");
        QCOMPARE(login->country().isoCode, "DE");
        click("phone-continue");
        QTRY_COMPARE(login->step(), LoginScreen::Step::Otp);
        const QJsonObject request =
            h->server.requests("POST", "/api/v1/auth/otp/request").last().jsonObject();
        // Dial code "49" and "015123456789" without its first zero join to "+4915123456789", the
        // form in which the server knows the account.
        QCOMPARE(request.value("phone_number").toString(), "+4915123456789");
        QCOMPARE(request.value("device").toObject().value("device_name").toString(), "Linux device");
        QCOMPARE(text("login-subtitle"), "We sent a code to +4915123456789.");
        // Has to be read within the first second, before the countdown ticks. The later wait for
        // 0:59 then shows that the timer really runs.
        QCOMPARE(text("resend-code"), "Resend code in 1:00");
        QVERIFY(!h->find<QPushButton>("resend-code")->isEnabled());
        QVERIFY(!h->find<QPushButton>("send-sms-instead")->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(text("resend-code"), QString("Resend code in 0:59"), kTestConditionLimitMs);

        // A wrong code keeps the code and shows the server's text.
        type("otp-code", "000000");
        click("otp-verify");
        QTRY_COMPARE(text("login-error"), "That code isn't right.");
        QCOMPARE(h->find<QLineEdit>("otp-code")->text(), "000000");
        QVERIFY(accounts().isEmpty());

        // Typing replaces the wrong code, and the spaces around the new one must not spoil it.
        type("otp-code", " 123456 ");
        click("otp-verify");
        QTRY_COMPARE(h->topName(), "home-shell");
        // Compared without waiting: the account must already be stored by the time the home shell
        // is on top.
        QCOMPARE(accounts().size(), 1);
        QCOMPARE(accounts().first().userId(), "u1");
        QCOMPARE(accounts().first().accessToken(), h->fake->lastAccessToken());
        QCOMPARE(runSync(h->tokens->accessToken()), h->fake->lastAccessToken());
        // The store was restarted for the new account and loaded it.
        QTRY_VERIFY(h->store->me().has_value());
        QCOMPARE(h->store->myDisplayName(), "Ann");
    }

    // The number is checked on the spot, so the error is there as soon as the click returns. The
    // screen stays on the phone step and is not busy, leaving the person free to correct the
    // number.
    void incompleteNumberIsRefusedBeforeAnyRequest()
    {
        toPhoneStep("49", "123");
        click("phone-continue");
        QCOMPARE(text("login-error"), "That doesn't look like a complete phone number.");
        QCOMPARE(h->server.requestCount("POST", "/api/v1/auth/otp/request"), 0);
        QCOMPARE(login->step(), LoginScreen::Step::Phone);
        QVERIFY(!login->busy());
    }

    void typedPlusPrefixPicksTheCountry()
    {
        // The "+1" goes into the number field, yet it overrides the 49 typed before: the country
        // turns from DE to US and the dial field is rewritten to "1". Other countries share +1, so
        // this also pins which one is picked.
        toPhoneStep("49", "+1");
        QCOMPARE(login->country().isoCode, "US");
        QCOMPARE(h->find<QLineEdit>("dial-code")->text(), "1");
    }

    void codeInTheAppThenBySms()
    {
        h->fake->addAccount({"u2", "+15550100123", "Bo", "bo_bo", {}, {}, true, false});
        toPhoneStep("1", "5550100123");
        click("phone-continue");
        QTRY_COMPARE(login->step(), LoginScreen::Step::Otp);
        QCOMPARE(text("login-subtitle"), "We've sent the code to the Kestrano app on your other device.");
        click("send-sms-instead");
        QTRY_COMPARE(text("login-subtitle"), "We sent a code to +15550100123.");
        // This reads the latest request on any route, so it must stay close to the SMS request;
        // another call in between would hide it.
        QCOMPARE(h->server.lastRequest().jsonObject().value("via").toString(), "sms");
        QVERIFY(!h->find<QPushButton>("send-sms-instead")->isVisible());
        click("change-number");
        QCOMPARE(login->step(), LoginScreen::Step::Phone);
        // The field may show the number grouped, so spaces, dashes and brackets are taken out of a
        // copy of its text: "(555) 010-0123" would compare as "5550100123".
        QCOMPARE(h->find<QLineEdit>("phone-number")->text().remove(' ').remove('-').remove('(').remove(')'),
                 "5550100123");
    }

    void twoStepPassword()
    {
        h->fake->addAccount(
            {"u3", "+15550100124", "Cy", "cy_cy", QString("secret"), QString("cat"), false, false});
        toPhoneStep("1", "5550100124");
        click("phone-continue");
        QTRY_COMPARE(login->step(), LoginScreen::Step::Otp);
        type("otp-code", FakeSignIn::kCode);
        click("otp-verify");
        // A right code is not enough for this account: it leads to the password step, and nothing
        // is stored until the password is accepted too.
        QTRY_COMPARE(login->step(), LoginScreen::Step::Password);
        QCOMPARE(text("password-hint"), "Hint: cat");
        QVERIFY(accounts().isEmpty());

        type("two-step-password", "wrong");
        click("password-sign-in");
        QTRY_COMPARE(text("login-error"), "Wrong password.");
        // A wrong password is cleared from the field, whereas a wrong code is kept for editing.
        QCOMPARE(h->find<QLineEdit>("two-step-password")->text(), "");

        type("two-step-password", "secret");
        click("password-sign-in");
        QTRY_COMPARE(h->topName(), "home-shell");
        QCOMPARE(accounts().size(), 1);
        QCOMPARE(accounts().first().userId(), "u3");
    }

    // The code is correct here, so it is the account's state that turns the sign-in away. No
    // account may be left in the token store.
    void bannedAccountLeavesThroughTheBannedScreen()
    {
        h->fake->addAccount({"u4", "+15550100125", "Di", "di_di", {}, {}, false, true});
        toPhoneStep("1", "5550100125");
        click("phone-continue");
        QTRY_COMPARE(login->step(), LoginScreen::Step::Otp);
        type("otp-code", FakeSignIn::kCode);
        click("otp-verify");
        QTRY_COMPARE(h->topName(), "banned-screen");
        QVERIFY(accounts().isEmpty());
    }

    void qrApprovedSignsIn()
    {
        h->fake->addAccount({"u5", "+15550100126", "Ed", "ed_ed", {}, {}, false, false});
        // The token arrives from the server some time after the screen opens. It is an optional,
        // so it must be known to hold a value before it is dereferenced below.
        QTRY_VERIFY(h->find<QrSignIn>("qr-sign-in")->token().has_value());
        auto *qr = h->find<QrSignIn>("qr-sign-in");
        QVERIFY(!h->find<QLabel>("sign-in-qr")->pixmap().isNull());
        QVERIFY(text("qr-instruction").endsWith(" It expires in 60s."));
        // Two claims show that polling repeats, and the empty account list after them shows that
        // an unapproved claim signs nobody in.
        QTRY_VERIFY(h->server.requestCount("GET", "/api/v1/auth/qr/{token}/claim") >= 2);
        QVERIFY(accounts().isEmpty());
        h->fake->approveQr(*qr->token(), "u5");
        QTRY_COMPARE(h->topName(), "home-shell");
        QCOMPARE(accounts().first().userId(), "u5");
    }

    void qrSignInStoredAfterLeavingTheStepEntersTheApp()
    {
        // The approved claim is answered only after the person has left the
        // QR step: the sign-in is stored all the same, so the app must move
        // to that account rather than drop it.
        h->fake->addAccount({"u7", "+15550100128", "Gus", "gus_g", {}, {}, false, false});
        QTRY_VERIFY(h->find<QrSignIn>("qr-sign-in")->token().has_value());
        const QString token = *h->find<QrSignIn>("qr-sign-in")->token();
        // The path is the route's pattern, with "{token}" literally in it, so the 600 ms delay
        // holds the claims of whichever code is on show.
        h->server.setRouteFault("GET", "/api/v1/auth/qr/{token}/claim", FakeFault::delay(600));
        QTest::qWait(100); // a claim sent before the hold lands first
        // Counted after the pause and just ahead of the approval, so request number before + 1 is
        // a new claim. Its answer is still held back while the next click leaves the QR step.
        const int before = h->server.requestCount("GET", "/api/v1/auth/qr/{token}/claim");
        h->fake->approveQr(token, "u7");
        QVERIFY(h->server.waitForRequests("GET", "/api/v1/auth/qr/{token}/claim", before + 1));
        click("sign-in-by-phone");
        QTRY_VERIFY(!h->find<QrSignIn>("qr-sign-in"));
        QTRY_COMPARE_WITH_TIMEOUT(h->topName(), QString("home-shell"), kTestConditionLimitMs);
        // The home shell has to replace the sign-in screen, not lie on top of it, so one page is
        // left.
        QCOMPARE(h->navigator->depth(), 1);
        QCOMPARE(h->session->servedUserId(), std::optional<QString>("u7"));
        QTRY_COMPARE(h->store->myDisplayName(), "Gus");
    }

    void renderCodeStep()
    {
        // The code step with its "– – – – – –" hint, drawn in both themes
        // into the screens folder for review.
        h->fake->addAccount({"u8", "+15550100129", "Hal", "hal_h", {}, {}, false, false});
        toPhoneStep("1", "5550100129");
        click("phone-continue");
        QTRY_COMPARE(login->step(), LoginScreen::Step::Otp);
        auto *code = h->find<QLineEdit>("otp-code");
        // A widget has keyboard focus only while its window is active, so the window is activated
        // before the focus check.
        h->window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h->window.get()));
        QTRY_VERIFY(code->hasFocus());
        // The hint is drawn while the field is empty, focused as it is: far
        // more of the field than a text cursor differs from its background.
        QTest::qWait(50);
        const QImage field = code->grab().toImage();
        // A pixel near the top left corner stands for the background. Each pixel that differs adds
        // one, and the bottom four rows are left out. A cursor of, say, 2 by 40 pixels gives 80
        // and stays under the limit of 100, so the hint must be drawn to pass.
        const QRgb background = field.pixel(2, 2);
        int drawn = 0;
        for (int y = 0; y < field.height() - 4; ++y)
            for (int x = 0; x < field.width(); ++x)
                drawn += field.pixel(x, y) != background;
        QVERIFY2(drawn > 100, qPrintable(QString::number(drawn)));
        // Large digits, set wide apart, at the chosen text size.
        QCOMPARE(code->font().pixelSize(), AppTheme::scaledPixels(26));
        QVERIFY(code->font().letterSpacing() >= 4);
        code->setText("123456");
        for (const bool dark : {false, true}) {
            AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
            QVERIFY(saveScreenShot(h->window.get(), dark ? "login-code-dark" : "login-code-light"));
        }
        // The theme is one shared instance that outlives the harness, so it is set back to light
        // for the tests that follow.
        AppTheme::instance().apply(Brightness::Light);
    }

    void backLeadsToThePageBelow()
    {
        // Pushed over another page (the welcome screen, the accounts list),
        // the sign-in screen has a way back; as the only page it has none.
        auto *back = h->find<QToolButton>("login-back");
        QVERIFY(back);
        QVERIFY(!back->isEnabled());
        auto *again = new LoginScreen();
        h->navigator->push(again);
        // Searched inside the new screen, because the first one has a button of the same name.
        auto *second = again->findChild<QToolButton *>("login-back");
        QTRY_VERIFY(second->isEnabled());
        QCOMPARE(second->accessibleName(), "Back");
        second->click();
        QCOMPARE(h->navigator->depth(), 1);
        // Going back must uncover the same screen object that init pushed, not a fresh one.
        QCOMPARE(h->navigator->top(), login);
    }

    void qrApprovalWithPasswordAsksForIt()
    {
        h->fake->addAccount({"u6", "+15550100127", "Fi", "fi_fi", QString("pw"), {}, false, false});
        QTRY_VERIFY(h->find<QrSignIn>("qr-sign-in")->token().has_value());
        h->fake->approveQr(*h->find<QrSignIn>("qr-sign-in")->token(), "u6");
        QTRY_COMPARE(login->step(), LoginScreen::Step::Password);
        // The account has a password but no hint, so the label must not exist at all, rather than
        // be present and empty.
        QVERIFY(!h->find<QLabel>("password-hint"));
    }

    void qrExpires()
    {
        // Gone on the server: the next poll fades the code at once.
        QTRY_VERIFY(h->find<QrSignIn>("qr-sign-in")->token().has_value());
        auto *qr = h->find<QrSignIn>("qr-sign-in");
        h->fake->expireQr(*qr->token());
        QTRY_VERIFY(qr->expired());
        QVERIFY(!qr->polling());
        QVERIFY(h->find<QLabel>("qr-expired")->isVisible());
        QCOMPARE(text("qr-expired"), "That code expired.");

        // Out of time: the countdown ends polling without the server.
        h->fake->qrLifetimeSeconds = 1;
        const QString old = *qr->token();
        click("qr-new-code");
        // There may be no token while the new one is on its way, and the old one may still be
        // there at first, so both cases are waited out.
        QTRY_VERIFY(qr->token() && *qr->token() != old);
        QTRY_VERIFY_WITH_TIMEOUT(h->find<QLabel>("qr-expired")->isVisible(), kTestConditionLimitMs);
        QVERIFY(!qr->polling());
        // The label shows in both cases, but expired() is true only when the server reported the
        // code gone. A countdown that runs out leaves it false.
        QVERIFY(!qr->expired());
    }

    void switchingStepsGivesANewCode()
    {
        QTRY_VERIFY(h->find<QrSignIn>("qr-sign-in")->token().has_value());
        const QString first = *h->find<QrSignIn>("qr-sign-in")->token();
        click("sign-in-by-phone");
        QTRY_VERIFY(!h->find<QrSignIn>("qr-sign-in"));
        click("sign-in-by-qr");
        // The QR widget goes away with its step and is made again, so the pointer is tested before
        // its token is read.
        QTRY_VERIFY(h->find<QrSignIn>("qr-sign-in") && h->find<QrSignIn>("qr-sign-in")->token());
        const QString second = *h->find<QrSignIn>("qr-sign-in")->token();
        QVERIFY(second != first);
        // A claim of the first code sent just before the switch may still
        // arrive late; once the new code is claimed, the old one never is.
        const QString firstClaim = "/api/v1/auth/qr/" + first + "/claim";
        const QString secondClaim = "/api/v1/auth/qr/" + second + "/claim";
        QTRY_VERIFY(h->server.requestCount("GET", secondClaim) >= 2);
        bool secondSeen = false;
        // Walks the claims in the order they arrived. First, first, second, second passes; first,
        // second, first fails, since the old code was claimed after the new one.
        for (const FakeRequest &r : h->server.requests("GET", "/api/v1/auth/qr/{token}/claim")) {
            secondSeen = secondSeen || r.path == secondClaim;
            if (secondSeen)
                QVERIFY(r.path != firstClaim);
        }
    }

    void ipCountryPrefillsOnlyAnUntouchedForm()
    {
        // The route is replaced before a second screen is made, so that the new screen sees this
        // answer. Nothing is typed into it, and the lower-case "gb" has to come out as the country
        // GB.
        h->server.route("GET", "/api/v1/app/config", FakeResponse::data(QJsonObject{{"country", "gb"}}));
        auto *fresh = new LoginScreen();
        h->navigator->push(fresh);
        QTRY_COMPARE(fresh->country().isoCode, "GB");
    }

    // Each row is a separate run of countrySearch, with its own init and cleanup. The expected
    // codes follow the order of the country names, not of the codes: Guernsey, Isle of Man,
    // Jersey, United Kingdom.
    void countrySearch_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("+44") << "+44" << QStringList{"GG", "IM", "JE", "GB"};
        QTest::newRow("44") << " 44 " << QStringList{"GG", "IM", "JE", "GB"};
        // The text may stand anywhere in a name, as in Bangladesh or Sweden. Germany has no "de"
        // in it and is found by its code.
        QTest::newRow("de") << "de" << QStringList{"BD", "CV", "DK", "DE", "GP", "SE"};
        QTest::newRow("us") << "US" << QStringList{"AU", "AT", "BY", "CY", "MU", "RU", "US"};
        // Accents are not folded, so a plain "cote" does not find a name spelled with "ô".
        QTest::newRow("no folding") << "cote" << QStringList{};
    }
    void countrySearch()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, codes);
        QStringList found;
        for (const Country &c : CountryScreen::matches(search))
            found.append(c.isoCode);
        QCOMPARE(found, codes);
        // A search of nothing but spaces counts as empty and matches the whole table. The no-match
        // text trims its input as well.
        QCOMPARE(CountryScreen::matches("   ").size(), countries().size());
        QCOMPARE(CountryScreen::noMatchText(" Cote "), "No country matches “Cote”.");
    }

    void countryPickerReturnsTheChoice()
    {
        toPhoneStep("49", "");
        click("country-picker");
        QCOMPARE(h->topName(), "country-screen");
        auto *list = h->find<QListView>("country-list");
        // It opens on the chosen country, marked.
        QCOMPARE(list->currentIndex().data(CountryListModel::KeyRole).toString(), "country-DE");
        QVERIFY(list->currentIndex().data(CountryListModel::CurrentRole).toBool());
        click("country-search-toggle");
        type("country-search", "zzz");
        // With no match the list is hidden and the message takes its place.
        QVERIFY(!list->isVisible());
        QCOMPARE(h->find<QLabel>("country-no-match")->text(), "No country matches “zzz”.");
        // Closing the search empties it: the whole table is back.
        click("country-search-toggle");
        QCOMPARE(list->model()->rowCount(), countries().size());
        click("country-search-toggle");
        type("country-search", "jersey");
        QCOMPARE(list->model()->rowCount(), 1);
        // Chosen by keyboard: the row takes Enter.
        list->setFocus();
        // Return acts on the current row, so the one row left by the filter is made current first.
        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(h->topName(), "login-screen");
        QCOMPARE(login->country().isoCode, "JE");
        // Jersey shares 44 with the United Kingdom. Filling in the dial code must not pick the
        // country again and turn JE into GB.
        QCOMPARE(h->find<QLineEdit>("dial-code")->text(), "44");
    }

    // Where the desktop opens items with one click, a click on a country
    // chooses it once: only the picker closes, the typed number stays.
    void countryPickerChoosesOnceOnASingleClick()
    {
        // Kept in a named local so that it lasts for the whole test; an unnamed temporary would be
        // gone before the first click.
        const SingleClickDesktop singleClick;
        toPhoneStep("49", "15123456789");
        click("country-picker");
        auto *picker = qobject_cast<CountryScreen *>(h->navigator->top());
        QVERIFY(picker);
        // The spy must be connected before the mouse click, since it records just the signals sent
        // after that.
        QSignalSpy chosen(picker, &CountryScreen::chosen);
        click("country-search-toggle");
        type("country-search", "jersey");
        QListView *list = picker->list();
        QCOMPARE(list->model()->rowCount(), 1);
        // visualRect gives viewport coordinates, and an item view takes its mouse events on the
        // viewport, so the click goes there rather than to the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(0, 0)).center());
        // On such a desktop one click sends both clicked and activated from the view. Acting on
        // both would give 2 here, and a second close could take the sign-in screen away too.
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(h->topName(), "login-screen");
        QCOMPARE(login->step(), LoginScreen::Step::Phone);
        QCOMPARE(login->country().isoCode, "JE");
        QCOMPARE(h->find<QLineEdit>("phone-number")->text(), "15123456789");
    }

    // The picker's bar has the theme's toolbar height; drawn in both themes,
    // its search open on a few matches.
    void renderCountryPicker()
    {
        toPhoneStep("44", "");
        click("country-picker");
        auto *bar = h->find<QWidget>("country-app-bar");
        QVERIFY(bar);
        QCOMPARE(bar->height(), 48);
        click("country-search-toggle");
        type("country-search", "de");
        // Measured again with the search field open, which must not make the bar taller.
        QCOMPARE(bar->height(), 48);
        // Made before the loop so that the light theme comes back even when a failed check returns
        // early.
        const auto restore = qScopeGuard([] { AppTheme::instance().apply(Brightness::Light); });
        for (const bool dark : {false, true}) {
            AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
            QVERIFY(saveScreenShot(h->window.get(), dark ? "country-picker-dark" : "country-picker-light"));
        }
    }
};

// Supplies main() with a QApplication, which widgets need. The class is declared in a .cpp file,
// so its moc output has to be included after it.
QTEST_MAIN(TestSignIn)
#include "tst_sign_in.moc"
