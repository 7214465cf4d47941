/*
 * Checks the chat settings page: which choices stay on the device, which go to the account on the
 * server, and how the preview follows both. Device choices are read back from h.device right after
 * the click, while account values pass through a PATCH and are awaited, since the page shows the
 * outcome of the reply. Start at login is a third path: it runs over a method channel to FakeHost,
 * which plays the desktop side with a real file in a temporary folder. FakeHost has to be built
 * before the page, because the page asks for the current state when it opens.
 */
#include "SettingsHarness.h"

#include "ScreenShot.h"
#include "core/channel/MethodChannel.h"
#include "features/settings/ChatLookPreview.h"
#include "features/settings/ChatSettingsScreen.h"
#include "features/settings/ColorSwatch.h"
#include "features/settings/SettingsScreen.h"
#include "services/session/Autostart.h"
#include "widgets/settings/SettingsSlider.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>

namespace {

// Looked up afresh on each call, so no test holds on to a swatch across a change that may rebuild
// the page. Callers that wait test for null first.
ColorSwatch *swatch(SettingsHarness &h, const QString &name)
{
    return h.find<ColorSwatch>(name);
}

QString subtitleOf(QWidget *row)
{
    // The second line of a row's text column.
    const auto labels = row->findChildren<QLabel *>();
    // The title comes first and the subtitle second. A row with a single label gives an empty
    // text; the row itself must exist.
    return labels.size() > 1 ? labels.at(1)->text() : QString();
}

// The host's side of start at login: an entry file written and removed on
// request, or a refusal.
struct FakeHost {
    // Two ends of one channel, joined in the constructor: host answers the calls, app is the end
    // that Autostart talks through.
    MethodChannel host{QStringLiteral("kestrano/window")};
    MethodChannel app{QStringLiteral("kestrano/window")};
    QTemporaryDir dir;
    // Turns down changes alone: asking for the current state still gets a true answer.
    bool refuse = false;
    // Makes every call fail as not implemented, as on a system without this feature.
    bool broken = false;

    // The folder "autostart" is not there at first; the handler creates it when the entry is first
    // written.
    QString entry() const { return dir.filePath("autostart/kestrano.desktop"); }

    FakeHost()
    {
        MethodChannel::link(host, app);
        // The handler keeps this, so a FakeHost has to stay where it was built for as long as
        // calls can arrive.
        host.setHandler([this](QString method, QVariant argument) -> QCoro::Task<QVariant> {
            if (broken)
                throw MethodChannelError::notImplementedError(method);
            if (method == QLatin1String("autostart"))
                co_return QFile::exists(entry());
            if (method == QLatin1String("setAutostart")) {
                if (refuse)
                    co_return false;
                if (argument.toBool()) {
                    // QFile creates a file but not the folders above it.
                    QDir().mkpath(QFileInfo(entry()).absolutePath());
                    QFile file(entry());
                    co_return file.open(QIODevice::WriteOnly) && file.write("[Desktop Entry]\n") > 0;
                }
                // Turning off an entry that does not exist counts as done, so repeating the
                // request gives true again.
                co_return !QFile::exists(entry()) || QFile::remove(entry());
            }
            throw MethodChannelError::notImplementedError(method);
        });
        Autostart::setChannel(&app);
    }
    // The body runs before the members are destroyed, so Autostart lets go of app while it still
    // exists.
    ~FakeHost() { Autostart::setChannel(nullptr); }
};

} // namespace

// The tests share no fields. The rows for screenshots() come from addThemeAndWidthRows(), which
// supplies the theme and one of the two widths.
class TestSettingsChat : public QObject {
    Q_OBJECT
private slots:
    void openedFromHomeAndSearch();
    void textSizeLabels_data();
    void textSizeLabels();
    void slidersMoveThePreviewOnly();
    void deviceChoices();
    void reduceAnimationsUnderPowerSaving();
    void wallpaperAndNameColour();
    void accountValueRefusedOrBusy();
    void previewNameFallsBackToYou();
    void startAtLogin();
    void startAtLoginWithoutAnswer();
    void screenshots_data() { addThemeAndWidthRows(900, 420); }
    void screenshots();
};

void TestSettingsChat::openedFromHomeAndSearch()
{
    SettingsHarness h;
    QVERIFY(h.start());
    auto *home = h.show(new SettingsScreen());
    h.tap(home, "settings-row-chat");
    QCOMPARE(h.navigator->top()->objectName(), QStringLiteral("chat-settings-screen"));
    // Its stickers row leads to the sticker manager.
    h.tap(h.navigator->top(), "settings-stickers");
    QCOMPARE(h.navigator->top()->objectName(), QStringLiteral("sticker-manager"));
    // Two pages lie above the settings home, the sticker manager and the chat settings, hence two
    // pops.
    h.navigator->pop();
    h.navigator->pop();
    home->searchField()->setText(QStringLiteral("swipe a chat"));
    auto *list = h.find<QListView>("settings-search-list");
    QVERIFY(list && list->model()->rowCount() > 0);
    // Stands for choosing the first hit with the keyboard or mouse. The row count is checked
    // beforehand because index(0, 0) of an empty list would be invalid.
    emit list->activated(list->model()->index(0, 0));
    QCOMPARE(h.navigator->top()->objectName(), QStringLiteral("chat-settings-screen"));
}

// The rows fit 15 times the scale, rounded to a whole number: 0.8 gives 12, and 1.05 gives 15.75,
// shown as 16.
void TestSettingsChat::textSizeLabels_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("label");
    QTest::newRow("smallest") << 0.8 << "12";
    QTest::newRow("as shipped") << 1.0 << "15";
    QTest::newRow("one step up") << 1.05 << "16";
    QTest::newRow("largest") << 1.4 << "21";
}

void TestSettingsChat::textSizeLabels()
{
    QFETCH(double, scale);
    QFETCH(QString, label);
    QCOMPARE(ChatSettingsScreen::textSizeLabel(scale), label);
}

void TestSettingsChat::slidersMoveThePreviewOnly()
{
    SettingsHarness h;
    QVERIFY(h.start());
    auto *screen = h.show(new ChatSettingsScreen());
    auto *size = h.find<SettingsSlider>("chat-text-size");
    auto *corners = h.find<SettingsSlider>("chat-corners");
    QVERIFY(size && corners);
    QCOMPARE(size->slider()->value(), 4); // 1.0 on twelve steps from 0.8
    // Step 12 is the top end: 0.8 plus 12 steps of 0.05 makes 1.4. QCOMPARE allows for tiny
    // rounding differences between doubles.
    size->slider()->setValue(12);
    QCOMPARE(h.device->textScale(), 1.4);
    QCOMPARE(screen->preview()->look().textScale, 1.4);
    // This slider's value is the radius itself, so 3 is read back as 3.0.
    corners->slider()->setValue(3);
    QCOMPARE(h.device->messageCornerRadius(), 3.0);
    QCOMPARE(screen->preview()->look().cornerRadius, 3.0);
    // The slider under the pointer was not rebuilt away.
    QCOMPARE(h.find<SettingsSlider>("chat-text-size"), size);
    // Larger text makes a taller preview.
    const int tall = screen->preview()->height();
    size->slider()->setValue(0);
    // The preview gets its new height when the layout runs, so the test waits for it.
    QTRY_VERIFY(screen->preview()->height() < tall);
}

void TestSettingsChat::deviceChoices()
{
    SettingsHarness h;
    QVERIFY(h.start());
    auto *screen = h.show(new ChatSettingsScreen());
    h.find<QPushButton>("theme-dark")->click();
    QCOMPARE(h.device->themeMode(), AppSettings::ThemeMode::Dark);
    QVERIFY(h.find<QPushButton>("theme-dark")->isChecked());
    QVERIFY(!h.find<QPushButton>("theme-system")->isChecked());
    h.tap(screen, "density-compact");
    QCOMPARE(h.device->chatListDensity(), QStringLiteral("compact"));
    QVERIFY(h.chosen("density-compact"));
    h.tap(screen, "swipe-folder");
    QCOMPARE(h.device->chatListSwipeAction(), QStringLiteral("folder"));
    QVERIFY(h.chosen("swipe-folder") && !h.chosen("swipe-archive"));
    // Pairs the name of a row with the getter it should flip. The first pair spells out its type
    // so that the bare braces after it can take the same one.
    for (const auto &[row, read] : {std::pair<const char *, bool (AppSettings::*)() const>{
                                        "send-with-enter", &AppSettings::sendWithEnter},
                                    {"in-app-browser", &AppSettings::inAppBrowser},
                                    {"tap-next-media", &AppSettings::tapToShowNextMedia},
                                    {"video-background", &AppSettings::videoInBackground},
                                    {"pause-music", &AppSettings::pauseMusicForMedia},
                                    {"reduce-animations", &AppSettings::reduceAnimations}}) {
        // The value is read first and compared with its opposite, so the loop does not depend on
        // which switches start out on.
        const bool before = (h.device.get()->*read)();
        h.tap(screen, row);
        QCOMPARE((h.device.get()->*read)(), !before);
        QCOMPARE(h.switchOn(row), std::optional(!before));
    }
    // The loop has flipped this switch once, so this is the subtitle of the flipped state.
    QCOMPARE(subtitleOf(h.find("pause-music")), QStringLiteral("Other audio is only turned down"));
    h.find<QPushButton>("theme-system")->click();
    // Following the system may give a dark theme on some machines, so light is set outright for
    // the tests that come after.
    AppTheme::instance().apply(Brightness::Light);
}

void TestSettingsChat::reduceAnimationsUnderPowerSaving()
{
    SettingsHarness h;
    QVERIFY(h.start());
    // With the person's own setting off, a switch that shows on below can owe it to power saving
    // alone.
    h.device->setReduceAnimations(false);
    h.show(new ChatSettingsScreen());
    QCOMPARE(subtitleOf(h.find("reduce-animations")), QStringLiteral("Screens change without sliding"));
    h.device->setPowerSavingMode("on");
    QTRY_COMPARE(h.switchOn("reduce-animations"), std::optional(true));
    QVERIFY(!h.find("reduce-animations")->isEnabled());
    QCOMPARE(subtitleOf(h.find("reduce-animations")), QStringLiteral("Already on because power saving is"));
    // Power saving changes what the row shows, not what is stored. That is why the switch can fall
    // back to off when the mode ends.
    QVERIFY(!h.device->reduceAnimations());
    h.device->setPowerSavingMode("off");
    QTRY_COMPARE(h.switchOn("reduce-animations"), std::optional(false));
    QVERIFY(h.find("reduce-animations")->isEnabled());
}

void TestSettingsChat::wallpaperAndNameColour()
{
    SettingsHarness h;
    QVERIFY(h.start());
    auto *screen = h.show(new ChatSettingsScreen());
    QVERIFY(swatch(h, "wallpaper-default")->selected());
    QVERIFY(swatch(h, "name-color-default")->selected());
    // Without a chosen wallpaper, the preview uses the theme's own background.
    QCOMPARE(screen->preview()->backgroundColor(), colors().background);

    swatch(h, "wallpaper-dusk")->click();
    QTRY_VERIFY(swatch(h, "wallpaper-dusk") && swatch(h, "wallpaper-dusk")->selected());
    QCOMPARE(screen->preview()->look().wallpaper, std::optional<QString>("dusk"));
    QCOMPARE(screen->preview()->backgroundColor(), *wallpaperColor(QString("dusk"), Brightness::Light));
    swatch(h, "name-color-violet")->click();
    QTRY_VERIFY(swatch(h, "name-color-violet") && swatch(h, "name-color-violet")->selected());
    QCOMPARE(screen->preview()->look().nameColor, std::optional<QString>("violet"));
    // Back to the defaults: empty texts.
    swatch(h, "wallpaper-default")->click();
    QTRY_VERIFY(swatch(h, "wallpaper-default") && swatch(h, "wallpaper-default")->selected());
    swatch(h, "name-color-default")->click();
    QTRY_VERIFY(swatch(h, "name-color-default") && swatch(h, "name-color-default")->selected());
    // The server was sent an empty text, yet the preview reads it as no wallpaper at all.
    QCOMPARE(screen->preview()->look().wallpaper, std::nullopt);
    // Four clicks give four requests in click order, each holding just the value that changed.
    QCOMPARE(h.asked("PATCH", "/api/v1/users/me"),
             (QStringList{R"({"wallpaper":"dusk"})", R"({"name_color":"violet"})", R"({"wallpaper":""})",
                          R"({"name_color":""})"}));
}

void TestSettingsChat::accountValueRefusedOrBusy()
{
    SettingsHarness h;
    QVERIFY(h.start());
    auto *screen = h.show(new ChatSettingsScreen());
    h.fake->refuse.insert("PATCH /api/v1/users/me",
                          {{"status", 422}, {"code", "invalid"}, {"message", "That colour is not offered."}});
    swatch(h, "name-color-pink")->click();
    QTRY_COMPARE(h.snackText(), QStringLiteral("That colour is not offered."));
    // The page has to be free again after a refusal, or the next click would be ignored.
    QVERIFY(!screen->busy());
    QVERIFY(swatch(h, "name-color-default")->selected());
    QVERIFY(!swatch(h, "name-color-pink")->selected());

    // While one change waits, further taps are ignored.
    h.server.route("PATCH", "/api/v1/users/me", FakeResponse::later());
    swatch(h, "wallpaper-ink")->click();
    // The refused pink was the first request, so ink makes two.
    QVERIFY(h.server.waitForRequests("PATCH", "/api/v1/users/me", 2));
    QTRY_VERIFY(screen->busy());
    swatch(h, "wallpaper-sand")->click();
    swatch(h, "name-color-red")->click();
    // Gives a request sent by mistake time to arrive; counting at once could miss it.
    QTest::qWait(50);
    QCOMPARE(h.server.requestCount("PATCH", "/api/v1/users/me"), 2);
}

void TestSettingsChat::previewNameFallsBackToYou()
{
    SettingsHarness h;
    QVERIFY(h.start());
    h.fake->me.remove("display_name");
    h.fake->me.remove("username");
    // The record was loaded by start(), so the edited copy has to be put into the store by hand.
    h.store->setMe(h.fake->me);
    auto *screen = h.show(new ChatSettingsScreen());
    QCOMPARE(screen->preview()->look().ownName, QStringLiteral("You"));
    QJsonObject named = h.fake->me;
    named.insert("username", "annlee");
    h.store->setMe(named);
    // With a username and no display name, the username takes the place of "You", and the open
    // page follows the change.
    QTRY_COMPARE(screen->preview()->look().ownName, QStringLiteral("annlee"));
}

void TestSettingsChat::startAtLogin()
{
    // Declared before the harness, so it is destroyed after it and the page never outlives the
    // channel it uses.
    FakeHost host;
    SettingsHarness h;
    QVERIFY(h.start());
    auto *screen = h.show(new ChatSettingsScreen());
    QTRY_VERIFY(screen->autostartLoaded());
    QCOMPARE(h.switchOn("autostart"), std::optional(false));
    QVERIFY(h.find("autostart")->isEnabled());
    QCOMPARE(subtitleOf(h.find("autostart")), QStringLiteral("Kestrano opens when you log in"));
    QCOMPARE(h.find("autostart")->accessibleName(), QStringLiteral("Open at login"));

    h.tap(screen, "autostart");
    // The file is written when the call reaches the host, after the tap has returned, so its
    // appearance is awaited.
    QTRY_VERIFY(QFile::exists(host.entry()));
    QCOMPARE(h.switchOn("autostart"), std::optional(true));
    h.tap(screen, "autostart");
    QTRY_VERIFY(!QFile::exists(host.entry()));
    QCOMPARE(h.switchOn("autostart"), std::optional(false));

    // Refused: on at once, then back off with the reason.
    host.refuse = true;
    h.tap(screen, "autostart");
    QTRY_COMPARE(h.snackText(), QStringLiteral("Couldn't change that setting."));
    QCOMPARE(h.switchOn("autostart"), std::optional(false));
    // The switch fell back and the host wrote nothing, so the page and the system agree.
    QVERIFY(!QFile::exists(host.entry()));
}

void TestSettingsChat::startAtLoginWithoutAnswer()
{
    FakeHost host;
    // Set before the page opens, so its very first question already fails.
    host.broken = true;
    SettingsHarness h;
    QVERIFY(h.start());
    auto *screen = h.show(new ChatSettingsScreen());
    QVERIFY(!h.find("autostart")->isEnabled()); // no answer yet
    // A failed answer counts as loaded too, which separates "not known yet" from "not available".
    QTRY_VERIFY(screen->autostartLoaded());
    QCOMPARE(h.switchOn("autostart"), std::optional(false));
    // The row stays disabled for good: a tap would ask a host that cannot carry it out.
    QVERIFY(!h.find("autostart")->isEnabled());
    QCOMPARE(subtitleOf(h.find("autostart")), QStringLiteral("Not available on this system"));
}

void TestSettingsChat::screenshots()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    const QString suffix = QStringLiteral("%1-%2").arg(dark ? "dark" : "light").arg(width);
    SettingsHarness h;
    QVERIFY(h.start({"u1"}, QSize(width, 1900)));
    h.fake->me.insert("display_name", "Annabel Lee-Montgomery of the Long Names 🌿");
    h.fake->me.insert("wallpaper", "forest");
    h.fake->me.insert("name_color", "orange");
    // The fake was changed after start(), so the store still holds the earlier record until this
    // call.
    h.store->setMe(h.fake->me);
    auto *screen = h.show(new ChatSettingsScreen());
    QVERIFY(saveScreenShot(h.window.get(), "settings-chat-" + suffix));
    struct Look {
        double scale;
        double corners;
        const char *name;
    };
    // Both ends of the text scale, 0.8 and 1.4, paired with square corners and a radius of 20,
    // show the preview at its smallest and largest text.
    for (const Look look : {Look{0.8, 0, "small-square"}, Look{1.4, 20, "large-round"}}) {
        h.device->setTextScale(look.scale);
        h.device->setMessageCornerRadius(look.corners);
        // The picture must not be taken before the preview has picked up the new scale.
        QTRY_COMPARE(screen->preview()->look().textScale, look.scale);
        QVERIFY(saveScreenShot(screen->preview(), QStringLiteral("settings-chat-preview-") +
                                                      QLatin1String(look.name) + u'-' + suffix));
    }
    AppTheme::instance().apply(Brightness::Light);
}

QTEST_MAIN(TestSettingsChat)
#include "tst_settings_chat.moc"
