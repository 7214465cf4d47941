/*
 * Tests the device settings together with the preferences they are stored in, the battery and
 * network readings that steer them, and the reading of a battery level from files. The usual path
 * is to write through a setter, then check the getter, the number of changed signals and the raw
 * stored value, and often to load a second object to prove that the value lasts. Battery and
 * network states are fed in through a scripted source or the apply methods, so no real hardware is
 * needed for the rules. The preferences are shared by all tests, so init() empties them before
 * each one.
 */
#include "core/config/AppSettings.h"
#include "core/config/BatteryLevel.h"
#include "core/config/NetworkKind.h"
#include "core/config/Preferences.h"
#include "TestUtil.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <deque>
#include <functional>

namespace {

// Feeds battery levels from a script; empty means the read failed.
class ScriptedBattery : public BatteryLevel {
public:
    // Reads take values from the front, and the last one stays for good. With {50, 10} the first
    // read gives 50 and each later one 10; an empty queue gives no level.
    std::deque<std::optional<int>> levels;
    int reads = 0;
    bool watching = false;

    QCoro::Task<std::optional<int>> read() override
    {
        ++reads;
        std::optional<int> level;
        if (!levels.empty()) {
            level = levels.front();
            if (levels.size() > 1)
                levels.pop_front();
        }
        co_return level;
    }
    void watch() override { watching = true; }
    void unwatch() override { watching = false; }
    // Announces a change without saying the new level. The listener has to call read() again,
    // which the read counter makes visible.
    void report() { emit changed(); }
};

// Opens the preferences anew and so bypasses AppSettings. A key that was never written gives an
// invalid value, which the tests use to prove that nothing was stored.
QVariant storedValue(const QString &key)
{
    return Preferences::open()->value(key);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class TestAppSettings : public QObject {
    Q_OBJECT
private slots:
    void init();
    void keysDefaultsAndRoundTrips();
    void listedSettersIgnoreOtherValues();
    void olderKeysAreReadAndWritten();
    void damagedSettingsFileReadsDefaults();
    void powerSavingFollowsBatteryCrossings();
    void watchBatteryPollsAndFollowsChanges();
    void watchBatteryWatchesNothingWhenFirstReadFails();
    void autoDownloadRules();
    void autoDownloadCustomisedAndReset();
    void networkKinds_data();
    void networkKinds();
    void trafficAndScreenSecurity();
    void sysfsBattery();
};

// Clearing is followed by sync() so that the empty state is on disk before a test opens the
// preferences again.
void TestAppSettings::init()
{
    auto prefs = Preferences::open();
    prefs->clear();
    prefs->sync();
}

void TestAppSettings::keysDefaultsAndRoundTrips()
{
    using Get = std::function<QVariant(const AppSettings &)>;
    using Set = std::function<void(AppSettings &)>;
    // One row per setting: the stored key, its default, a different value, and how to read and
    // change it. A new setting needs a row whose changed value differs from the default, or no
    // signal will come.
    struct Case {
        const char *key;
        QVariant defaultValue;
        QVariant changedValue;
        Get get;
        Set set;
    };
    const std::vector<Case> cases = {
        {"settings_theme_mode", "system", "dark", [](auto &s) { return AppSettings::themeModeText(s.themeMode()); },
         [](auto &s) { s.setThemeMode(AppSettings::ThemeMode::Dark); }},
        {"settings_text_scale", 1.0, 1.25, [](auto &s) { return s.textScale(); }, [](auto &s) { s.setTextScale(1.25); }},
        {"settings_push_enabled", true, false, [](auto &s) { return s.pushEnabled(); },
         [](auto &s) { s.setPushEnabled(false); }},
        {"settings_power_saving_mode", "off", "on", [](auto &s) { return s.powerSavingMode(); },
         [](auto &s) { s.setPowerSavingMode(QStringLiteral("on")); }},
        {"settings_power_saving_threshold", 10, 30, [](auto &s) { return s.powerSavingThreshold(); },
         [](auto &s) { s.setPowerSavingThreshold(30); }},
        {"settings_reduce_animations", false, true, [](auto &s) { return s.reduceAnimations(); },
         [](auto &s) { s.setReduceAnimations(true); }},
        {"settings_in_app_sounds", true, false, [](auto &s) { return s.inAppSounds(); },
         [](auto &s) { s.setInAppSounds(false); }},
        {"settings_in_app_vibrate", true, false, [](auto &s) { return s.inAppVibrate(); },
         [](auto &s) { s.setInAppVibrate(false); }},
        {"settings_in_app_preview", true, false, [](auto &s) { return s.inAppPreview(); },
         [](auto &s) { s.setInAppPreview(false); }},
        {"settings_pause_music_for_media", true, false, [](auto &s) { return s.pauseMusicForMedia(); },
         [](auto &s) { s.setPauseMusicForMedia(false); }},
        {"settings_tap_to_show_next_media", false, true, [](auto &s) { return s.tapToShowNextMedia(); },
         [](auto &s) { s.setTapToShowNextMedia(true); }},
        {"settings_video_background_play", true, false, [](auto &s) { return s.videoInBackground(); },
         [](auto &s) { s.setVideoInBackground(false); }},
        {"settings_autoplay_gifs", true, false, [](auto &s) { return s.autoplayGifs(); },
         [](auto &s) { s.setAutoplayGifs(false); }},
        {"settings_autoplay_videos", false, true, [](auto &s) { return s.autoplayVideos(); },
         [](auto &s) { s.setAutoplayVideos(true); }},
        {"settings_badge_count", true, false, [](auto &s) { return s.badgeCount(); },
         [](auto &s) { s.setBadgeCount(false); }},
        {"settings_send_with_enter", true, false, [](auto &s) { return s.sendWithEnter(); },
         [](auto &s) { s.setSendWithEnter(false); }},
        {"settings_in_app_browser", true, false, [](auto &s) { return s.inAppBrowser(); },
         [](auto &s) { s.setInAppBrowser(false); }},
        {"settings_message_corner_radius", 18.0, 6.5, [](auto &s) { return s.messageCornerRadius(); },
         [](auto &s) { s.setMessageCornerRadius(6.5); }},
        {"settings_chat_list_density", "comfortable", "compact", [](auto &s) { return s.chatListDensity(); },
         [](auto &s) { s.setChatListDensity(QStringLiteral("compact")); }},
        {"settings_chat_list_swipe", "archive", "mute", [](auto &s) { return s.chatListSwipeAction(); },
         [](auto &s) { s.setChatListSwipeAction(QStringLiteral("mute")); }},
        {"settings_keep_media", "forever", "week", [](auto &s) { return s.keepMedia(); },
         [](auto &s) { s.setKeepMedia(QStringLiteral("week")); }},
    };

    AppSettings fresh;
    fresh.load();
    // Values are compared as text, because a file-based store may hand back a string where a
    // boolean or number was saved.
    for (const Case &c : cases)
        QVERIFY2(c.get(fresh).toString() == c.defaultValue.toString(), c.key);
    // These states have no row in the table, as they are derived or not set by a simple setter:
    // power saving is off, the network counts as Wi-Fi and the battery level is unknown.
    QVERIFY(!fresh.powerSaving());
    QVERIFY(!fresh.incognitoKeyboard());
    QCOMPARE(fresh.networkType(), QStringLiteral("wifi"));
    QVERIFY(!fresh.batteryLevel());

    for (const Case &c : cases) {
        // A new spy for each case, so that exactly one signal per change is required. The object
        // is reused and the changes pile up, which lets the reload below check them together.
        QSignalSpy spy(&fresh, &AppSettings::changed);
        c.set(fresh);
        QVERIFY2(spy.count() == 1, c.key);
        QVERIFY2(c.get(fresh).toString() == c.changedValue.toString(), c.key);
        QVERIFY2(storedValue(QString::fromLatin1(c.key)).toString() == c.changedValue.toString(), c.key);
    }
    AppSettings reloaded;
    reloaded.load();
    for (const Case &c : cases)
        QVERIFY2(c.get(reloaded).toString() == c.changedValue.toString(), c.key);
    // The push handlers read this key without AppSettings: it must stay a boolean.
    QCOMPARE(Preferences::readBool(*Preferences::open(), QStringLiteral("settings_push_enabled")), false);
}

void TestAppSettings::listedSettersIgnoreOtherValues()
{
    AppSettings settings;
    settings.load();
    QSignalSpy spy(&settings, &AppSettings::changed);
    // A value outside the allowed list is dropped completely: no signal, the old value kept and no
    // key written. 15 for the threshold is a plausible number but not one of the choices.
    settings.setChatListSwipeAction(QStringLiteral("delete"));
    settings.setChatListDensity(QStringLiteral("tiny"));
    settings.setKeepMedia(QStringLiteral("year"));
    settings.setPowerSavingMode(QStringLiteral("sometimes"));
    settings.setPowerSavingThreshold(15);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(settings.chatListSwipeAction(), QStringLiteral("archive"));
    QCOMPARE(settings.powerSavingThreshold(), 10);
    for (const char *key : {"settings_chat_list_swipe", "settings_chat_list_density", "settings_keep_media",
                            "settings_power_saving_mode", "settings_power_saving_threshold"})
        QVERIFY2(!storedValue(QString::fromLatin1(key)).isValid(), key);

    // The corner radius is a range from 0 to 20, so it is clamped instead of ignored: 25 becomes
    // 20 and -3 becomes 0. The clamped number is the one stored.
    settings.setMessageCornerRadius(25.0);
    QCOMPARE(settings.messageCornerRadius(), 20.0);
    QCOMPARE(storedValue(QStringLiteral("settings_message_corner_radius")).toDouble(), 20.0);
    settings.setMessageCornerRadius(-3.0);
    QCOMPARE(settings.messageCornerRadius(), 0.0);
}

void TestAppSettings::olderKeysAreReadAndWritten()
{
    {
        // Lays down just the two older keys, so the current ones are absent and loading has to
        // fall back on these.
        auto prefs = Preferences::open();
        prefs->setValue(QStringLiteral("settings_power_saving"), true);
        prefs->setValue(QStringLiteral("settings_message_corners"), QStringLiteral("soft"));
    }
    AppSettings settings;
    settings.load();
    // The old switch has no "auto" state: true is read as the mode "on". The old corner word
    // "soft" becomes a radius of 10.
    QCOMPARE(settings.powerSavingMode(), QStringLiteral("on"));
    QVERIFY(settings.powerSaving());
    QCOMPARE(settings.messageCornerRadius(), 10.0);
    // Wi-Fi would allow video by default, so it is the power saving taken from the old key that
    // stops it.
    QVERIFY(!settings.autoDownloadNow(QStringLiteral("video")));
    settings.applyNetworkKinds({NetworkKind::Mobile});
    QVERIFY(!settings.autoDownloadNow(QStringLiteral("video")));

    // Every change of mode writes the effective state for older versions.
    settings.setPowerSavingMode(QStringLiteral("off"));
    QCOMPARE(Preferences::readBool(*Preferences::open(), QStringLiteral("settings_power_saving")), false);

    // An unknown word such as "odd" ends at 18, the same radius as "rounded" and the same as the
    // default.
    const QList<std::pair<QString, double>> corners = {
        {QStringLiteral("square"), 4.0}, {QStringLiteral("rounded"), 18.0}, {QStringLiteral("odd"), 18.0}};
    for (const auto &[text, radius] : corners) {
        // Clears the preferences between rounds, because a key from the round before would
        // otherwise take part. It also removes the old power switch, hence the mode "off" below.
        init();
        Preferences::open()->setValue(QStringLiteral("settings_message_corners"), text);
        AppSettings older;
        older.load();
        QCOMPARE(older.messageCornerRadius(), radius);
        QCOMPARE(older.powerSavingMode(), QStringLiteral("off"));
    }
}

void TestAppSettings::damagedSettingsFileReadsDefaults()
{
    const QString path = Preferences::open()->fileName();
    // Each line breaks one kind of value: a number, a boolean, a listed word, a size. The trailing
    // bytes need an explicit length because they begin with a zero byte, where a plain C string
    // would end.
    writeFile(path, QByteArray("[General]\nsettings_text_scale=abc\nsettings_push_enabled=maybe\n"
                               "settings_message_corner_radius=1e999\nsettings_chat_list_density=huge\n"
                               "settings_power_saving_threshold=7\nsettings_theme_mode=purple\n"
                               "settings_bytes_downloaded=lots\nsettings_auto_download_max_wifi.video=big\n"
                               "settings_auto_download_mobile.video=perhaps\n")
                        + QByteArray("\x00\xff\xfe garbage \x01", 12));
    // The damage is really there to be read.
    QCOMPARE(storedValue(QStringLiteral("settings_text_scale")).toString(), QStringLiteral("abc"));
    AppSettings settings;
    QSignalSpy spy(&settings, &AppSettings::changed);
    settings.load();
    // Loading reports itself once, however many values had to be replaced by defaults.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(settings.textScale(), 1.0);
    QVERIFY(settings.pushEnabled());
    // 1e999 does not fit a double. The result is the default 18 and not the upper limit 20, so an
    // unreadable number is not treated as a very large one.
    QCOMPARE(settings.messageCornerRadius(), 18.0);
    QCOMPARE(settings.chatListDensity(), QStringLiteral("comfortable"));
    // 7 is a proper number but not one of the allowed thresholds, so stored values are held to the
    // same list as the setter.
    QCOMPARE(settings.powerSavingThreshold(), 10);
    QCOMPARE(settings.themeMode(), AppSettings::ThemeMode::System);
    QCOMPARE(settings.bytesDownloaded(), 0);
    QCOMPARE(settings.autoDownloadCap(QStringLiteral("wifi"), QStringLiteral("video")), std::optional<qint64>(15728640));
    QVERIFY(!settings.autoDownloadRule(QStringLiteral("mobile"), QStringLiteral("video")));
    // Unreadable rules and caps count as absent, so they do not make the downloads look
    // customised.
    QVERIFY(!settings.autoDownloadCustomised());
}

void TestAppSettings::powerSavingFollowsBatteryCrossings()
{
    AppSettings settings;
    settings.load();
    settings.setPowerSavingMode(QStringLiteral("auto"));
    settings.setPowerSavingThreshold(20);
    QVERIFY(!settings.powerSaving()); // unknown level counts as full
    QSignalSpy spy(&settings, &AppSettings::changed);
    // 21 lies just above the threshold of 20. The level is taken in silently, because the signal
    // follows a change of the power saving state and not of the level.
    settings.applyBatteryLevel(21);
    QVERIFY(!settings.powerSaving());
    QCOMPARE(spy.count(), 0);
    // The threshold itself is included: 20 at a threshold of 20 turns saving on. Going on to 15
    // changes nothing more, so the count stays at 1.
    settings.applyBatteryLevel(20);
    QVERIFY(settings.powerSaving());
    QCOMPARE(spy.count(), 1);
    settings.applyBatteryLevel(15);
    QCOMPARE(spy.count(), 1);
    settings.applyBatteryLevel(21);
    QVERIFY(!settings.powerSaving());
    QCOMPARE(spy.count(), 2);
    // Raising the threshold above the level turns it on at once and stores the effective state.
    settings.setPowerSavingThreshold(30);
    QVERIFY(settings.powerSaving());
    QCOMPARE(Preferences::readBool(*Preferences::open(), QStringLiteral("settings_power_saving")), true);
    // Applying an unknown level forgets the 21 and counts as full again. That differs from a
    // failed refresh, which keeps the last level.
    settings.applyBatteryLevel(std::nullopt);
    QVERIFY(!settings.powerSaving());
}

void TestAppSettings::watchBatteryPollsAndFollowsChanges()
{
    auto *battery = new ScriptedBattery;
    battery->levels = {50, 10};
    AppSettings settings(nullptr, battery);
    settings.load();
    settings.setPowerSavingMode(QStringLiteral("auto"));
    // The first read takes 50 from the script, and watching begins because that read gave a level.
    runSync(settings.watchBattery());
    QCOMPARE(settings.batteryLevel(), std::optional<int>(50));
    QVERIFY(battery->watching);
    QVERIFY(!settings.powerSaving());

    QSignalSpy spy(&settings, &AppSettings::changed);
    // The report triggers a second read, which gives 10. That equals the default threshold, so
    // saving starts with a single signal; the wait is needed as the read is asynchronous.
    battery->report();
    QTRY_COMPARE(settings.batteryLevel(), std::optional<int>(10));
    QVERIFY(settings.powerSaving());
    QCOMPARE(spy.count(), 1);

    // A later failed read keeps the last level.
    battery->levels = {std::nullopt};
    runSync(settings.refreshBattery());
    QCOMPARE(settings.batteryLevel(), std::optional<int>(10));

    settings.dispose();
    QVERIFY(!battery->watching);
    // The count is taken after dispose(), so a later report that still caused a read would show.
    // The short wait gives such a read time to happen.
    const int reads = battery->reads;
    battery->report();
    QTest::qWait(20);
    QCOMPARE(battery->reads, reads);
}

void TestAppSettings::watchBatteryWatchesNothingWhenFirstReadFails()
{
    auto *battery = new ScriptedBattery;
    AppSettings settings(nullptr, battery);
    settings.load();
    // The script is empty, so this read finds no level, as on a machine without a battery. The one
    // read stays the last: later reports are not listened to.
    runSync(settings.watchBattery());
    QVERIFY(!settings.batteryLevel());
    QVERIFY(!battery->watching);
    battery->report();
    QTest::qWait(20);
    QCOMPARE(battery->reads, 1);
}

void TestAppSettings::autoDownloadRules()
{
    AppSettings settings;
    settings.load();
    const QString video = QStringLiteral("video");
    const QString photos = QStringLiteral("photos");
    // On Wi-Fi the video cap is 15728640 bytes, 15 * 1024 * 1024, and the cap itself still passes.
    // One byte more does not, and a call without a size is not held to the cap.
    QVERIFY(settings.autoDownloadNow(video, 15728640));
    QVERIFY(!settings.autoDownloadNow(video, 15728641));
    QVERIFY(settings.autoDownloadNow(video));
    QVERIFY(settings.autoDownloadNow(photos));
    // The cap for files on Wi-Fi is 3 * 1024 * 1024 bytes, with the limit included here too.
    QVERIFY(settings.autoDownloadNow(QStringLiteral("files"), 3145728));
    QVERIFY(!settings.autoDownloadNow(QStringLiteral("files"), 3145729));

    settings.applyNetworkKinds({NetworkKind::Mobile, NetworkKind::Vpn});
    QCOMPARE(settings.networkType(), QStringLiteral("mobile"));
    // The video rule is off on mobile, so not even one byte gets through. Once the rule is on, the
    // mobile cap of 10485760 bytes applies instead of the Wi-Fi one.
    QVERIFY(!settings.autoDownloadNow(video, 1));
    QVERIFY(!settings.autoDownloadNow(video));
    QVERIFY(settings.autoDownloadNow(photos));
    settings.setAutoDownloadRule(QStringLiteral("mobile"), video, true);
    QVERIFY(settings.autoDownloadNow(video, 10485760));
    QVERIFY(!settings.autoDownloadNow(video, 10485761));

    // Power saving holds back video even though its rule is on and one byte is far below the cap;
    // photos go on loading.
    settings.setPowerSavingMode(QStringLiteral("on"));
    QVERIFY(settings.autoDownloadNow(photos));
    QVERIFY(!settings.autoDownloadNow(video, 1));

    // Autoplay needs the switch, no power saving, and the download rule.
    settings.setPowerSavingMode(QStringLiteral("off"));
    QVERIFY(!settings.autoplayVideoNow(1));
    settings.setAutoplayVideos(true);
    QVERIFY(settings.autoplayVideoNow(1));
    // The network is still mobile with its video rule on, so one byte above the 10 MiB cap stops
    // autoplay as well.
    QVERIFY(!settings.autoplayVideoNow(10485761));
}

void TestAppSettings::autoDownloadCustomisedAndReset()
{
    const QString wifi = QStringLiteral("wifi");
    {
        AppSettings settings;
        settings.load();
        // Both calls set what is already the default. The keys may exist afterwards, but
        // customised means a value that differs from the default, not a value that was set.
        settings.setAutoDownloadRule(wifi, QStringLiteral("video"), true);
        settings.setAutoDownloadCap(QStringLiteral("mobile"), QStringLiteral("files"), 1048576);
        QVERIFY(!settings.autoDownloadCustomised());
        // Photos have no cap on Wi-Fi by default, so giving them any cap counts as a change.
        settings.setAutoDownloadCap(wifi, QStringLiteral("photos"), 5000000);
        QVERIFY(settings.autoDownloadCustomised());
        QCOMPARE(storedValue(QStringLiteral("settings_auto_download_max_wifi.photos")).toLongLong(), 5000000);
        QCOMPARE(settings.autoDownloadKey(wifi, QStringLiteral("video")), QStringLiteral("wifi.video"));
    }
    AppSettings settings;
    settings.load();
    QCOMPARE(settings.autoDownloadCap(wifi, QStringLiteral("photos")), std::optional<qint64>(5000000));
    QVERIFY(settings.autoDownloadCustomised());
    QSignalSpy spy(&settings, &AppSettings::changed);
    settings.resetAutoDownloadRules();
    // The reset touches several rules and caps but is announced once.
    QCOMPARE(spy.count(), 1);
    QVERIFY(!settings.autoDownloadCustomised());
    QCOMPARE(settings.autoDownloadCap(wifi, QStringLiteral("photos")), std::nullopt);
    // The reset deletes the keys instead of writing defaults into them. The prefix covers the
    // rules as well as the caps, whose keys go on with "max_".
    const QStringList keys = Preferences::open()->allKeys();
    for (const QString &key : keys)
        QVERIFY2(!key.startsWith(QLatin1String("settings_auto_download_")), qPrintable(key));
}

void TestAppSettings::networkKinds_data()
{
    QTest::addColumn<QList<NetworkKind>>("kinds");
    QTest::addColumn<QString>("type");
    // Wi-Fi or Ethernet beside mobile wins, and a VPN does not count as a network of its own. With
    // nothing known, or just Bluetooth, the answer is "wifi".
    QTest::newRow("wifi and mobile") << QList<NetworkKind>{NetworkKind::Wifi, NetworkKind::Mobile} << "wifi";
    QTest::newRow("mobile and vpn") << QList<NetworkKind>{NetworkKind::Mobile, NetworkKind::Vpn} << "mobile";
    QTest::newRow("mobile only") << QList<NetworkKind>{NetworkKind::Mobile} << "mobile";
    QTest::newRow("ethernet and mobile") << QList<NetworkKind>{NetworkKind::Ethernet, NetworkKind::Mobile} << "wifi";
    QTest::newRow("none") << QList<NetworkKind>{} << "wifi";
    QTest::newRow("bluetooth") << QList<NetworkKind>{NetworkKind::Bluetooth} << "wifi";
}

void TestAppSettings::networkKinds()
{
    QFETCH(QList<NetworkKind>, kinds);
    QFETCH(QString, type);
    QCOMPARE(networkTypeFor(kinds), type);
    AppSettings settings;
    QSignalSpy spy(&settings, &AppSettings::changed);
    settings.applyNetworkKinds(kinds);
    QCOMPARE(settings.networkType(), type);
    // A new object already stands at "wifi", so applying kinds that lead there is no change and
    // gives no signal.
    QCOMPARE(spy.count(), type == QLatin1String("wifi") ? 0 : 1);
    QCOMPARE(networkKindsOf(QNetworkInformation::TransportMedium::Cellular, QNetworkInformation::Reachability::Online),
             QList<NetworkKind>{NetworkKind::Mobile});
    // Being disconnected outweighs the medium: a cellular link without a connection yields no
    // kinds at all.
    QCOMPARE(networkKindsOf(QNetworkInformation::TransportMedium::Cellular,
                            QNetworkInformation::Reachability::Disconnected),
             QList<NetworkKind>{});
    // Whatever the platform can tell (or not), watching never fails.
    settings.watchConnectivity();
    QVERIFY(settings.networkType() == QLatin1String("wifi") || settings.networkType() == QLatin1String("mobile"));
}

void TestAppSettings::trafficAndScreenSecurity()
{
    AppSettings settings;
    settings.load();
    QSignalSpy spy(&settings, &AppSettings::changed);
    // Nothing transferred means no signal and no key, so an idle app does not write to the
    // preferences.
    settings.recordTraffic(0, 0);
    QCOMPARE(spy.count(), 0);
    QVERIFY(!storedValue(QStringLiteral("settings_bytes_downloaded")).isValid());
    settings.recordTraffic(100);
    settings.recordTraffic(0, 40);
    settings.recordTraffic(5000000000LL, 0); // beyond 32 bits
    QCOMPARE(spy.count(), 3);
    // 100 and 5000000000 add up to 5000000100, more than 32 bits can hold. The reload below proves
    // that the stored form is not cut off either.
    QCOMPARE(settings.bytesDownloaded(), 5000000100LL);
    QCOMPARE(settings.bytesUploaded(), 40);
    {
        AppSettings reloaded;
        reloaded.load();
        QCOMPARE(reloaded.bytesDownloaded(), 5000000100LL);
    }
    settings.resetTraffic();
    QCOMPARE(settings.bytesDownloaded(), 0);
    QVERIFY(!storedValue(QStringLiteral("settings_bytes_uploaded")).isValid());

    // A release without a hold leaves the count at 0. If it went to -1, the next hold would only
    // bring it back to 0 and protect nothing.
    settings.releaseSecure();
    QCOMPARE(settings.secureHolds(), 0);
    settings.holdSecure();
    settings.holdSecure();
    settings.releaseSecure();
    // Two holds and one release leave one, so one holder letting go does not end the other's hold.
    QCOMPARE(settings.secureHolds(), 1);
}

void TestAppSettings::sysfsBattery()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // An empty folder gives no level rather than 0, which would look like a flat battery.
    QVERIFY(!BatteryLevel::readSysfs(root.path()));
    // A power adapter is passed over because of its type, even though it has a capacity file.
    writeFile(root.filePath(QStringLiteral("AC/type")), "Mains\n");
    writeFile(root.filePath(QStringLiteral("AC/capacity")), "100\n");
    writeFile(root.filePath(QStringLiteral("A_mouse/type")), "Battery\n");
    // The scope "Device" marks the battery of an attached device, here a mouse at 3 percent.
    // Taking it for the computer's own would switch power saving on for no reason.
    writeFile(root.filePath(QStringLiteral("A_mouse/scope")), "Device\n");
    writeFile(root.filePath(QStringLiteral("A_mouse/capacity")), "3\n");
    QVERIFY(!BatteryLevel::readSysfs(root.path()));
    // The first system battery has an unreadable capacity, which must not end the search: the 57
    // of the second one is returned.
    writeFile(root.filePath(QStringLiteral("BAT0/type")), "Battery\n");
    writeFile(root.filePath(QStringLiteral("BAT0/capacity")), "garbage\n");
    writeFile(root.filePath(QStringLiteral("BAT1/type")), "Battery\n");
    writeFile(root.filePath(QStringLiteral("BAT1/capacity")), "57\n");
    QCOMPARE(BatteryLevel::readSysfs(root.path()), std::optional<int>(57));

    BatteryLevel level(nullptr, root.path());
    // UPower may answer first on a real machine; either way a level comes back.
    QVERIFY(runSync(level.read()).has_value());
}

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_app_settings.moc"
