/*
 * Drives the language and power saving pages through a SettingsHarness and compares what they show
 * with what the fake server and the device settings hold. Tests start the harness, show a page,
 * tap rows by object name and read switches, values and footers back by name. The translate switch
 * belongs to the server, so it moves after an answer, while the power saving rows follow the
 * device object. Canned answers and refusals have to be in place before the tap that triggers the
 * request.
 */
#include "SettingsHarness.h"

#include "FakeResponse.h"
#include "ScreenShot.h"
#include "features/settings/LanguageScreen.h"
#include "features/settings/PowerSavingScreen.h"
#include "features/settings/SettingsPageKit.h"
#include "features/settings/SettingsScreen.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>

namespace {

// Gives a marker text instead of failing when the section is missing, so the caller's comparison
// reports <no section> against the text it expected.
QString footerOf(SettingsHarness &h, const QString &section)
{
    auto *found = h.find<SettingsSection>(section);
    return found ? found->footerText() : QStringLiteral("<no section>");
}

} // namespace

// Qt Test runs the private slots in order of declaration; the slot ending in _data fills the table
// for its namesake, which then runs once per row.
class TestSettingsPreferences : public QObject {
    Q_OBJECT
private slots:
    void openedFromHomeAndSearch();
    void translateSwitchWaitsForTheServer();
    void translateRefusalKeepsTheSwitch();
    void translateFailureOfAnotherKindSaysNothing();
    void powerSavingAroundTheThreshold_data();
    void powerSavingAroundTheThreshold();
    void powerSavingWithoutABattery();
    void powerSavingHoldsAutoplayBack();
    void screenshots();
};

void TestSettingsPreferences::openedFromHomeAndSearch()
{
    SettingsHarness h;
    QVERIFY(h.start());
    auto *home = h.show(new SettingsScreen());
    for (const auto &[row, page] : {std::pair{"settings-row-notifications", "notification-settings-screen"},
                                    std::pair{"settings-row-language", "language-screen"}}) {
        h.tap(home, row);
        QCOMPARE(h.navigator->top()->objectName(), QString::fromLatin1(page));
        h.navigator->pop();
    }
    // The first hit may be a page with another name: "power saving" opens storage-settings-screen.
    for (const auto &[query, page] : {std::pair{"power saving", "storage-settings-screen"},
                                      std::pair{"in-app sounds", "notification-settings-screen"},
                                      std::pair{"show translate", "language-screen"}}) {
        home->searchField()->setText(QString::fromLatin1(query));
        auto *list = h.find<QListView>("settings-search-list");
        QVERIFY(list && list->model()->rowCount() > 0);
        // Emitting activated stands in for the user's choice of a result; the row count check
        // above keeps index(0, 0) valid.
        emit list->activated(list->model()->index(0, 0));
        QCOMPARE(h.navigator->top()->objectName(), QString::fromLatin1(page));
        h.navigator->pop();
    }
}

void TestSettingsPreferences::translateSwitchWaitsForTheServer()
{
    SettingsHarness h;
    QVERIFY(h.start()); // the record has no "show_translate_button": on
    auto *screen = h.show(new LanguageScreen());
    QCOMPARE(h.switchOn("show-translate"), std::optional(true));
    // The answer is held back, so the state between tap and answer lasts long enough to be
    // checked.
    h.server.route("PATCH", "/api/v1/users/me", FakeResponse::later());
    h.tap(screen, "show-translate");
    QVERIFY(h.server.waitForRequests("PATCH", "/api/v1/users/me"));
    QCOMPARE(h.asked("PATCH", "/api/v1/users/me"), QStringList{R"({"show_translate_button":false})"});
    QTRY_VERIFY(screen->saving());
    QCOMPARE(h.switchOn("show-translate"), std::optional(true));
    QVERIFY(!h.find("show-translate")->isEnabled());
    // A second tap while saving sends nothing.
    runSync(screen->setShowTranslate(false));
    QCOMPARE(h.server.requestCount("PATCH", "/api/v1/users/me"), 1);

    QJsonObject answered = h.fake->me;
    answered.insert("show_translate_button", false);
    // The held change, not the last request: others (a sync, a refresh) may
    // have come since.
    const QList<int> held = h.server.pendingRequests();
    QCOMPARE(held.size(), 1);
    QVERIFY(h.server.answerPending(held.first(), FakeResponse::data(answered)));
    QTRY_VERIFY(!screen->saving());
    QCOMPARE(h.switchOn("show-translate"), std::optional(false));
    QVERIFY(h.find("show-translate")->isEnabled());
}

void TestSettingsPreferences::translateRefusalKeepsTheSwitch()
{
    SettingsHarness h;
    QVERIFY(h.start());
    auto *screen = h.show(new LanguageScreen());
    h.fake->refuse.insert(
        "PATCH /api/v1/users/me",
        {{"status", 422}, {"code", "invalid"}, {"message", "Translation is off for this server"}});
    h.tap(screen, "show-translate");
    // Both halves are needed: not saving is also true before a save has begun, while the error
    // text appears once the refusal is in.
    QTRY_VERIFY(!screen->saving() && !screen->error().isEmpty());
    QCOMPARE(h.find<QLabel>("language-error")->text(), QStringLiteral("Translation is off for this server"));
    QCOMPARE(h.switchOn("show-translate"), std::optional(true));
}

void TestSettingsPreferences::translateFailureOfAnotherKindSaysNothing()
{
    SettingsHarness h;
    QVERIFY(h.start());
    auto *screen = h.show(new LanguageScreen());
    // An answer that does not read is still the client's own failure with a
    // message of its own: that message is shown.
    h.server.route("PATCH", "/api/v1/users/me", [](const FakeRequest &) {
        // This body has a number as id, where the harness uses texts such as "u1", and leaves the
        // rest of the record out.
        return FakeResponse::data(QJsonObject{{"id", 5}, {"show_translate_button", false}});
    });
    h.tap(screen, "show-translate");
    // Waiting for the request first keeps the next line from passing before the save starts.
    QVERIFY(h.server.waitForRequests("PATCH", "/api/v1/users/me"));
    QTRY_VERIFY(!screen->saving());
    QCOMPARE(screen->error(), QStringLiteral("The server's answer couldn't be read. Please try again."));
    QCOMPARE(h.switchOn("show-translate"), std::optional(true));
    // Any other failure has no words for the user on this screen.
    const std::exception_ptr other = std::make_exception_ptr(std::runtime_error("keyring locked"));
    // The error is built without a throw and handed straight to the two helpers: refusalText gives
    // nothing for an error that is no server answer, failureText falls back to a general sentence
    // and leaves "keyring locked" out.
    QCOMPARE(SettingsPageKit::refusalText(other, QStringLiteral("language")), std::nullopt);
    QCOMPARE(SettingsPageKit::failureText(other, QStringLiteral("language")),
             QStringLiteral("Something went wrong. Check your connection and try again."));
}

void TestSettingsPreferences::powerSavingAroundTheThreshold_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("inForce");
    // The limit is inclusive: with a threshold of 20, a level of 20 already turns saving on and 21
    // does not.
    QTest::newRow("above") << 21 << false;
    QTest::newRow("at") << 20 << true;
    QTest::newRow("below") << 19 << true;
}

void TestSettingsPreferences::powerSavingAroundTheThreshold()
{
    QFETCH(int, level);
    QFETCH(bool, inForce);
    SettingsHarness h;
    QVERIFY(h.start());
    h.device->applyBatteryLevel(level);
    h.show(new PowerSavingScreen());
    QVERIFY(!h.find("power-thresholds"));
    h.tap(h.navigator->top(), "power-mode-auto");
    QCOMPARE(h.device->powerSavingMode(), QStringLiteral("auto"));
    QVERIFY(h.find("power-thresholds"));
    h.tap(h.navigator->top(), "power-threshold-20");
    QCOMPARE(h.device->powerSavingThreshold(), 20);
    QVERIFY(h.chosen("power-threshold-20"));
    QCOMPARE(h.device->powerSaving(), inForce);
    // For the row "below" this reads "Battery is at 19% right now, and power saving is on."; the
    // second % in %1% is a plain sign and stays.
    QCOMPARE(footerOf(h, "power-modes"),
             QStringLiteral("Battery is at %1% right now, and power saving is %2.")
                 .arg(level)
                 .arg(inForce ? "on" : "off"));
    QCOMPARE(h.valueOf(h.navigator->top(), "power-media-waits"), inForce ? "On" : "Off");

    // "Always on" hides the level choices at once.
    h.tap(h.navigator->top(), "power-mode-on");
    QVERIFY(!h.find("power-thresholds"));
    QVERIFY(h.chosen("power-mode-on"));
    // Holds in the row "above" too, where the automatic mode had left saving off at 21%.
    QVERIFY(h.device->powerSaving());
}

void TestSettingsPreferences::powerSavingWithoutABattery()
{
    SettingsHarness h;
    QVERIFY(h.start());
    h.device->setPowerSavingMode("auto"); // chosen while there was a battery
    // No value means no battery. The stored mode stays "auto", so the row is still chosen but
    // cannot be tapped.
    h.device->applyBatteryLevel(std::nullopt);
    h.show(new PowerSavingScreen());
    QVERIFY(h.chosen("power-mode-auto"));
    QVERIFY(!h.find("power-mode-auto")->isEnabled());
    QVERIFY(!h.device->powerSaving());
    QCOMPARE(
        footerOf(h, "power-modes"),
        QStringLiteral("This device does not report a battery level, so the automatic setting has nothing to "
                       "watch."));
    // A level arriving later is followed live.
    h.device->applyBatteryLevel(5);
    QTRY_VERIFY(h.find("power-mode-auto")->isEnabled());
    // No threshold is set in this test, so 5 has to lie at or below the one in force.
    QVERIFY(h.device->powerSaving());
    QCOMPARE(footerOf(h, "power-modes"),
             QStringLiteral("Battery is at 5% right now, and power saving is on."));
}

void TestSettingsPreferences::powerSavingHoldsAutoplayBack()
{
    SettingsHarness h;
    QVERIFY(h.start());
    h.device->setPowerSavingMode("off");
    h.device->setAutoplayVideos(true);
    h.device->setAutoplayGifs(true);
    h.show(new PowerSavingScreen());
    QCOMPARE(h.switchOn("power-autoplay-gifs"), std::optional(true));
    // Two taps, off and on again, show that the switch writes to the device; the second leaves the
    // value on for the last checks.
    h.tap(h.navigator->top(), "power-autoplay-gifs");
    QVERIFY(!h.device->autoplayGifs());
    h.tap(h.navigator->top(), "power-autoplay-gifs");
    QVERIFY(h.device->autoplayGifs());

    h.tap(h.navigator->top(), "power-mode-on");
    for (const QString &row : {"power-autoplay-videos", "power-autoplay-gifs"}) {
        // The switch shows what is in force, not what is stored, and is locked meanwhile.
        QCOMPARE(h.switchOn(row), std::optional(false));
        QVERIFY(!h.find(row)->isEnabled());
    }
    QCOMPARE(h.valueOf(h.navigator->top(), "power-no-sliding"), QStringLiteral("On"));
    // The stored values come back once it ends.
    h.tap(h.navigator->top(), "power-mode-off");
    QCOMPARE(h.switchOn("power-autoplay-videos"), std::optional(true));
    QCOMPARE(h.switchOn("power-autoplay-gifs"), std::optional(true));
    QVERIFY(h.find("power-autoplay-gifs")->isEnabled());
}

void TestSettingsPreferences::screenshots()
{
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        // Two themes by two widths give four rounds with two pictures each, named like
        // settings-language-dark-420.
        for (const QSize size : {QSize(420, 1100), QSize(900, 1100)}) {
            const QString suffix = QStringLiteral("%1-%2").arg(dark ? "dark" : "light").arg(size.width());
            // A new harness per round, so no refusal or page from the round before is in the
            // picture.
            SettingsHarness h;
            QVERIFY(h.start({"u1"}, size));
            auto *language = h.show(new LanguageScreen());
            h.fake->refuse.insert("PATCH /api/v1/users/me",
                                  {{"status", 503},
                                   {"code", "unavailable"},
                                   {"message", "Settings can't be saved right now."}});
            h.tap(language, "show-translate");
            QTRY_VERIFY(!language->saving() && !language->error().isEmpty());
            QVERIFY(saveScreenShot(h.window.get(), "settings-language-" + suffix));
            // 27 is at or below 30, so the picture shows saving in force.
            h.device->setPowerSavingMode("auto");
            h.device->setPowerSavingThreshold(30);
            h.device->applyBatteryLevel(27);
            h.show(new PowerSavingScreen());
            QVERIFY(saveScreenShot(h.window.get(), "settings-power-saving-" + suffix));
        }
    }
    // AppTheme is one shared instance and outlives the loop, so the light theme is put back.
    AppTheme::instance().apply(Brightness::Light);
}

QTEST_MAIN(TestSettingsPreferences)
#include "tst_settings_preferences.moc"
