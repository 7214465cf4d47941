/*
 * Checks the notification settings page, whose rows have two owners: rules in the account's record
 * on the server, and switches kept on this device. A tap on an account row sends a PATCH with one
 * key, and the row changes only when the answer has reached the store, so the tests delay, refuse
 * or garble that answer and look at what the page shows. Device switches change h.device at once;
 * the push switch also tells the server. Fields that should differ from the defaults go into
 * h.fake->me before start(), and rows are found by object name.
 */
#include "SettingsHarness.h"

#include "FakeResponse.h"
#include "ScreenShot.h"
#include "features/settings/NotificationSettingsScreen.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QJsonDocument>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>

namespace {

// A missing row counts as disabled. isEnabled() also takes in the parents, so a row inside a
// disabled section reads as disabled too.
bool rowEnabled(SettingsHarness &h, const QString &row)
{
    QWidget *found = h.find(row);
    return found && found->isEnabled();
}

// Dialogs are windows of their own, so they are sought among the top-level widgets. One that is
// closed but not yet deleted does not count, as it is no longer visible.
bool dialogShown(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return true;
    return false;
}

// The account's switches for kinds of notification, all on by default. The badge switches are not
// listed here, because "badge-include-muted" starts off.
const QStringList kKindRows{"notify-direct", "notify-groups",  "notify-channels",      "notify-reactions",
                            "notify-pinned", "notify-stories", "notify-contact-joined"};
// One choice out of six; the number in the name is the value sent as repeat_notifications_minutes.
// The default, repeat-0, stands first, so mid(1) gives the ones that start unselected.
const QStringList kRepeatRows{"repeat-0", "repeat-5", "repeat-15", "repeat-30", "repeat-60", "repeat-120"};

} // namespace

class TestSettingsNotifications : public QObject {
    Q_OBJECT
private slots:
    void defaultsWithoutFields();
    void repeatValueOutsideTheChoicesSelectsNone();
    void ruleSendsOneKey_data();
    void ruleSendsOneKey();
    void switchWaitsForTheServerWhileDeviceSwitchesStayUsable();
    void refusalKeepsTheServersValue();
    void rowsWorkByKeyboard();
    void pushSwitch_data();
    void pushSwitch();
    void resetAsksFirstAndShowsTheServersRecord();
    void screenshots();
};

// No rule is put into the record here, so the page has to fill in the defaults itself. They are
// not all alike: counting muted chats starts off, while the other switches start on.
void TestSettingsNotifications::defaultsWithoutFields()
{
    SettingsHarness h;
    QVERIFY(h.start());
    h.show(new NotificationSettingsScreen());
    // switchOn() returns an optional, so the compare also fails for a row that has no switch to
    // report.
    for (const QString &row : kKindRows + QStringList{"badge-count-messages"})
        QCOMPARE(h.switchOn(row), std::optional(true));
    QCOMPARE(h.switchOn("badge-include-muted"), std::optional(false));
    QVERIFY(h.chosen("repeat-0"));
    for (const QString &row : kRepeatRows.mid(1))
        QVERIFY(!h.chosen(row));
    // The calls section is for phones whose lock screen can refuse a ringing call.
    QVERIFY(!h.find("full-screen-calls"));
    for (const QString &row :
         {"push-notifications", "badge-count", "in-app-sounds", "in-app-vibrate", "in-app-preview"})
        QCOMPARE(h.switchOn(row), std::optional(true));
}

// A stored value of 10 is none of the choices, so the page selects nothing instead of the nearest
// one.
void TestSettingsNotifications::repeatValueOutsideTheChoicesSelectsNone()
{
    SettingsHarness h;
    h.fake->me.insert("repeat_notifications_minutes", 10);
    QVERIFY(h.start());
    h.show(new NotificationSettingsScreen());
    for (const QString &row : kRepeatRows)
        QVERIFY2(!h.chosen(row), qPrintable(row));
    h.fake->me.insert("repeat_notifications_minutes", 120);
    // Goes straight into the store without a request: the open page must follow the record and
    // select 120 without being shown again.
    h.store->setMe(h.fake->me);
    QTRY_VERIFY(h.chosen("repeat-120"));
}

// Each body is what one tap must send, starting from the defaults. A switch sends the opposite of
// its value: notify_groups is on, so false goes out; badge_include_muted is off, so true does. A
// repeat row sends its own number.
void TestSettingsNotifications::ruleSendsOneKey_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("groups off") << "notify-groups" << QByteArray(R"({"notify_groups":false})");
    QTest::newRow("direct off") << "notify-direct" << QByteArray(R"({"notify_direct":false})");
    QTest::newRow("contact joins off")
        << "notify-contact-joined" << QByteArray(R"({"notify_contact_joined":false})");
    QTest::newRow("muted counted") << "badge-include-muted" << QByteArray(R"({"badge_include_muted":true})");
    QTest::newRow("every hour") << "repeat-60" << QByteArray(R"({"repeat_notifications_minutes":60})");
}

// Follows one tap all the way round: row, request, the server's answer, store, and back to the
// row.
void TestSettingsNotifications::ruleSendsOneKey()
{
    QFETCH(QString, row);
    QFETCH(QByteArray, body);
    SettingsHarness h;
    QVERIFY(h.start());
    h.show(new NotificationSettingsScreen());
    h.tap(h.navigator->top(), row);
    QVERIFY(h.server.waitForRequests("PATCH", "/api/v1/users/me"));
    const QStringList sent = h.asked("PATCH", "/api/v1/users/me");
    QCOMPARE(sent.size(), 1);
    // Compared as parsed JSON, so spacing does not matter, while a second key in the request still
    // fails.
    QCOMPARE(QJsonDocument::fromJson(sent.first().toUtf8()), QJsonDocument::fromJson(body));
    // The answer is what the page shows.
    const QString key = QJsonDocument::fromJson(body).object().keys().first();
    QTRY_COMPARE(h.store->me()->value(key), QJsonDocument::fromJson(body).object().value(key));
    // A repeat row is a choice and not a switch. Its value is a number, for which toBool() would
    // give false, so it is asked through chosen() instead.
    if (row.startsWith("repeat-"))
        QTRY_VERIFY(h.chosen(row));
    else
        QTRY_COMPARE(h.switchOn(row),
                     std::optional(QJsonDocument::fromJson(body).object().value(key).toBool()));
}

// Keeps the answer back to look at the page in between: the tapped switch still shows the old
// value and the other account rows are locked, but the device's own switches work.
void TestSettingsNotifications::switchWaitsForTheServerWhileDeviceSwitchesStayUsable()
{
    SettingsHarness h;
    QVERIFY(h.start());
    auto *screen = h.show(new NotificationSettingsScreen());
    // The request stays open until answerPending() is called, which makes the waiting state last
    // as long as the checks need.
    h.server.route("PATCH", "/api/v1/users/me", FakeResponse::later());
    h.tap(screen, "notify-groups");
    QVERIFY(h.server.waitForRequests("PATCH", "/api/v1/users/me"));
    QTRY_VERIFY(screen->busy());
    QCOMPARE(h.switchOn("notify-groups"), std::optional(true));
    QVERIFY(h.find("notifications-busy"));
    QVERIFY(!rowEnabled(h, "notify-direct"));
    QVERIFY(!rowEnabled(h, "repeat-5"));
    // Push is locked along with the account's rows, since changing it sends a request as well.
    QVERIFY(!rowEnabled(h, "push-notifications"));

    // This device's switches are not the server's to wait for.
    h.tap(screen, "in-app-sounds");
    h.tap(screen, "badge-count");
    QVERIFY(!h.device->inAppSounds());
    QVERIFY(!h.device->badgeCount());
    QCOMPARE(h.switchOn("in-app-sounds"), std::optional(false));
    QCOMPARE(h.switchOn("notify-groups"), std::optional(true));

    // The answer is a whole user record with one field changed. It is built on a copy, so the
    // fake's own record stays as it was.
    QJsonObject answered = h.fake->me;
    answered.insert("notify_groups", false);
    // The held change, not the last request: others (a sync, a refresh) may
    // have come since.
    const QList<int> held = h.server.pendingRequests();
    QCOMPARE(held.size(), 1);
    QVERIFY(h.server.answerPending(held.first(), FakeResponse::data(answered)));
    QTRY_VERIFY(!screen->busy());
    QCOMPARE(h.switchOn("notify-groups"), std::optional(false));
    QVERIFY(rowEnabled(h, "notify-direct"));
    QVERIFY(!h.find("notifications-busy"));
}

// Tries two ways to fail: a refusal with a message, which is shown word for word, and a 200 whose
// data is a list where a record belongs. Both leave the switch on, as the store never received a
// new value.
void TestSettingsNotifications::refusalKeepsTheServersValue()
{
    SettingsHarness h;
    QVERIFY(h.start());
    auto *screen = h.show(new NotificationSettingsScreen());
    h.fake->refuse.insert(
        "PATCH /api/v1/users/me",
        {{"status", 403}, {"code", "forbidden"}, {"message", "Rules are locked for now 🔒"}});
    h.tap(screen, "notify-stories");
    // Both halves are needed: just after the tap the page may not be busy yet, so !busy() alone
    // could pass before the answer has come.
    QTRY_VERIFY(!screen->busy() && !screen->error().isEmpty());
    QCOMPARE(screen->error(), QStringLiteral("Rules are locked for now 🔒"));
    auto *line = h.find<QLabel>("notifications-error");
    QVERIFY(line);
    QCOMPARE(line->text(), screen->error());
    QCOMPARE(h.switchOn("notify-stories"), std::optional(true));

    // A malformed answer is no lost connection and no crash.
    h.server.route("PATCH", "/api/v1/users/me", FakeResponse::raw(200, "{\"data\": [1, 2]}"));
    h.tap(screen, "notify-pinned");
    // The text of the first refusal could still be there, so this waits for the second request to
    // be counted and not just for an error to show.
    QTRY_VERIFY(!screen->busy() && h.server.requestCount("PATCH", "/api/v1/users/me") == 2);
    QVERIFY(!screen->error().isEmpty());
    QCOMPARE(h.switchOn("notify-pinned"), std::optional(true));
}

// Space and Return on a focused row do what a tap does: one flips a device switch, the other sends
// a rule. Other keys must do nothing.
void TestSettingsNotifications::rowsWorkByKeyboard()
{
    SettingsHarness h;
    QVERIFY(h.start());
    // A widget gets real keyboard focus only in an active window.
    h.window->activateWindow();
    h.show(new NotificationSettingsScreen());
    QWidget *sounds = h.find("in-app-sounds");
    QCOMPARE(sounds->focusPolicy(), Qt::StrongFocus);
    sounds->setFocus();
    QTest::keyClick(sounds, Qt::Key_Space);
    QVERIFY(!h.device->inAppSounds());
    QWidget *hourly = h.find("repeat-60");
    hourly->setFocus();
    QTest::keyClick(hourly, Qt::Key_Return);
    QVERIFY(h.server.waitForRequests("PATCH", "/api/v1/users/me"));
    QCOMPARE(h.asked("PATCH", "/api/v1/users/me"), QStringList{R"({"repeat_notifications_minutes":60})"});
    QWidget *reset = h.find("reset-notifications");
    QCOMPARE(reset->focusPolicy(), Qt::StrongFocus);
    // Letters are not a tap.
    QTRY_VERIFY(h.find("reset-notifications")->isEnabled());
    // Sent only once the row is enabled again after the change above; a disabled row would ignore
    // the key anyway and the check would prove nothing.
    QTest::keyClick(h.find("reset-notifications"), Qt::Key_R);
    // Gives a dialog opened through the event loop the chance to appear before it is looked for.
    QCoreApplication::processEvents();
    QVERIFY(!dialogShown("confirm-reset-notifications"));
}

void TestSettingsNotifications::pushSwitch_data()
{
    QTest::addColumn<QStringList>("accounts");
    QTest::newRow("one account") << QStringList{"u1"};
    QTest::newRow("two accounts") << QStringList{"u1", "u2"};
}

// Turning push off changes the device's flag at once and sends one request with an empty token,
// even when two accounts are stored.
void TestSettingsNotifications::pushSwitch()
{
    QFETCH(QStringList, accounts);
    SettingsHarness h;
    QVERIFY(h.start(accounts));
    auto *screen = h.show(new NotificationSettingsScreen());
    // Drops what start-up and the page's loading sent, so the counts below come from the taps
    // alone.
    h.server.clearRequests();
    h.tap(screen, "push-notifications");
    QVERIFY(!h.device->pushEnabled());
    QCOMPARE(h.switchOn("push-notifications"), std::optional(false));
    QVERIFY(h.server.waitForRequests("POST", "/api/v1/devices/push-token"));
    QTRY_VERIFY(!screen->busy());
    QCOMPARE(h.asked("POST", "/api/v1/devices/push-token"), QStringList{R"({"push_token":""})"});
    // The stored accounts are untouched by it.
    QCOMPARE(runSync(h.tokens->accounts()).size(), accounts.size());

    // There is no push client here: turning it on registers nothing.
    h.tap(screen, "push-notifications");
    QTRY_VERIFY(!screen->busy());
    QVERIFY(h.device->pushEnabled());
    QCOMPARE(h.switchOn("push-notifications"), std::optional(true));
    // Still just the request from turning it off.
    QCOMPARE(h.server.requestCount("POST", "/api/v1/devices/push-token"), 1);
}

// The record starts away from the defaults, so a reset can be seen in each field: groups go from
// off to on, counting muted chats from on to off, and the repeat from 30 to 0.
void TestSettingsNotifications::resetAsksFirstAndShowsTheServersRecord()
{
    SettingsHarness h;
    h.fake->me.insert("notify_groups", false);
    h.fake->me.insert("badge_include_muted", true);
    h.fake->me.insert("repeat_notifications_minutes", 30);
    QVERIFY(h.start());
    // Also moved away from its default, to show at the end that the reset leaves it alone.
    h.device->setInAppSounds(false);
    auto *screen = h.show(new NotificationSettingsScreen());
    QCOMPARE(h.switchOn("notify-groups"), std::optional(false));

    h.tap(screen, "reset-notifications");
    // "Reset" is a plain action, not a destructive one.
    QDialog *ask = SettingsHarness::dialog("confirm-reset-notifications");
    QVERIFY(ask);
    QVERIFY(ask->findChild<QPushButton *>("confirm-action")->styleSheet().contains(colors().accent.name()));
    QVERIFY(SettingsHarness::press("confirm-reset-notifications", "confirm-cancel"));
    QTRY_VERIFY(!dialogShown("confirm-reset-notifications"));
    // Events run before the count, so a request set off by the cancelled dialog would still be
    // seen.
    QCoreApplication::processEvents();
    QCOMPARE(h.server.requestCount("POST", "/api/v1/users/me/notifications/reset"), 0);

    h.tap(screen, "reset-notifications");
    QVERIFY(SettingsHarness::press("confirm-reset-notifications", "confirm-action"));
    QVERIFY(h.server.waitForRequests("POST", "/api/v1/users/me/notifications/reset"));
    // The page has to wait for the server's answer here as well, so this first check retries; the
    // ones after it rely on the page being idle.
    QTRY_COMPARE(h.switchOn("notify-groups"), std::optional(true));
    QTRY_VERIFY(!screen->busy());
    QCOMPARE(h.switchOn("badge-include-muted"), std::optional(false));
    QVERIFY(h.chosen("repeat-0"));
    // This device's switches are not the account's.
    QCOMPARE(h.switchOn("in-app-sounds"), std::optional(false));
    QVERIFY(!h.device->inAppSounds());
}

// Saves four pictures, two themes by two widths, each with a refused change so that the error line
// is in view. The height of 2000 gives the long page room in one picture.
void TestSettingsNotifications::screenshots()
{
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        for (const QSize size : {QSize(420, 2000), QSize(900, 2000)}) {
            const QString suffix = QStringLiteral("%1-%2").arg(dark ? "dark" : "light").arg(size.width());
            SettingsHarness h;
            h.fake->me.insert("notify_channels", false);
            h.fake->me.insert("repeat_notifications_minutes", 15);
            QVERIFY(h.start({"u1"}, size));
            auto *screen = h.show(new NotificationSettingsScreen());
            h.fake->refuse.insert("PATCH /api/v1/users/me",
                                  {{"status", 403},
                                   {"code", "forbidden"},
                                   {"message", "These rules can't be changed right now. Try again later."}});
            h.tap(screen, "notify-reactions");
            QTRY_VERIFY(!screen->busy() && !screen->error().isEmpty());
            QVERIFY(saveScreenShot(h.window.get(), "settings-notifications-" + suffix));
        }
    }
    AppTheme::instance().apply(Brightness::Light);
}

// Has a main() of its own, so these tests build as a separate program from the ones for the
// settings home.
QTEST_MAIN(TestSettingsNotifications)
#include "tst_settings_notifications.moc"
