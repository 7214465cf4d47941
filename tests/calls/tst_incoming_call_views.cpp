// What a ringing call looks like and what its answers do: the banner, the
// full-window ring, the call notification and its actions, and a second
// call turned away while one runs.
#include "app/DunstServer.h"
#include "app/StoreEventHarness.h"

#include "CallActions.h"
#include "ScreenShot.h"
#include "core/webrtc/TestMediaDevices.h"
#include "features/calls/IncomingCallBanner.h"
#include "features/calls/IncomingCallScreen.h"
#include "services/calls/ActiveCall.h"
#include "services/calls/CallNotifications.h"
#include "services/calls/CallRinger.h"
#include "services/calls/IncomingCalls.h"
#include "widgets/theme/AppTheme.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace {

// Builds the payload of a "call.started" event. The caller is u2 in each one, the same user who is
// the peer of chat c1, and the start time is taken when the function runs, which for table rows is
// when the table is built.
QJsonObject ringing(const QString &id, const QString &chatId, const QString &mode = "direct",
                    const QString &type = "audio")
{
    return {{"id", id},
            {"chat_id", chatId},
            {"initiator_id", "u2"},
            {"type", type},
            {"mode", mode},
            {"status", "ringing"},
            {"started_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
}

// The peer's fields go in as given, so a test decides whether the caller has a display name or
// only a username.
QJsonObject direct(const QString &id, const QJsonObject &peer)
{
    return StoreJson::chat(id, {{"type", "direct"}, {"peer", peer}});
}

} // namespace

// Each test, and each row of a table, gets a fresh harness from init(). The current call, the
// app's lifecycle state and the theme belong to the whole process instead: cleanup() ends the
// call, but a test that overrides the lifecycle has to set it back to Resumed itself.
class TestIncomingCallViews : public QObject {
    Q_OBJECT

private:
    // Lives from init() to cleanup(). Banners, notifications and actions that point into its store
    // are locals of a test, so they are gone before it is reset.
    std::unique_ptr<StoreEventHarness> h;

    // Counts what the fake server has received so far for this one call. To show that no further
    // request follows, a test has to wait a little before it asks.
    int declines(const QString &callId)
    {
        return h->server().requestCount("POST", "/api/v1/calls/" + callId + "/decline");
    }
    // Gives the id alone, or nullopt when nothing rings, so that one comparison covers both which
    // call rings and whether one does.
    std::optional<QString> ringingId()
    {
        const auto &call = h->store->calls().incomingCall();
        return call ? std::optional(call->id) : std::nullopt;
    }

private slots:
    void initTestCase()
    {
        // Set once, before the first call is made, so that accepting a call uses the test devices
        // and not the machine's own.
        MediaDevices::setCurrent(std::make_shared<TestMediaDevices>());
        // The tests start out in the foreground whatever the focus of their windows; those about
        // notifications switch to Hidden.
        AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);
    }

    void init()
    {
        h = std::make_unique<StoreEventHarness>();
        // Chat c1 has a peer with a username and no display name, and g1 has just a title. The
        // tables use other ids, such as c9 and g9, for chats the store does not know.
        QVERIFY(h->start({direct("c1", {{"id", "u2"}, {"username", "wolfeschlegel"}}),
                          StoreJson::chat("g1", {{"name", "Team"}})}));
        // Ending a call from this side gets an empty success reply for whatever call id is in the
        // path.
        for (const char *end : {"decline", "leave"})
            h->server().route("POST", QStringLiteral("/api/v1/calls/{id}/") + end,
                              FakeResponse::data(QJsonObject{}));
    }

    void cleanup()
    {
        // The running call is reached through a static accessor and would carry over into the next
        // test. It is hung up first, while the harness it was started with still exists.
        if (const std::shared_ptr<ActiveCall> call = ActiveCall::current())
            call->hangUp();
        h.reset();
    }

    // What the banner says and offers for each kind of ringing call, and
    // what declining it tells the server.
    void theBannerNamesTheCall_data()
    {
        QTest::addColumn<QJsonObject>("call");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("accept");
        // Declining a group call only silences it here, so those rows expect 0 requests; a direct
        // call is declined at the server, once.
        QTest::addColumn<int>("declineRequests");
        QTest::newRow("group video") << ringing("k1", "g1", "group", "video") << "📞 Group video call in Team"
                                     << "Join" << 0;
        // g9 is not in the chat list, so there is no title to show and the text falls back to "a
        // group".
        QTest::newRow("group not listed") << ringing("k2", "g9", "group") << "📞 Group voice call in a group"
                                          << "Join" << 0;
        // With no display name on the peer, the username stands in for it.
        QTest::newRow("user name") << ringing("k3", "c1") << "📞 Incoming voice call from wolfeschlegel"
                                   << "Accept" << 1;
        // Neither the chat list nor the payload names a peer for c9, which leaves "Someone".
        QTest::newRow("chat not listed")
            << ringing("k4", "c9", "direct", "video") << "📞 Incoming video call from Someone"
            << "Accept" << 1;
    }
    void theBannerNamesTheCall()
    {
        QFETCH(QJsonObject, call);
        QFETCH(QString, text);
        QFETCH(QString, accept);
        QFETCH(int, declineRequests);
        QWidget frame;
        auto *banner = new IncomingCallBanner(&frame);
        banner->setStore(h->store.get());
        frame.show();
        QVERIFY(banner->text().isEmpty());
        // The checks that follow do not retry: the store and the banner have taken in the event by
        // the time push() returns.
        QVERIFY(h->push("call.started", call));
        QCOMPARE(banner->text(), text);
        QCOMPARE(banner->acceptButton()->text(), accept);
        QVERIFY(h->store->calls().ringer()->ringing());
        banner->declineButton()->click();
        QVERIFY(banner->text().isEmpty());
        QVERIFY(!h->store->calls().ringer()->ringing());
        const QString id = call.value("id").toString();
        // Only rows that expect a request can wait for one; for a group call this wait would run
        // out and fail the test.
        if (declineRequests > 0)
            QVERIFY(h->server().waitForRequests("POST", "/api/v1/calls/" + id + "/decline"));
        // Leaves time for a request that should not come: a second decline of a direct call, or
        // any decline of a group call.
        QTest::qWait(50);
        QCOMPARE(declines(id), declineRequests);
    }

    void theBannerRendered_data() { addThemeAndWidthRows(900, 360); }
    void theBannerRendered()
    {
        QFETCH(bool, dark);
        QFETCH(int, width);
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        h->chatList.append(
            direct("c2", {{"id", "u3"}, {"display_name", "Bartholomew Featherstonehaugh 🦊"}}));
        // The chat was added to the harness's list after the store had loaded it, so the store has
        // to fetch again before the call is pushed, or the banner could not name the caller.
        runSync(h->store->refreshChats());
        IncomingCallBanner banner;
        banner.setStore(h->store.get());
        banner.resize(width, 48);
        QVERIFY(h->push("call.started", ringing("k5", "c2", "direct", "video")));
        banner.show();
        QVERIFY(saveScreenShot(
            &banner, QStringLiteral("incoming-call-banner-%1-%2").arg(dark ? "dark" : "light").arg(width)));
        // Who calls, and both answers within reach at either width.
        QVERIFY(banner.text().contains(QStringLiteral("Bartholomew Featherstonehaugh")));
        for (QPushButton *button : {banner.acceptButton(), banner.declineButton()}) {
            QVERIFY(button->isVisible());
            // At 360 pixels the long name competes with the buttons for room; it has to give way
            // so that neither button is pushed past the banner's edge.
            QVERIFY(banner.rect().contains(button->geometry()));
        }
    }

    // Accepting makes the call current and stops the ring; a second call
    // while it runs is turned away as busy once, never rung.
    void acceptingAndABusySecondCall()
    {
        CallNotifications notifications;
        CallActions actions(h->scope.get(), &notifications);
        QWidget frame;
        auto *banner = new IncomingCallBanner(&frame);
        banner->setStore(h->store.get());
        frame.show();
        QVERIFY(h->push("call.started", ringing("k6", "c1")));
        banner->acceptButton()->click();
        QVERIFY(ActiveCall::current());
        QCOMPARE(ActiveCall::current()->callId(), QStringLiteral("k6"));
        QCOMPARE(ringingId(), std::nullopt);
        QVERIFY(banner->text().isEmpty());
        QVERIFY(!h->store->calls().ringer()->ringing());

        // k6 is still the current call here. The decline of k7 is therefore sent without a click,
        // and k7 does not become the incoming call even for a moment that the next line could see.
        QVERIFY(h->push("call.started", ringing("k7", "c1")));
        QCOMPARE(ringingId(), std::nullopt);
        QVERIFY(banner->text().isEmpty());
        QVERIFY(h->server().waitForRequests("POST", "/api/v1/calls/k7/decline"));
        // A repeated decline would arrive in this pause and make the count 2.
        QTest::qWait(50);
        QCOMPARE(declines("k7"), 1);
    }

    // The notification's payload and the call-action messages.
    void payloads()
    {
        // "extra" is not one of the payload's keys and must be dropped on encoding.
        const QJsonObject map{{"call_id", "k1"}, {"chat_id", "c1"}, {"call_type", "video"}, {"extra", "x"}};
        const QString text = CallNotifications::encodePayload(map);
        QVERIFY(text.startsWith("call:"));
        QVERIFY(!text.contains("extra"));
        // Written in the payload's own key order.
        QCOMPARE(
            CallNotifications::encodePayload(
                {{"account_user_id", "u1"}, {"call_type", "video"}, {"chat_id", "c1"}, {"call_id", "k1"}}),
            QStringLiteral(
                R"(call:{"call_id":"k1","chat_id":"c1","call_type":"video","account_user_id":"u1"})"));
        const auto decoded = CallNotifications::decodePayload(text);
        QVERIFY(decoded);
        QCOMPARE(decoded->value("chat_id").toString(), QStringLiteral("c1"));
        // A key missing from the input is left out of the text, not written with an empty value.
        QVERIFY(!CallNotifications::encodePayload({{"call_id", "k1"}}).contains("chat_id"));
        // In order: no call id, a call id that is a number, an array in place of an object, JSON
        // cut short, and a prefix other than "call:".
        for (const QString &bad :
             {QStringLiteral("call:{\"chat_id\":\"c1\"}"), QStringLiteral("call:{\"call_id\":7}"),
              QStringLiteral("call:[1]"), QStringLiteral("call:{"), QStringLiteral("chat:{}")})
            QVERIFY2(!CallNotifications::decodePayload(bad), qPrintable(bad));
        QVERIFY(!CallNotifications::decodePayload(std::nullopt));
        // A name of nothing but spaces counts as no name.
        QCOMPARE(CallNotifications::titleOf({{"caller_name", "   "}}), QStringLiteral("Incoming call"));
        // The presence of a secret chat id is what adds "secret" to the text.
        QCOMPARE(CallNotifications::bodyOf({{"call_type", "video"}, {"secret_chat_id", "s1"}}),
                 QStringLiteral("Incoming secret video call"));

        // Every three-item message is acknowledged, but only a well-formed
        // one reaches the handler; another shape gets no answer.
        int handled = 0;
        const auto handler = [&handled](const QString &, const QJsonObject &) { ++handled; };
        QVERIFY(CallNotifications::takeMessage({"decline", QVariantMap{{"call_id", "k1"}}, 0}, handler));
        QVERIFY(CallNotifications::takeMessage({7, QVariantMap{{"call_id", "k1"}}, 0}, handler));
        QVERIFY(CallNotifications::takeMessage({"decline", "x", 0}, handler));
        QVERIFY(!CallNotifications::takeMessage({"decline", QVariantMap{}, 0, 1}, handler));
        QVERIFY(!CallNotifications::takeMessage({"decline", QVariantMap{}}, handler));
        // Of the five messages only the first counts: 7 is no action name and "x" is no map,
        // though both are acknowledged, while the messages of four and two items are turned down
        // altogether.
        QCOMPARE(handled, 1);
    }

    // A call ringing while the app is away is announced at the notification
    // server; its "Decline" declines it once; clicking the next one shows
    // the full-window ring, whose "Answer" answers it.
    void theNotificationAndItsActions()
    {
        if (!DunstServer::available())
            QSKIP("dunst or Xvfb is not installed (scripts/setup installs them)");
        // Declared before the notifications object, so it is there when that is made and outlives
        // it.
        DunstServer dunst;
        QVERIFY(dunst.start());
        CallNotifications notifications;
        CallActions actions(h->scope.get(), &notifications);
        QWidget host;
        host.resize(420, 640);
        host.show();
        actions.setHost(&host);
        // Has to come before the push: a call first seen in the foreground is not announced later.
        AppLifecycle::instance().overrideState(AppLifecycle::State::Hidden);
        h->chatList.append(direct("c3", {{"id", "u4"}, {"display_name", "Zoë Quinn"}}));
        runSync(h->store->refreshChats());
        QJsonObject call = ringing("k8", "c3");
        call.insert("peer", QJsonObject{{"id", "u4"}, {"display_name", "Zoë Quinn"}});
        QVERIFY(h->push("call.started", call));
        QTRY_COMPARE(dunst.records().size(), 1);
        QCOMPARE(dunst.records().at(0).summary, QStringLiteral("Zoë Quinn"));
        QCOMPARE(dunst.records().at(0).body, QStringLiteral("Incoming voice call"));
        // The id is waited for separately from the server's record, since the actions below are
        // matched against it; 0 means that nothing is shown.
        QTRY_VERIFY(notifications.shownId() != 0);
        const uint shown = notifications.shownId();
        // A key the notification never offered is refused.
        QMetaObject::invokeMethod(&notifications, "onActionInvoked", Q_ARG(uint, shown),
                                  Q_ARG(QString, "erase"));
        // The refused key left the call ringing, so the decline that follows still has something
        // to act on.
        QCOMPARE(ringingId(), std::optional<QString>("k8"));
        QMetaObject::invokeMethod(&notifications, "onActionInvoked", Q_ARG(uint, shown),
                                  Q_ARG(QString, "decline"));
        QCOMPARE(ringingId(), std::nullopt);
        QVERIFY(notifications.shownPayload().isEmpty());
        QVERIFY(h->server().waitForRequests("POST", "/api/v1/calls/k8/decline"));
        // Declining also takes the notification off the server's display, not just out of this
        // object's own state.
        QTRY_COMPARE(DunstServer::displayed(), 0);
        QTest::qWait(50);
        QCOMPARE(declines("k8"), 1);

        // The app still counts as hidden, so this call is announced as well.
        call = ringing("k9", "c3", "direct", "video");
        call.insert("peer", QJsonObject{{"id", "u4"}, {"display_name", "Zoë Quinn"}});
        QVERIFY(h->push("call.started", call));
        QTRY_VERIFY(notifications.shownId() != 0);
        // "default" is the action key a notification server reports for a click on the
        // notification itself.
        QMetaObject::invokeMethod(&notifications, "onActionInvoked", Q_ARG(uint, notifications.shownId()),
                                  Q_ARG(QString, "default"));
        QVERIFY(actions.lockRing());
        IncomingCallScreen *screen = actions.lockRingScreen();
        QVERIFY(screen);
        QCOMPARE(screen->kindText(), QStringLiteral("Incoming video call"));
        QCOMPARE(screen->findChild<QLabel *>("incoming-call-name")->text(), QStringLiteral("Zoë Quinn"));
        QVERIFY(saveScreenShot(&host, QStringLiteral("incoming-call-screen")));
        screen->answerButton()->click();
        QVERIFY(!actions.lockRing());
        QVERIFY(ActiveCall::current());
        QCOMPARE(ActiveCall::current()->callId(), QStringLiteral("k9"));
        QVERIFY(ActiveCall::current()->video());
        QCOMPARE(ringingId(), std::nullopt);
        QTRY_COMPARE(DunstServer::displayed(), 0);
        // cleanup() does not reset the lifecycle, so the tests after this one depend on this line.
        AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);
    }

    // A caller name too long for two lines is cut with an ellipsis on the
    // second; the whole name stays the label's accessible name.
    void theRingScreenCutsALongNameToTwoLines()
    {
        const QString name = QStringLiteral("Bartholomew Featherstonehaugh-Cholmondeley of Upper Wallop "
                                            "and Nether Wallop, Hampshire");
        // The two flags are video and secret: false and true give "Incoming secret voice call"
        // below.
        IncomingCallScreen screen(name, false, true);
        screen.resize(360, 640);
        screen.show();
        // The cut depends on the label's real width, which is known once the window has been laid
        // out and shown.
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        auto *label = screen.findChild<QLabel *>("incoming-call-name");
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        QVERIFY(label->text().size() < name.size());
        QCOMPARE(label->accessibleName(), name);
        // The height need not be an exact multiple of the line spacing, hence the rounding: a
        // height of 41 with a spacing of 20 gives 2.05, which is 2 lines.
        const int lines =
            qRound(double(label->heightForWidth(label->width())) / label->fontMetrics().lineSpacing());
        QCOMPARE(lines, 2);
        QCOMPARE(screen.kindText(), QStringLiteral("Incoming secret voice call"));
        QVERIFY(saveScreenShot(&screen, QStringLiteral("incoming-call-screen-long-name")));
        // A short name is left whole.
        IncomingCallScreen shortName(QStringLiteral("Zoë"), true, false);
        shortName.resize(360, 640);
        shortName.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shortName));
        QCOMPARE(shortName.findChild<QLabel *>("incoming-call-name")->text(), QStringLiteral("Zoë"));
    }

    // A call first seen in the foreground gets no notification later, and
    // an unanswered full-window ring goes after its time.
    void theForegroundCallAndAnUnansweredRing()
    {
        CallNotifications notifications;
        CallActions actions(h->scope.get(), &notifications);
        QWidget host;
        actions.setHost(&host);
        actions.setLockRingTimeout(std::chrono::milliseconds(50));
        // Pushed while the app is still in the foreground, which is what rules out a notification
        // for this call.
        QVERIFY(h->push("call.started", ringing("k10", "c1")));
        AppLifecycle::instance().overrideState(AppLifecycle::State::Hidden);
        // Makes the store's listeners look at the ringing call again, now with the app hidden; a
        // late notification would appear here.
        emit h->store->changed();
        QVERIFY(notifications.shownPayload().isEmpty());
        AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);
        // Asks for the full-window ring directly, as opening the notification would.
        actions.onCallAction("open", {{"call_id", "k10"}, {"chat_id", "c1"}});
        QVERIFY(actions.lockRing());
        QTRY_VERIFY(!actions.lockRing());
        // "call_end" for the ringing call ends the full-window ring at once.
        actions.setLockRingTimeout(std::chrono::seconds(60));
        // Running out of time removed only the window, so the same call can be opened again. With
        // the limit now at a minute, nothing but "call_end" can explain the ring being gone two
        // lines further on.
        actions.onCallAction("open", {{"call_id", "k10"}, {"chat_id", "c1"}});
        QVERIFY(actions.lockRing());
        actions.onCallAction("call_end", {{"call_id", "k10"}});
        QVERIFY(!actions.lockRing());
    }
};

// Creates the application object and runs the private slots in the order they are declared, with
// init() and cleanup() around each test and each of its rows. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestIncomingCallViews)
#include "tst_incoming_call_views.moc"
