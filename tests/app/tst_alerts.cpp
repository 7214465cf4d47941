// Arrival alerts: the rules, the sound by focus and mute, nothing readable
// while the passcode lock is on, the in-app banner (drawn, clicked), and live
// location sharing with a fake position source.
#include "AppScope.h"
#include "ScreenShot.h"
#include "StoreEventHarness.h"
#include "core/config/AppSettings.h"
#include "features/alerts/InAppMessageBanner.h"
#include "features/alerts/MessageBannerCard.h"
#include "services/alerts/AlertRules.h"
#include "services/alerts/ArrivalAlerts.h"
#include "services/location/LiveLocationSharer.h"
#include "widgets/frame/Navigator.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtGui/QAccessible>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

using namespace StoreJson;

namespace {

// Answers at once with whatever fix holds, as the coroutine awaits nothing. A test moves the
// device by changing fix between ticks and tells from reads whether a tick asked for the position
// at all.
class FakePosition : public PositionSource {
public:
    // The same point as the shared message L1 carries further down, so the device has not moved
    // from it until a test changes the latitude.
    LocationFix fix{52.5200, 13.4050, 8, std::nullopt};
    int reads = 0;
    QCoro::Task<LocationFix> current() override
    {
        ++reads;
        co_return fix;
    }
};

Message messageOf(const QJsonObject &json)
{
    return Message::fromQt(json);
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and pairs each test with the
// slot of the same name plus _data, calling it once per row. A renamed test must take its _data
// slot along. Theme, lifecycle state, navigator root and popup routing are process-wide, so what
// one test sets there can reach the next.
class TestAlerts : public QObject {
    Q_OBJECT
private slots:
    void rules_data();
    void rules();
    void choice_data();
    void choice();
    void soundFollowsFocusAndMute();
    void lockedAlertsShowNoText();
    void bannerShowsForAnotherChatAndOpensIt_data();
    void bannerShowsForAnotherChatAndOpensIt();
    void renderBanner_data();
    void renderBanner();
    void onlyASwipeUpDismisses_data();
    void onlyASwipeUpDismisses();
    void liveLocationUpdatesAndStopsOnSignOut();
};

// The two JSON columns hold only what differs from a plain chat c1 and a plain message from u2.
// Values must follow the order and the exact types of the addColumn calls, or the row fails at run
// time.
void TestAlerts::rules_data()
{
    QTest::addColumn<QJsonObject>("chatExtra");
    QTest::addColumn<QJsonObject>("messageExtra");
    QTest::addColumn<bool>("withMe");
    QTest::addColumn<bool>("alerts");
    QTest::newRow("other person") << QJsonObject{} << QJsonObject{} << true << true;
    // The extra sender_id takes the place of the "u2" that rules() passes, which makes this the
    // user's own message.
    QTest::newRow("own, other device") << QJsonObject{} << QJsonObject{{"sender_id", "u1"}} << true << false;
    // This row and the next differ only in the outcome: a missed call alerts, a declined one does
    // not.
    QTest::newRow("missed call")
        << QJsonObject{}
        << QJsonObject{{"type", "call"},
                       {"call", QJsonObject{{"call_id", "k"}, {"call_type", "voice"}, {"outcome", "missed"}}}}
        << true << true;
    QTest::newRow("declined call") << QJsonObject{}
                                   << QJsonObject{{"type", "call"},
                                                  {"call", QJsonObject{{"call_id", "k"},
                                                                       {"call_type", "voice"},
                                                                       {"outcome", "declined"}}}}
                                   << true << false;
    QTest::newRow("muted") << QJsonObject{{"is_muted", true}} << QJsonObject{} << true << false;
    // Read with the row below: a mute holds without a user record, while a missing record alone
    // silences nothing.
    QTest::newRow("muted, no user record")
        << QJsonObject{{"is_muted", true}} << QJsonObject{} << false << false;
    QTest::newRow("no user record") << QJsonObject{} << QJsonObject{} << false << true;
    // Silent because rules() puts notify_channels = false into the user record. The last row has
    // the same record but the type channel_dm, to which that switch does not apply.
    QTest::newRow("channel, switch off")
        << QJsonObject{{"type", "channel"}} << QJsonObject{} << true << false;
    QTest::newRow("other chat type") << QJsonObject{{"type", "channel_dm"}} << QJsonObject{} << true << true;
}

// Checks each row against both rules. The banner rule must agree with the alert rule when no chat
// is open, and must then refuse for each of its own two reasons, even in rows where the alert is
// due.
void TestAlerts::rules()
{
    QFETCH(QJsonObject, chatExtra);
    QFETCH(QJsonObject, messageExtra);
    QFETCH(bool, withMe);
    QFETCH(bool, alerts);
    const Chat c = Chat::fromQt(chat("c1", chatExtra));
    const Message m = messageOf(message("m1", "c1", "u2", 1, messageExtra));
    // Stays empty in the rows without a user record; in all others the channel switch is off,
    // which only the "channel" row should feel.
    std::optional<QJsonObject> me;
    if (withMe)
        me = merged(StoreJson::me(), {{"notify_channels", false}});
    QCOMPARE(AlertRules::alertsInApp(c, me, m), alerts);
    QCOMPARE(AlertRules::bannersInApp(c, me, m, true, std::nullopt), alerts);
    // The message belongs to c1, so naming c1 as the open chat holds the banner back whatever the
    // row expects.
    QVERIFY(!AlertRules::bannersInApp(c, me, m, true, QStringLiteral("c1")));
    QVERIFY(!AlertRules::bannersInApp(c, me, m, false, std::nullopt));
}

// The expected alert travels as an int, a type Qt Test can store and print by itself; choice()
// casts the result in the same way before comparing.
void TestAlerts::choice_data()
{
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<bool>("foreground");
    QTest::addColumn<bool>("onScreen");
    QTest::addColumn<bool>("toasts");
    QTest::addColumn<int>("alert");
    // Not being allowed comes first: the app is in the background with toasts on, and still
    // nothing happens.
    QTest::newRow("not allowed") << false << false << false << true << int(DesktopAlert::None);
    QTest::newRow("chat on screen") << true << true << true << true << int(DesktopAlert::None);
    QTest::newRow("another chat") << true << true << false << true << int(DesktopAlert::Sound);
    // The chat counts as on screen only in the foreground. Here onScreen is true as in "chat on
    // screen", but the app is hidden, so a notification is due.
    QTest::newRow("hidden") << true << false << true << true << int(DesktopAlert::Notification);
    // Without toasts a hidden app falls back to the sound instead of staying silent.
    QTest::newRow("hidden, toasts off") << true << false << false << false << int(DesktopAlert::Sound);
}

void TestAlerts::choice()
{
    QFETCH(bool, allowed);
    QFETCH(bool, foreground);
    QFETCH(bool, onScreen);
    QFETCH(bool, toasts);
    QFETCH(int, alert);
    QCOMPARE(int(AlertRules::choose(allowed, foreground, onScreen, toasts)), alert);
}

// Walks one store through four messages and reads the total of sounds after each: 0 with the chat
// open, 1 once it is closed, still 1 for the muted chat, 2 for the unfocused window.
void TestAlerts::soundFollowsFocusAndMute()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1"), chat("c2", {{"is_muted", true}})}));
    // A spy records only what is emitted after it is made, so it has to exist before the first
    // push. Its size is a running total and is not cleared between the steps.
    QSignalSpy sounds(&h.store->alerts(), &ArrivalAlerts::soundPlayed);
    h.store->threadOpened("c1");
    QVERIFY(h.push("message.new", message("m1", "c1", "u2", 1)));
    QCOMPARE(sounds.size(), 0); // that chat is on screen
    QVERIFY(!h.store->alerts().banner());
    h.store->threadClosed("c1");
    QVERIFY(h.push("message.new", message("m2", "c1", "u2", 2)));
    QCOMPARE(sounds.size(), 1); // the chat list is on screen
    // c2 has not been opened, so only its mute can keep the total at 1.
    QVERIFY(h.push("message.new", message("m3", "c2", "u2", 1)));
    QCOMPARE(sounds.size(), 1); // muted
    // An unfocused but visible window gets the sound when no notifier is set.
    AppLifecycle::instance().overrideState(AppLifecycle::State::Inactive);
    QVERIFY(h.push("message.new", message("m4", "c1", "u2", 3)));
    QCOMPARE(sounds.size(), 2);
}

// The title and body are distinctive so that either would show up in the banner if it got through.
// The same chat is then used unlocked, which proves that the lock and not the chat hid them.
void TestAlerts::lockedAlertsShowNoText()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1", {{"name", "Secret plans"}})}));
    bool locked = true;
    // The probe reads the local variable by reference, so setting it to false below changes the
    // answer for the next message without a new probe.
    h.store->alerts().setLockProbe([&] { return locked; });
    QVERIFY(h.push("message.new", message("m1", "c1", "u2", 1, {{"body", "the code is 4711"}})));
    QVERIFY(h.store->alerts().banner());
    // A copy, so the three checks look at one and the same banner.
    const InAppBanner banner = *h.store->alerts().banner();
    QCOMPARE(banner.chatTitle, QStringLiteral("New message"));
    QVERIFY(banner.line().isEmpty());
    QVERIFY(banner.concealed);
    locked = false;
    QVERIFY(h.push("message.new", message("m2", "c1", "u2", 2, {{"body", "lunch?"}})));
    QCOMPARE(h.store->alerts().banner()->chatTitle, QStringLiteral("Secret plans"));
    QCOMPARE(h.store->alerts().banner()->line(), QStringLiteral("lunch?"));
}

// The rows also divide up the other variants: "reduced motion" uses the light theme and the
// accessible press, the other two the dark theme and a mouse click.
void TestAlerts::bannerShowsForAnotherChatAndOpensIt_data()
{
    QTest::addColumn<bool>("reduceMotion");
    QTest::addColumn<bool>("pane"); // the wide layout, with a conversation pane
    QTest::newRow("sliding") << false << false;
    QTest::newRow("reduced motion") << true << false;
    QTest::newRow("wide, in the pane") << false << true;
}

// Follows one banner from the pushed message to the opened chat: it appears, keeps to the window's
// width, describes itself to assistive tools, opens the chat by press or click, and goes away.
void TestAlerts::bannerShowsForAnotherChatAndOpensIt()
{
    QFETCH(bool, reduceMotion);
    QFETCH(bool, pane);
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1"), chat("c2", {{"name", "Book club"}})}));
    AppSettings settings;
    settings.setReduceAnimations(reduceMotion);
    AppScope scope(nullptr, h.fx.api.get(), h.ws.get(), &settings, h.store.get());
    QWidget window;
    scope.attach(&window);
    auto *layout = new QVBoxLayout(&window);
    auto *navigator = new Navigator(&window);
    layout->addWidget(navigator);
    Navigator::setRoot(navigator);
    // An empty page named after its chat stands in for the real one, so the object name on top of
    // the navigator tells which chat was opened.
    PopupRouting::setDefaultChatPage([](const QString &chatId, auto, auto) {
        auto *page = new QWidget;
        page->setObjectName("chat-page-" + chatId);
        return page;
    });
    QStringList openedInPane;
    if (pane) {
        PopupRouting::setPaneChatOpener(
            [&openedInPane](const QString &chatId, const std::optional<QString> &topicId,
                            const std::optional<QString> &messageId) {
                // A plain opening is recorded as "c2", one with a topic or message as "c2+jump";
                // the comparison below therefore also fails if a jump target slips in.
                openedInPane << chatId + (topicId || messageId ? "+jump" : "");
                return true;
            },
            &window);
    }
    // The opener refers to openedInPane, a local. A failed check returns early, so a guard clears
    // the opener on every way out, before the list and the window are destroyed.
    const auto noPane = qScopeGuard([&window] { PopupRouting::clearPaneChatOpener(&window); });
    // A child of the window but not in its layout, so it has to place itself and follow the
    // window's size; the geometry checks below rely on that.
    auto *banner = new InAppMessageBanner(&window);
    window.resize(720, 520);
    window.show();
    QTest::qWait(20);
    // With c1 open, the message for c2 is one for another chat.
    h.store->threadOpened("c1");
    QVERIFY(h.push("message.new", message("m1", "c2", "u2", 1, {{"body", "Chapter 3 tonight"}})));
    QTRY_VERIFY(banner->card());
    QVERIFY(banner->isVisible());
    QCOMPARE(banner->card()->accessibleName(), QStringLiteral("New message in Book club. Open chat."));
    // Pinned to the top edge across the whole width.
    QTRY_COMPARE(banner->pos(), QPoint(0, 0));
    QCOMPARE(banner->width(), window.width());
    QCOMPARE(banner->card()->geometry(), banner->rect());
    // Resized while the banner is up, to check that its card follows the new width and not only
    // the one it was shown at.
    window.resize(1200, 520);
    QTRY_COMPARE(banner->card()->width(), 1200);
    // The drawing in the other theme for the sliding row.
    AppTheme::instance().apply(reduceMotion ? Brightness::Light : Brightness::Dark);
    const auto lightAgain = qScopeGuard([] { AppTheme::instance().apply(Brightness::Light); });
    QVERIFY(
        saveScreenShot(&window, reduceMotion ? "in-app-banner-window-light" : "in-app-banner-window-dark"));
    // One button to assistive tools, whose press opens the chat as a click does.
    QAccessibleInterface *card = QAccessible::queryAccessibleInterface(banner->card());
    QCOMPARE(card->role(), QAccessible::Button);
    QCOMPARE(card->text(QAccessible::Name), QStringLiteral("New message in Book club. Open chat."));
    QVERIFY(card->actionInterface() &&
            card->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Taken just before the click, so the pane row can show that the navigator gained no page.
    const int pagesBefore = navigator->depth();
    if (reduceMotion)
        card->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    else
        QTest::mouseClick(banner->card(), Qt::LeftButton);
    if (pane) {
        // Opened in the pane, without topic or message; no page is pushed.
        QTRY_COMPARE(openedInPane, QStringList{"c2"});
        QCOMPARE(navigator->depth(), pagesBefore);
    } else {
        // Polled while the page may not be there yet, hence the empty name when the navigator has
        // no top page.
        QTRY_COMPARE(navigator->top() ? navigator->top()->objectName() : QString(),
                     QStringLiteral("chat-page-c2"));
    }
    // The store drops its banner at once, but the widget may still be sliding out, so only its
    // visibility is waited for.
    QVERIFY(!h.store->alerts().banner());
    QTRY_VERIFY(!banner->isVisible());
    // It left sliding up out of the window, or at once where it stood.
    QCOMPARE(banner->y(), reduceMotion ? 0 : -banner->height());
    // The navigator is a child of the local window and dies with it, so the global root must not
    // go on pointing to it.
    Navigator::setRoot(nullptr);
}

void TestAlerts::renderBanner_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Draws three banners at two widths in the row's theme, saves the pictures, and checks a few
// pixels and the heights against each other.
void TestAlerts::renderBanner()
{
    QFETCH(bool, dark);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    const QString theme = dark ? "-dark" : "-light";
    // A long group message that has to wrap, a short one that fits on one line, and the concealed
    // form with the neutral title and an empty line.
    const QList<std::pair<QString, InAppBanner>> banners{
        {"banner-group",
         {"c7", "Weekend hiking crew 🏔️ — Dolomites 2027 planning and gear swap",
          "Maximilian Oberhauser",
          "Does anyone have a spare headlamp? Mine broke on the last trip and the shop is closed until "
          "Monday 🔦",
          false}},
        {"banner-short", {"c8", "Ann", std::nullopt, "📷 Photo", false}},
        {"banner-locked", {"c9", "New message", std::nullopt, "", true}}};
    // Keyed by name and width together, such as "banner-short480".
    QHash<QString, int> heights;
    for (const auto &[name, banner] : banners) {
        QWidget frame;
        frame.setAutoFillBackground(true);
        QPalette palette;
        // The frame is filled with the theme's own background, so a pixel beside the card can be
        // compared exactly.
        palette.setColor(QPalette::Window, colors().background);
        frame.setPalette(palette);
        auto *layout = new QVBoxLayout(&frame);
        // Without this the layout's margins would add to the card's own and shift every pixel
        // position sampled below.
        layout->setContentsMargins(0, 0, 0, 0);
        auto *card = new MessageBannerCard(
            banner, [] {}, [] {});
        layout->addWidget(card);
        for (int width : {480, 320}) {
            // The frame gets exactly this height, so positions counted from the bottom edge, such
            // as height - 12, fall where the card draws them.
            const int height = card->heightForWidth(width);
            heights.insert(name + QString::number(width), height);
            frame.resize(width, height);
            frame.show();
            QVERIFY(saveScreenShot(&frame, name + (width < 400 ? "-narrow" : "") + theme));
            // The card raised from the background, with its title beside the avatar.
            const QImage shot = frame.grab().toImage();
            // x = 2 and x = 12 lie on either side of the card's edge at 8 pixels: the first must
            // show the background, the second the card.
            QCOMPARE(shot.pixelColor(2, height / 2), colors().background);
            QCOMPARE(shot.pixelColor(12, height / 2), colors().surface);
            // An 8-pixel margin above and below the card as at its sides.
            QCOMPARE(shot.pixelColor(width / 2, 5), colors().background);
            QCOMPARE(shot.pixelColor(width / 2, 12), colors().surface);
            QCOMPARE(shot.pixelColor(width / 2, height - 12), colors().surface);
            // Counted from x = 60 to leave out the avatar; more than 20 pixels in the text colour
            // show that text was really drawn.
            QVERIFY(pixelsOfColour(shot, QRect(60, 0, width - 60, height), colors().text) > 20);
        }
    }
    // The card is as tall as its text: a message on one line makes a lower
    // card than one that wraps, and a card without a message line is no
    // lower than its avatar allows.
    QVERIFY(heights.value("banner-short480") < heights.value("banner-group480"));
    // The short message needs one line at either width, so the narrower card must not grow.
    QCOMPARE(heights.value("banner-short480"), heights.value("banner-short320"));
    QVERIFY(heights.value("banner-locked480") <= heights.value("banner-short480"));
    QVERIFY(heights.value("banner-locked480") >= 36 + 2 * 16);
    AppTheme::instance().apply(Brightness::Light);
}

// Only the upward part of a drag moves the card, so followedTo is the drag's y when that is
// negative and 0 otherwise.
void TestAlerts::onlyASwipeUpDismisses_data()
{
    QTest::addColumn<QPoint>("drag");
    QTest::addColumn<int>("followedTo"); // the card's top while the pointer is held there
    QTest::addColumn<bool>("dismissed");
    QTest::addColumn<bool>("tapped");
    QTest::newRow("up") << QPoint(0, -40) << -40 << true << false;
    // As far aside as up, which still counts as a swipe up.
    QTest::newRow("up and aside") << QPoint(30, -30) << -30 << true << false;
    QTest::newRow("down") << QPoint(0, 40) << 0 << false << false;
    QTest::newRow("aside") << QPoint(60, 0) << 0 << false << false;
    // The card gives way by these 10 pixels, but the release counts as a click, and the card must
    // be back at 0 afterwards.
    QTest::newRow("a little, a click") << QPoint(0, -10) << -10 << false << true;
}

// The card follows the pointer upwards, and only a swipe up dismisses it;
// a drag that is not a swipe up puts it back where it stood.
void TestAlerts::onlyASwipeUpDismisses()
{
    QFETCH(QPoint, drag);
    QFETCH(int, followedTo);
    QFETCH(bool, dismissed);
    QFETCH(bool, tapped);
    QWidget frame;
    frame.resize(480, 120);
    int taps = 0;
    int dismissals = 0;
    auto *card = new MessageBannerCard(
        {"c8", "Ann", std::nullopt, "lunch?", false}, [&] { ++taps; }, [&] { ++dismissals; }, &frame);
    // No layout manages the card, so it is placed by hand. With its top at 0, y() is directly the
    // distance it was dragged.
    card->setGeometry(0, 0, 480, card->heightForWidth(480));
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    const QPoint from = card->mapToGlobal(QPoint(200, 30));
    // The card moves under the pointer, so each event's local position is worked out anew from the
    // global one. With the card already 20 pixels up, a pointer 40 above the start is at local y =
    // 30 - 40 + 20 = 10; a position fixed at the start would be wrong by those 20.
    const auto send = [card](QEvent::Type type, QPoint global, Qt::MouseButtons held) {
        QMouseEvent event(type, card->mapFromGlobal(global), global, Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(card, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Two moves, so the offset must be measured from the press: -20 and then -40 have to end at
    // -40, not add up to -60.
    send(QEvent::MouseMove, from + drag / 2, Qt::LeftButton);
    send(QEvent::MouseMove, from + drag, Qt::LeftButton);
    QCOMPARE(card->y(), followedTo);
    // Qt reports the buttons still held after a release, hence none here.
    send(QEvent::MouseButtonRelease, from + drag, Qt::NoButton);
    QCOMPARE(dismissals, dismissed ? 1 : 0);
    QCOMPARE(taps, tapped ? 1 : 0);
    if (!dismissed)
        QCOMPARE(card->y(), 0);
}

// Runs the sharer on short real timers against the fake server and counts the PATCH requests: one
// after standing still, one after a move, none while hidden, one on return, none after the reset.
void TestAlerts::liveLocationUpdatesAndStopsOnSignOut()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1")}));
    int updates = 0;
    QElapsedTimer sharing; // started before the sharing is
    qint64 firstUpdateAt = -1;
    // Answers with the location just sent, as a server that stored it would. Only the first
    // request is timed, as the resend wait is measured on that one alone.
    h.server().route("PATCH", "/api/v1/chats/c1/messages/{m}/live-location", [&](const FakeRequest &r) {
        if (++updates == 1)
            firstUpdateAt = sharing.elapsed();
        return FakeResponse::data(
            message(r.param("m"), "c1", "u1", 1, {{"type", "location"}, {"location", r.json().toObject()}}));
    });
    // Shared with the sharer, so the test can still move the position and read the counter while
    // sharing runs.
    auto source = std::make_shared<FakePosition>();
    LiveLocationSharer &sharer = LiveLocationSharer::instance();
    sharer.setPositionSource(source);
    // 20 seconds become 100 ms here; standing still resends after 300 ms.
    sharer.setInterval(std::chrono::milliseconds(100));
    sharer.setStillResend(std::chrono::milliseconds(300));
    QVERIFY(LiveLocationSharer::sheetText().contains("closed to the tray"));
    // An hour ahead, so the sharing cannot run out during the test.
    const QString until = QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODate);
    const Message live = messageOf(message(
        "L1", "c1", "u1", 1,
        {{"type", "location"},
         {"location", QJsonObject{{"latitude", 52.52}, {"longitude", 13.405}, {"live_until", until}}}}));
    // "soon" is no date, so no end of sharing can be read from it and start() must not take the
    // message up.
    const Message notLive = messageOf(
        message("L2", "c1", "u1", 2,
                {{"type", "location"},
                 {"location", QJsonObject{{"latitude", 1}, {"longitude", 2}, {"live_until", "soon"}}}}));
    // Started before the sharer, so the time measured can only be longer than the sharer's own
    // wait; the lower bound of 300 ms holds however slow the machine is.
    sharing.start();
    sharer.start(h.store.get(), notLive);
    QVERIFY(!sharer.sharing("L2"));
    sharer.start(h.store.get(), live);
    sharer.start(h.store.get(), live); // one timer per message
    QVERIFY(sharer.sharing("L1"));
    // No event loop has run since start(), so no timer has fired yet and the spy sees all three
    // updates.
    QSignalSpy sent(&sharer, &LiveLocationSharer::updateSent);
    // Standing still: the position is read at every tick, but the first
    // update goes no sooner than the resend time (a loaded machine only
    // makes it later).
    QTRY_COMPARE_WITH_TIMEOUT(updates, 1, kTestConditionLimitMs);
    QVERIFY(source->reads >= 1);
    QVERIFY2(firstUpdateAt >= 300, qPrintable(QString::number(firstUpdateAt)));
    // A move of 25 m or more goes at the next tick.
    source->fix.latitude += 0.001; // about 111 m north
    QTRY_COMPARE_WITH_TIMEOUT(updates, 2, kTestConditionLimitMs);
    // Closed to the tray: the ticks send nothing.
    AppLifecycle::instance().overrideState(AppLifecycle::State::Hidden);
    // Taken after the switch to hidden, so any later read counts as a failure.
    const int readsHidden = source->reads;
    source->fix.latitude += 0.001;
    // Longer than three ticks and than the 300 ms resend time, with a move pending as well: either
    // would have caused an update if the app were not hidden.
    QTest::qWait(350);
    QCOMPARE(source->reads, readsHidden);
    AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);
    // The move made while hidden is not lost; it goes out once the app is back.
    QTRY_COMPARE_WITH_TIMEOUT(updates, 3, kTestConditionLimitMs);
    // Sign-out resets the store: sharing stops.
    h.store->reset();
    QVERIFY(!sharer.sharing("L1"));
    // Room for several more ticks, which a timer that had survived the reset would use.
    QTest::qWait(300);
    QCOMPARE(updates, 3);
    QVERIFY(sent.size() == 3);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Sends the standard paths to Qt's test locations, so it must come before the tests look any
    // up; otherwise they would work on the user's own files.
    QStandardPaths::setTestModeEnabled(true);
    TestAlerts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_alerts.moc"
