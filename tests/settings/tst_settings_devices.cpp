/*
 * Drives the signed-in devices screen and the QR sign-in screen against a fake server, and checks
 * both what the user sees and which requests went out. A test that opens a screen first fills the
 * harness's fake, then starts the harness and shows the screen, which loads its data from that
 * server. Rows are found by device id, so the tests do not lean on row order. Scanned codes come
 * from the test through a source factory, which has to be set before a scan screen is made.
 * Replies arrive through the event loop, so most results are awaited with the QTRY macros.
 */
#include "SettingsHarness.h"

#include "ScreenShot.h"
#include "features/settings/DevicesScreen.h"
#include "features/settings/QrDetectionSource.h"
#include "features/settings/ScanLoginScreen.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QDateTime>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QToolButton>

namespace {

// Sets just the three fields that the texts under test depend on; the id and name keep their
// defaults. A version of nullopt means the device reported none.
Device device(const QString &lastSeen, std::optional<QString> version, const QString &platform = "linux")
{
    Device d;
    d.platform = platform;
    d.lastSeenAt = lastSeen;
    d.appVersion = std::move(version);
    return d;
}

// Counting back from the clock keeps the relative texts the same on whatever day the tests run.
// Qt::ISODate drops the milliseconds, so the parsed time can be up to a second older than asked
// for.
QString isoSecondsAgo(int seconds)
{
    return QDateTime::currentDateTimeUtc().addSecs(-seconds).toString(Qt::ISODate);
}

// Every scan screen made while it lives reads codes from the test.
struct FedSource {
    // The source belongs to the owner it was made for and goes with it. QPointer then turns null
    // instead of dangling, and a newer scan screen simply replaces the pointer.
    QPointer<QrDetectionSource> source;
    FedSource()
    {
        // The lambda holds this, so the factory must not outlive the FedSource; the destructor
        // takes it out again by setting an empty function.
        ScanLoginScreen::setSourceFactory([this](QObject *owner) {
            source = new QrDetectionSource(owner);
            return source.data();
        });
    }
    ~FedSource() { ScanLoginScreen::setSourceFactory({}); }
};

// The row of that device in the others' list (invalid when it is not there).
QModelIndex otherRow(SettingsHarness &h, const QString &id)
{
    // The search starts at row 0 and stops at the first hit. MatchExactly matters because the
    // default flags also accept prefixes, where "d1" would find "d10". With no hit, value(0) on
    // the empty list gives a default, invalid index.
    auto *view = h.find<QListView>("devices-others");
    if (!view)
        return {};
    const QModelIndexList found =
        view->model()->match(view->model()->index(0, 0), DevicesModel::IdRole, id, 1, Qt::MatchExactly);
    return found.value(0);
}

// QVERIFY2 returns from this helper alone: on a missing row the test is marked failed, but the
// caller goes on with its next line.
void clickDevice(SettingsHarness &h, const QString &id)
{
    auto *view = h.find<QListView>("devices-others");
    QVERIFY2(view && otherRow(h, id).isValid(), qPrintable(id));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(otherRow(h, id)).center());
}

} // namespace

// Qt Test runs the private slots in the order declared. Those that open a screen build their own
// harness, so no devices or request counts carry over from one to the next.
class TestSettingsDevices : public QObject {
    Q_OBJECT
private slots:
    void lastActiveTexts();
    void revokeOneAndAllOthers();
    void refreshAndF5LoadAgain();
    void aDeviceSignedInByQrManagesNothing();
    void qrApprovalFromInjectedDetections();
    void aBadAnswerNeverStopsScanning();
    void screenshots();
};

void TestSettingsDevices::lastActiveTexts()
{
    // A time that cannot be parsed adds no text, which leaves the platform. With a version known,
    // as in the next check, the version takes the platform's place.
    QCOMPARE(DevicesScreen::lastActive(device("not a time", std::nullopt)), QStringLiteral("linux"));
    QCOMPARE(DevicesScreen::lastActive(device("", QStringLiteral("2.1.0"))), QStringLiteral("2.1.0"));
    QCOMPARE(DevicesScreen::lastActive(device(isoSecondsAgo(5), std::nullopt)), QStringLiteral("Active now"));
    QCOMPARE(DevicesScreen::lastActive(device(isoSecondsAgo(5), QStringLiteral("2.1.0"))),
             QStringLiteral("2.1.0 · Active now"));
    // 10860 seconds is one minute past three full hours, so neither a slow run nor the dropped
    // milliseconds can move the text to another hour.
    QCOMPARE(DevicesScreen::lastActive(device(isoSecondsAgo(3 * 3600 + 60), std::nullopt)),
             QStringLiteral("Last active 3 hours ago"));
    QCOMPARE(DevicesScreen::iconFor(QStringLiteral("android")), QStringLiteral("handset-android"));
    QCOMPARE(DevicesScreen::iconFor(QStringLiteral("ios")), QStringLiteral("handset-ios"));
    QCOMPARE(DevicesScreen::iconFor(QStringLiteral("windows")), QStringLiteral("monitor"));
    QCOMPARE(DevicesScreen::iconFor(QStringLiteral("macos")), QStringLiteral("laptop"));
    // Unknown platforms fall back to the globe. The match is case-sensitive: "windows" gives the
    // monitor, while "Windows" counts as unknown.
    QCOMPARE(DevicesScreen::iconFor(QStringLiteral("smart fridge")), QStringLiteral("globe"));
    QCOMPARE(DevicesScreen::iconFor(QStringLiteral("Windows")), QStringLiteral("globe"));
}

void TestSettingsDevices::revokeOneAndAllOthers()
{
    SettingsHarness h;
    // The last argument marks the device in use. So d1 goes to the current list, and the other
    // three go to the list whose rows can be revoked.
    h.fake->devices = {
        FakeSettings::device("d1", "This PC", true), FakeSettings::device("d2", "Phone", false),
        FakeSettings::device("d3", "Tablet", false), FakeSettings::device("d4", "Browser", false)};
    QVERIFY(h.start());
    auto *screen = h.show(new DevicesScreen());
    QTRY_COMPARE(screen->devices().size(), 4);
    QCOMPARE(h.find<QListView>("devices-current")->model()->rowCount(), 1);
    QCOMPARE(h.find<QListView>("devices-others")->accessibleName(), QStringLiteral("Also signed in"));
    QCOMPARE(otherRow(h, "d2").data(Qt::AccessibleTextRole).toString(), QStringLiteral("Phone"));
    QCOMPARE(otherRow(h, "d2").data(DevicesModel::ActionRole).toString(), QStringLiteral("Revoke"));
    clickDevice(h, "d2");
    // While it runs, that row spins and a second click sends nothing more.
    QVERIFY(otherRow(h, "d2").data(DevicesModel::BusyRole).toBool());
    QVERIFY(!otherRow(h, "d2").data(DevicesModel::TappableRole).toBool());
    clickDevice(h, "d2");
    // The row leaves after the server's answer, so the size has to be awaited. The request count
    // below then proves that the second click sent nothing.
    QTRY_COMPARE(screen->devices().size(), 3);
    QVERIFY(!otherRow(h, "d2").isValid());
    QCOMPARE(h.server.requestCount("DELETE", "/api/v1/devices/d2"), 1);
    // By keyboard: Enter on a row revokes it; a refusal keeps it and says why.
    h.fake->refuse.insert("DELETE /api/v1/devices/d3", {{"status", 500}, {"message", "Try again soon."}});
    auto *others = h.find<QListView>("devices-others");
    others->setFocus();
    // Return acts on the current row, so the row must be made current before the key is sent.
    others->setCurrentIndex(otherRow(h, "d3"));
    QTest::keyClick(others, Qt::Key_Return);
    QTRY_VERIFY(h.find<QLabel>("devices-error-line"));
    QCOMPARE(h.server.requestCount("DELETE", "/api/v1/devices/d3"), 1);
    QCOMPARE(screen->devices().size(), 3);
    QVERIFY(otherRow(h, "d3").data(DevicesModel::TappableRole).toBool());
    QCOMPARE(h.find<QLabel>("devices-error-line")->text(), QStringLiteral("Try again soon."));
    {
        // The dialog is looked up with no wait after this call, and the call finishes once the
        // question is answered. Keeping its result lets the test wait for that before it reads the
        // snack text.
        auto running = screen->revokeOthers();
        QDialog *ask = SettingsHarness::dialog("confirm-revoke-others");
        QVERIFY(ask);
        // d3 and d4 are counted: d2 is already revoked and d1 is the device in use.
        QCOMPARE(ask->windowTitle(), QStringLiteral("Sign out 2 other devices?"));
        QVERIFY(SettingsHarness::press("confirm-revoke-others", "confirm-action"));
        QTRY_VERIFY(running.isReady());
    }
    QCOMPARE(h.snackText(), QStringLiteral("2 devices signed out."));
    QCOMPARE(screen->devices().size(), 1);
    QVERIFY(h.find("devices-none"));
    // One other device: the singular asks; an answer of 0 reads in the plural.
    h.fake->devices.append(FakeSettings::device("d5", "Old phone", false));
    runSync(screen->load());
    // This route answers in place of the fake. With 0 in the reply and 1 in the question, the
    // final text shows that the count comes from the server and not from the list.
    h.server.route("DELETE", "/api/v1/devices/others", FakeResponse::data(QJsonObject{{"revoked", 0}}));
    auto running = screen->revokeOthers();
    QCOMPARE(SettingsHarness::dialog("confirm-revoke-others")->windowTitle(),
             QStringLiteral("Sign out 1 other device?"));
    QVERIFY(SettingsHarness::press("confirm-revoke-others", "confirm-action"));
    QTRY_VERIFY(running.isReady());
    QCOMPARE(h.snackText(), QStringLiteral("0 devices signed out."));
}

void TestSettingsDevices::refreshAndF5LoadAgain()
{
    SettingsHarness h;
    h.fake->devices = {FakeSettings::device("d1", "This PC", true)};
    QVERIFY(h.start());
    auto *screen = h.show(new DevicesScreen());
    QTRY_COMPARE(screen->devices().size(), 1);
    // The devices can be in place before the loading flag drops. Waiting for both starts the next
    // reload from an idle screen.
    QTRY_VERIFY(!screen->loading());
    h.fake->devices.append(FakeSettings::device("d2", "Phone", false));
    auto *refresh = h.find<QToolButton>("devices-refresh");
    QVERIFY(refresh);
    QCOMPARE(refresh->accessibleName(), QStringLiteral("Refresh"));
    refresh->click();
    QTRY_COMPARE(screen->devices().size(), 2);
    QTRY_VERIFY(!screen->loading());
    h.fake->devices.append(FakeSettings::device("d3", "Tablet", false));
    screen->setFocus();
    QTest::keyClick(screen, Qt::Key_F5);
    QTRY_COMPARE(screen->devices().size(), 3);
    // One request for the first load, one for the button and one for F5. An exact 3 also rules out
    // doubled loads.
    QCOMPARE(h.server.requestCount("GET", "/api/v1/devices"), 3);
}

void TestSettingsDevices::aDeviceSignedInByQrManagesNothing()
{
    SettingsHarness h;
    // The fourth argument records how the device signed in. With "qr" on the current device the
    // screen takes away the revoke actions but keeps the way to add a device.
    h.fake->devices = {FakeSettings::device("d1", "This PC", true, "qr"),
                       FakeSettings::device("d2", "Phone", false)};
    QVERIFY(h.start());
    auto *screen = h.show(new DevicesScreen());
    QTRY_COMPARE(screen->devices().size(), 2);
    QVERIFY(!h.find("devices-revoke-others"));
    QCOMPARE(otherRow(h, "d2").data(DevicesModel::ActionRole).toString(), QString());
    QVERIFY(!otherRow(h, "d2").data(DevicesModel::TappableRole).toBool());
    QVERIFY(h.find("devices-add"));
    // The server refuses as well, should a request get through.
    runSync(screen->revoke("d2"));
    QCOMPARE(h.find<QLabel>("devices-error-line")->text(),
             QStringLiteral("A device signed in by QR code can't sign out others."));
}

void TestSettingsDevices::qrApprovalFromInjectedDetections()
{
    // Declared before the harness, so it is destroyed after it: locals go in reverse order, and
    // the factory stays set while the screens are torn down.
    FedSource fed;
    SettingsHarness h;
    h.fake->qrRequests.insert("code-1", QJsonObject{{"platform", "web"},
                                                    {"device_name", "Firefox on Linux 🦊"},
                                                    {"created_at", "2026-01-01T10:00:00Z"}});
    QVERIFY(h.start());
    auto *devices = h.show(new DevicesScreen());
    QTRY_VERIFY(h.find("devices-add"));
    h.tap(devices, "devices-add");
    QTRY_COMPARE(h.navigator->top()->objectName(), QStringLiteral("scan-login-screen"));
    // The cast checks nothing itself; it relies on the object name compared just above.
    auto *scan = static_cast<ScanLoginScreen *>(h.navigator->top());
    QVERIFY(fed.source);
    // Empty texts are no code.
    fed.source->feed({QString()});
    QVERIFY(!scan->busy());
    // An empty text ahead of a real one must not hide it: the screen skips it and looks up
    // "code-1".
    fed.source->feed({QString(), QStringLiteral("code-1")});
    QDialog *sheet = SettingsHarness::dialog("qr-approve-sheet");
    QVERIFY(sheet);
    QCOMPARE(sheet->windowTitle(), QStringLiteral("Sign in on the web?"));
    auto *warning = sheet->findChild<QLabel *>(QStringLiteral("qr-approve-warning"));
    QVERIFY(warning);
    // A widget may get its styled font when it is polished, so this is forced before the weight is
    // read.
    warning->ensurePolished();
    QCOMPARE(warning->font().weight(), QFont::Medium);
    // A second detection while the sheet is open does nothing.
    fed.source->feed({QStringLiteral("code-1")});
    QCOMPARE(h.server.requestCount("GET", "/api/v1/auth/qr/code-1"), 1);
    QVERIFY(SettingsHarness::press("qr-approve-sheet", "qr-approve-no"));
    QTRY_VERIFY(!scan->busy());
    QVERIFY(h.fake->approvedQr.isEmpty());
    // Approval closes and deletes the scan screen. After that scan would dangle, while guard turns
    // null and can be waited on.
    QPointer<ScanLoginScreen> guard(scan);
    // Saying no does not block a code: the same text opens the sheet again.
    fed.source->feed({QStringLiteral("code-1")});
    QVERIFY(SettingsHarness::press("qr-approve-sheet", "qr-approve-yes"));
    QTRY_VERIFY(!guard);
    QVERIFY(h.fake->approvedQr.contains("code-1"));
    QCOMPARE(h.snackText(), QStringLiteral("Firefox on Linux 🦊 is signed in."));
    QCOMPARE(h.navigator->top(), devices);
}

void TestSettingsDevices::aBadAnswerNeverStopsScanning()
{
    FedSource fed;
    SettingsHarness h;
    // A number where a time text belongs makes this answer unreadable, although the request itself
    // succeeds.
    h.server.route("GET", "/api/v1/auth/qr/broken", FakeResponse::data(QJsonObject{{"created_at", 12}}));
    h.fake->qrRequests.insert("good",
                              QJsonObject{{"device_name", "Laptop"}, {"created_at", "2026-01-01T10:00:00Z"}});
    QVERIFY(h.start());
    auto *scan = h.show(new ScanLoginScreen());
    // No request is stored under this code and no route answers it, which the screen reports as
    // expired.
    fed.source->feed({QStringLiteral("gone")});
    QTRY_COMPARE(scan->error(), QStringLiteral("That code expired."));
    QVERIFY(!scan->busy());
    // An answer that cannot be read is told, and the next code is read.
    fed.source->feed({QStringLiteral("broken")});
    // Both halves are needed: the first keeps the wait from ending on a cleared error, the second
    // from ending on the message of the previous code.
    QTRY_VERIFY(!scan->error().isEmpty() && scan->error() != QStringLiteral("That code expired."));
    QVERIFY(!scan->busy());
    fed.source->feed({QStringLiteral("good")});
    QVERIFY(SettingsHarness::dialog("qr-approve-sheet"));
    QVERIFY(scan->error().isEmpty());
    QVERIFY(SettingsHarness::press("qr-approve-sheet", "qr-approve-no"));
    QTRY_VERIFY(!scan->busy());
}

void TestSettingsDevices::screenshots()
{
    FedSource fed;
    // Two themes by two widths make four passes, each with a fresh harness and three pictures.
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        for (const QSize size : {QSize(420, 1300), QSize(900, 1300)}) {
            const QString suffix = QStringLiteral("%1-%2").arg(dark ? "dark" : "light").arg(size.width());
            SettingsHarness h;
            h.fake->devices = {FakeSettings::device("d0", "Kestrano Desktop on Arch Linux", true)};
            const QStringList platforms{"android", "ios", "windows", "macos", "web"};
            for (int i = 1; i <= 9; ++i) {
                QJsonObject d =
                    FakeSettings::device(QStringLiteral("d%1").arg(i),
                                         QStringLiteral("Device number %1 with a rather long name 📱").arg(i),
                                         false, {}, platforms[i % platforms.size()]);
                d.insert("app_version", QStringLiteral("3.4.%1").arg(i));
                d.insert("last_seen_at", isoSecondsAgo(i * 4000));
                h.fake->devices.append(d);
            }
            QVERIFY(h.start({"u1"}, size));
            auto *screen = h.show(new DevicesScreen());
            QTRY_VERIFY(!screen->loading());
            QVERIFY(saveScreenShot(h.window.get(), "settings-devices-" + suffix));
            // Added once the first screen has loaded, so the refusal meets the second screen's
            // request.
            h.fake->refuse.insert("GET /api/v1/devices",
                                  {{"status", 503}, {"message", "Devices are resting."}});
            auto *failed = h.show(new DevicesScreen());
            QTRY_VERIFY(!failed->loading());
            QVERIFY(saveScreenShot(h.window.get(), "settings-devices-error-" + suffix));
            auto *scan = h.show(new ScanLoginScreen());
            fed.source->feed({QStringLiteral("unknown")});
            QTRY_VERIFY(!scan->error().isEmpty());
            QVERIFY(saveScreenShot(h.window.get(), "settings-scan-" + suffix));
        }
    }
    // The theme is one shared instance outside the harness, so it has to be put back by hand.
    AppTheme::instance().apply(Brightness::Light);
}

// Makes a main() that runs the class with an application object. The moc include below is needed
// because the Q_OBJECT class is declared in a .cpp and not in a header.
QTEST_MAIN(TestSettingsDevices)
#include "tst_settings_devices.moc"
