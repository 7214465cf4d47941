// The chat store's share of the calls: which call rings on this device,
// which calls are turned away, the catch-up after a reconnect and the
// chats' live group calls.
#include "app/StoreEventHarness.h"
#include "services/calls/ActiveCall.h"
#include "services/calls/CallEntry.h"
#include "services/calls/CallRinger.h"
#include "services/calls/GroupCall.h"
#include "services/calls/IncomingCalls.h"

#include <QtCore/QScopeGuard>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// Builds the call as a `call.started` event carries it, and as the single-call route answers it.
// `started_at` is the present moment, so only the status and the ids decide what happens to it.
// The tests treat u1 as the signed-in user, so an initiator of u2 or u3 makes the call incoming.
QJsonObject callJson(const QString &id, const QString &initiator, const QString &mode = "direct",
                     const QString &chatId = "c1")
{
    return {{"id", id},
            {"chat_id", chatId},
            {"initiator_id", initiator},
            {"type", "audio"},
            {"mode", mode},
            {"status", "ringing"},
            {"started_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
}

// A row of the call list: it has a direction but neither initiator nor mode, unlike `callJson`.
// The time is written in whole seconds, which cuts the fraction off, so by the time it is read the
// entry is at least `secondsAgo` old, never younger. That is what lets 4 * 3600 stand for exactly
// the limit.
QJsonObject logEntry(const QString &id, const QString &direction, const QString &status, int secondsAgo,
                     const QString &chatId = "c1")
{
    return {{"id", id},
            {"chat_id", chatId},
            {"direction", direction},
            {"type", "audio"},
            {"status", status},
            {"started_at", QDateTime::currentDateTimeUtc().addSecs(-secondsAgo).toString(Qt::ISODate)}};
}

} // namespace

class TestIncomingCalls : public QObject {
    Q_OBJECT

private:
    // Owns the store behind `calls()`, so `calls()` and `links()` can be used only between
    // `init()` and `cleanup()`.
    std::unique_ptr<StoreEventHarness> h;
    // Ids given to the notification hook, in order; comparing the whole list also shows that no
    // other call's notification was cancelled.
    QStringList m_cancelled;
    // What the `currentCallId` hook answers; nullopt means no call is in progress here.
    std::optional<QString> m_inProgress;

    IncomingCalls &calls() { return h->store->calls(); }
    // The id of the call on offer, or nullopt. This is separate from `ringer()->ringing()`, which
    // tells whether the ringtone plays: in the background a call is on offer while the ringer is
    // silent.
    std::optional<QString> ringing()
    {
        return calls().incomingCall() ? std::optional(calls().incomingCall()->id) : std::nullopt;
    }

private slots:
    void init()
    {
        h = std::make_unique<StoreEventHarness>();
        QVERIFY(h->start({StoreJson::chat("c1"), StoreJson::chat("g1")}));
        m_cancelled.clear();
        m_inProgress.reset();
        // The hooks need the store, so they are set after the harness has started. Both read the
        // members when called, so a test can change `m_inProgress` later and the next event sees
        // it.
        calls().cancelCallNotification = [this](const QString &id) { m_cancelled.append(id); };
        calls().currentCallId = [this] { return m_inProgress; };
        h->server().route("POST", "/api/v1/calls/{id}/decline", FakeResponse::data(QJsonObject{}));
    }
    void cleanup()
    {
        // The current call is static and outlives a test object's harness. It was built from raw
        // pointers into that harness, so it has to end before `h` goes, and before the next test
        // asks whether a call is running.
        if (const std::shared_ptr<ActiveCall> call = ActiveCall::current())
            call->hangUp();
        h.reset();
    }

    // Borrowed pointers; the harness keeps ownership. Although it stands among the private slots,
    // Qt Test does not run it as a test, because it returns a value.
    CallEntry::Links links() { return {h->fx.api.get(), h->ws.get(), h->store.get()}; }

    void aCallRingsAndABusyUserTurnsOthersAway()
    {
        QVERIFY(h->push("call.started", callJson("k1", "u2")));
        QCOMPARE(ringing(), std::optional<QString>("k1"));
        QVERIFY(calls().ringer()->ringing());

        // A one-to-one call while another rings is declined, never offered.
        QVERIFY(h->push("call.started", callJson("k2", "u3")));
        QCOMPARE(ringing(), std::optional<QString>("k1"));
        // The decline goes out as a request of its own, so the test waits for it to reach the
        // server.
        QVERIFY(h->server().waitForRequests("POST", "/api/v1/calls/k2/decline"));
        // A group call in the same state is only marked handled.
        QVERIFY(h->push("call.started", callJson("k3", "u3", "group", "g1")));
        QVERIFY(calls().handled("k3"));
        // A request that must not come can't be waited for; this gives a wrong decline time to
        // arrive before the count.
        QTest::qWait(100);
        QCOMPARE(h->server().requestCount("POST", "/api/v1/calls/k3/decline"), 0);
        // It is still the chat's live group call.
        QCOMPARE(calls().liveCall("g1")->id, QStringLiteral("k3"));

        // A call already in progress here does not ring either.
        calls().clearIncomingCall();
        QVERIFY(!calls().ringer()->ringing());
        // Clearing cancels the notification of k1 alone: k2 and k3 were never on offer.
        QCOMPARE(m_cancelled, QStringList{"k1"});
        // The hook names the same id as the event that follows, as when this device is already in
        // that call.
        m_inProgress = QStringLiteral("k4");
        QVERIFY(h->push("call.started", callJson("k4", "u2")));
        QVERIFY(!ringing());
    }

    void anUnansweredCallStopsAndNeverRingsAgain()
    {
        // Shortened before the event arrives, so that the ring runs out within the time
        // QTRY_VERIFY keeps polling.
        calls().setRingTimeout(std::chrono::milliseconds(300));
        QVERIFY(h->push("call.started", callJson("k1", "u2")));
        QVERIFY(ringing());
        QTRY_VERIFY(!ringing());
        QCOMPARE(m_cancelled, QStringList{"k1"});
        QVERIFY(!calls().ringer()->ringing());
        // The same id comes again, as a repeated event would; a call that timed out must stay
        // remembered as handled.
        QVERIFY(h->push("call.started", callJson("k1", "u2")));
        QVERIFY(!ringing());
    }

    void theOtherSidesAnswerStopsTheRing_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("stillRinging");
        QTest::newRow("direct accepted by me elsewhere") << "direct"
                                                         << "call.accepted"
                                                         << "u1" << false;
        QTest::newRow("direct rejected") << "direct"
                                         << "call.rejected"
                                         << "u2" << false;
        // In a group, another member's answer leaves the call open to the rest, so only u1's own
        // answer or the end of the call stops the ring.
        QTest::newRow("group accepted by another member") << "group"
                                                          << "call.accepted"
                                                          << "u3" << true;
        QTest::newRow("group accepted by me") << "group"
                                              << "call.accepted"
                                              << "u1" << false;
        QTest::newRow("group ended") << "group"
                                     << "call.ended"
                                     << "u3" << false;
    }
    void theOtherSidesAnswerStopsTheRing()
    {
        QFETCH(QString, mode);
        QFETCH(QString, event);
        QFETCH(QString, user);
        QFETCH(bool, stillRinging);
        QVERIFY(h->push("call.started", callJson("k1", "u2", mode, mode == "group" ? "g1" : "c1")));
        QVERIFY(ringing());
        // These events name the call in `call_id`, where `call.started` has it in `id`.
        QVERIFY(h->push(event, {{"call_id", "k1"}, {"user_id", user}}));
        QCOMPARE(ringing().has_value(), stillRinging);
    }

    void liveGroupCallsFollowEventsAndTheCallList()
    {
        // A group call I started is live but never rings for me.
        QVERIFY(h->push("call.started", callJson("k1", "u1", "group", "g1")));
        QVERIFY(!ringing());
        QCOMPARE(calls().liveCall("g1")->id, QStringLiteral("k1"));
        QVERIFY(h->push("call.ended", {{"call_id", "k1"}, {"status", "ended"}}));
        QVERIFY(!calls().liveCall("g1"));

        const auto list = [&](const QJsonArray &items) {
            h->server().route("GET", "/api/v1/calls", FakeResponse::page(items));
        };
        // 14340 seconds, a minute under the four-hour limit of 14400, which leaves room for a slow
        // run.
        list({logEntry("k2", "incoming", "active", 4 * 3600 - 60, "g1")});
        runSync(calls().refreshLiveGroupCall("g1"));
        QCOMPARE(calls().liveCall("g1")->id, QStringLiteral("k2"));
        // The same call, still active but now 14400 seconds old. The refresh has to remove the
        // live call it set before, not merely add none.
        list({logEntry("k2", "incoming", "active", 4 * 3600, "g1")});
        runSync(calls().refreshLiveGroupCall("g1"));
        QVERIFY(!calls().liveCall("g1"));
    }

    void theCatchUpOffersOnlyFreshRingingCalls_data()
    {
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<bool>("offered");
        QTest::newRow("30 seconds ago") << 30 << true;
        QTest::newRow("70 seconds ago") << 70 << false;
    }
    void theCatchUpOffersOnlyFreshRingingCalls()
    {
        QFETCH(int, secondsAgo);
        QFETCH(bool, offered);
        h->server().route("GET", "/api/v1/calls",
                          FakeResponse::page({logEntry("k5", "incoming", "ringing", secondsAgo)}));
        // The full call always says it began just now, so in the 70-second row only the list
        // entry's age can keep it from being offered.
        h->server().route("GET", "/api/v1/calls/k5", FakeResponse::data(callJson("k5", "u2")));
        runSync(calls().catchUpRingingCall());
        QCOMPARE(ringing() == std::optional<QString>("k5"), offered);
    }

    void theCatchUpStopsACallThatEndedWhileAway()
    {
        QVERIFY(h->push("call.started", callJson("k1", "u2")));
        // The list takes the place of the `call.ended` event that was missed; finding k1 ended
        // there must also mark it handled.
        h->server().route("GET", "/api/v1/calls",
                          FakeResponse::page({logEntry("k1", "incoming", "ended", 10)}));
        runSync(calls().catchUpRingingCall());
        QVERIFY(!ringing());
        QVERIFY(calls().handled("k1"));
    }

    void aResetDropsTheRingingCall()
    {
        QVERIFY(h->push("call.started", callJson("k1", "u2")));
        // Only the store is reset while the harness lives on, so the test can still ask it: the
        // ring is gone, but k1 is remembered and a late event can't ring it again.
        h->store->reset();
        QVERIFY(!ringing());
        QVERIFY(calls().handled("k1"));
    }

    void theRingtoneStaysQuietInTheBackground()
    {
        AppLifecycle::instance().overrideState(AppLifecycle::State::Hidden);
        QVERIFY(h->push("call.started", callJson("k1", "u2")));
        QVERIFY(ringing());
        QVERIFY(!calls().ringer()->ringing());
    }

    // A group call answered from a ring (which names the caller) is named
    // after its chat, found by the record's chat id or else the one given.
    void anAnsweredGroupCallIsNamedAfterItsChat_data()
    {
        QTest::addColumn<bool>("withRecord");
        QTest::newRow("no record") << false;
        QTest::newRow("record without a chat id") << true;
    }
    void anAnsweredGroupCallIsNamedAfterItsChat()
    {
        QFETCH(bool, withRecord);
        std::optional<Call> record;
        // The record has no chat id, so the chat has to come from the g1 passed below.
        if (withRecord)
            record = Call{.id = QStringLiteral("k1"), .type = QStringLiteral("audio")};
        // "Cid" is the caller's name from the ring, which must give way to the chat's.
        const auto call = CallEntry::answerCall(links(), QStringLiteral("k1"), QStringLiteral("Cid"), record,
                                                QStringLiteral("g1"), QStringLiteral("audio"));
        QVERIFY(dynamic_cast<GroupCall *>(call.get()));
        QCOMPARE(call->peerName(), QStringLiteral("Chat g1"));
    }

    // Placing a call while one runs shows the running call's screen, and
    // says so when the running call is in another chat.
    void placingWhileInACallShowsThatCall_data()
    {
        QTest::addColumn<QString>("chatId");
        QTest::addColumn<QString>("told"); // empty: nothing said
        QTest::newRow("same chat") << "c1" << QString();
        QTest::newRow("another chat") << "g1"
                                      << "You're already in a call.";
    }
    void placingWhileInACallShowsThatCall()
    {
        QFETCH(QString, chatId);
        QFETCH(QString, told);
        Call record;
        record.id = QStringLiteral("k1");
        record.chatId = QStringLiteral("c1");
        record.type = QStringLiteral("audio");
        // The running call is in c1, so the g1 row is the one that gets the message.
        const auto running = CallEntry::answerCall(links(), record.id, std::nullopt, record);
        QList<std::shared_ptr<ActiveCall>> shown;
        ActiveCall::screenOpener() = [&shown](const std::shared_ptr<ActiveCall> &call) {
            shown.append(call);
        };
        // A failing QCOMPARE returns from the test at once, and the hook would then keep a
        // reference to the dead `shown`. The guard is declared after the list, so it clears the
        // hook first on every way out.
        const auto forget = qScopeGuard([] { ActiveCall::screenOpener() = {}; });
        const std::optional<QString> said =
            runSync(CallEntry::placeCall(links(), chatId, QStringLiteral("audio")));
        QCOMPARE(said, told.isEmpty() ? std::nullopt : std::optional<QString>(told));
        QCOMPARE(shown, QList<std::shared_ptr<ActiveCall>>{running});
        QCOMPARE(ActiveCall::current(), running);
        // No call was started on the server in either row.
        QVERIFY(h->server().requests("POST", "/api/v1/calls").isEmpty());
    }

    // Placing a call in a group chat joins the call running there when the
    // first page of the call list has one that is ringing or active and began
    // less than four hours ago; else starting one needs "manage_calls".
    void placingInAGroupJoinsOnlyALiveCall_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<bool>("joined");
        QTest::newRow("ringing now") << "ringing" << 0 << true;
        QTest::newRow("active 3 h 59 min") << "active" << 4 * 3600 - 60 << true;
        QTest::newRow("active 4 h") << "active" << 4 * 3600 << false;
        // Fresh enough by age, so the status alone rules it out.
        QTest::newRow("ended now") << "ended" << 0 << false;
    }
    void placingInAGroupJoinsOnlyALiveCall()
    {
        QFETCH(QString, status);
        QFETCH(int, secondsAgo);
        QFETCH(bool, joined);
        // The ringing call in c1 comes first on the page, so taking the first live entry without
        // matching the chat would join k2 instead of k3.
        h->server().route("GET", "/api/v1/calls",
                          FakeResponse::page({logEntry("k2", "incoming", "ringing", 0, "c1"),
                                              logEntry("k3", "incoming", status, secondsAgo, "g1")}));
        const std::optional<QString> told =
            runSync(CallEntry::placeCall(links(), QStringLiteral("g1"), QStringLiteral("audio")));
        if (joined) {
            QCOMPARE(told, std::optional<QString>());
            QVERIFY(ActiveCall::current());
            QCOMPARE(ActiveCall::current()->callId(), QStringLiteral("k3"));
            // Placing turned into joining, so the call counts as incoming although the user
            // pressed call.
            QVERIFY(!ActiveCall::current()->outgoing());
        } else {
            // With nothing to join, placing falls through to starting a call, which is refused
            // here before any request is sent.
            QCOMPARE(told, std::optional<QString>("Only admins who can manage voice chats can start one."));
            QCOMPARE(ActiveCall::current(), nullptr);
            QVERIFY(h->server().requests("POST", "/api/v1/calls").isEmpty());
        }
    }
};

QTEST_MAIN(TestIncomingCalls)
#include "tst_incoming_calls.moc"
