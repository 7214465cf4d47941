// The one-to-one media session on its own: its signals, the offer resends,
// repeated offers and answers, the ICE configuration and its helpers.
#include "CallClient.h"

#include "core/webrtc/PeerConnection.h"
#include "net/tst_api_fixture.h"
#include "services/calls/CallSignaling.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// Signalling between two sessions in one process, with a record of what was
// sent; delivery can be held back to play a peer that does not answer.
class PairedSignaling : public CallSignaling {
public:
    PairedSignaling *peer = nullptr;
    bool deliver = true;
    QList<QPair<QString, QJsonObject>> sent;
    // Runs after each send, with what was sent so far.
    std::function<void()> onSend;

    void send(const QString &event, const QJsonObject &data) override
    {
        sent.append({event, data});
        if (onSend)
            onSend();
        if (deliver && peer)
            QMetaObject::invokeMethod(
                peer, [p = peer, event, data] { emit p->received(event, data); }, Qt::QueuedConnection);
    }
    int count(const QString &event) const
    {
        return int(
            std::count_if(sent.cbegin(), sent.cend(), [&](const auto &s) { return s.first == event; }));
    }
    QJsonObject last(const QString &event) const
    {
        for (auto it = sent.crbegin(); it != sent.crend(); ++it) {
            if (it->first == event)
                return it->second;
        }
        return {};
    }
};

struct SessionPair {
    PairedSignaling callerSignals;
    PairedSignaling calleeSignals;
    std::unique_ptr<CallSession> caller;
    std::unique_ptr<CallSession> callee;
    std::shared_ptr<MediaStream> callerMedia;
    std::shared_ptr<MediaStream> calleeMedia;

    SessionPair()
    {
        callerSignals.peer = &calleeSignals;
        calleeSignals.peer = &callerSignals;
        caller = std::make_unique<CallSession>("k1", nullptr, nullptr, &callerSignals);
        callee = std::make_unique<CallSession>("k1", nullptr, nullptr, &calleeSignals);
        runSync(caller->start());
        runSync(callee->start());
        callerMedia = CallMedia::getLocalMedia(false);
        calleeMedia = CallMedia::getLocalMedia(false);
        runSync(caller->addLocalStream(callerMedia));
        runSync(callee->addLocalStream(calleeMedia));
    }
    ~SessionPair()
    {
        caller.reset();
        callee.reset();
        callerMedia->release();
        calleeMedia->release();
    }
};

} // namespace

class TestCallSession : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useLoopbackMedia();
        CallSession::setOfferResendInterval(std::chrono::milliseconds(150));
    }

    void oneUrlPerServerSplitsAndCaps()
    {
        const QJsonObject relay{
            {"urls", QJsonArray{"turn:a", "turn:b"}}, {"username", "u"}, {"credential", "c"}};
        const QJsonArray split = CallMedia::oneUrlPerServer({relay, QJsonObject{{"urls", "stun:c"}}});
        QCOMPARE(split.size(), 3);
        QCOMPARE(split.at(1).toObject().value("urls").toString(), QStringLiteral("turn:b"));
        QCOMPARE(split.at(1).toObject().value("credential").toString(), QStringLiteral("c"));
        QList<QJsonObject> many(5, relay);
        QCOMPARE(CallMedia::oneUrlPerServer(many).size(), 8);
    }

    void callRecordsAndIceServersAreNeverKeptOffline()
    {
        // Call records carry media-room tokens, the ICE list relay credentials.
        QVERIFY(!ApiService::answersOffline("/api/v1/calls/ice-servers"));
        QVERIFY(!ApiService::answersOffline("/api/v1/calls/k1"));
    }

    void remoteCandidatesNeedACandidateLine()
    {
        QVERIFY(!CallMedia::remoteCandidate({{"candidate", ""}}));
        QVERIFY(!CallMedia::remoteCandidate({{"sdpMid", "0"}}));
        const auto candidate =
            CallMedia::remoteCandidate({{"candidate", "candidate:1"}, {"sdpMLineIndex", 1.0}});
        QVERIFY(candidate);
        QCOMPARE(candidate->sdpMLineIndex, std::optional<int>(1));
        QVERIFY(!candidate->sdpMid);
    }

    void iceConfigFallsBackToStun_data()
    {
        QTest::addColumn<int>("how"); // 0 empty list, 1 failure, 2 no answer in time, 3 a list
        QTest::newRow("empty list") << 0;
        QTest::newRow("failure") << 1;
        QTest::newRow("too slow") << 2;
        QTest::newRow("server list") << 3;
    }
    void iceConfigFallsBackToStun()
    {
        QFETCH(int, how);
        ApiFixture fx;
        QVERIFY(fx.start());
        const QString path = "/api/v1/calls/ice-servers";
        if (how == 0)
            fx.server.route("GET", path, FakeResponse::data(QJsonObject{{"ice_servers", QJsonArray{}}}));
        else if (how == 1)
            fx.server.route("GET", path, FakeResponse::error(500, "boom"));
        else if (how == 2)
            fx.server.route("GET", path, FakeResponse::later());
        else
            fx.server.route(
                "GET", path,
                FakeResponse::data(QJsonObject{
                    {"ice_servers", QJsonArray{QJsonObject{{"urls", QJsonArray{"stun:x", "stun:y"}}}}}}));
        // Only the unanswered case may give up quickly; an answer the server
        // does give must not be timed out by a loaded machine.
        if (how == 2)
            CallMedia::setIceServersTimeout(std::chrono::milliseconds(300));
        else
            CallMedia::setIceServersTimeout(std::chrono::seconds(60));
        const QJsonArray servers = runSync(CallMedia::iceConfig(*fx.api)).value("iceServers").toArray();
        CallMedia::setIceServersTimeout(std::chrono::seconds(5));
        if (how == 3) {
            QCOMPARE(servers.size(), 2);
            QCOMPARE(servers.at(0).toObject().value("urls").toString(), QStringLiteral("stun:x"));
        } else {
            QCOMPARE(servers, (QJsonArray{QJsonObject{{"urls", CallMedia::fallbackStunUrl()}}}));
        }
    }

    void anUnansweredOfferGoesOutFourTimes()
    {
        SessionPair pair;
        pair.callerSignals.deliver = false;
        runSync(pair.caller->makeOffer());
        QVERIFY(pair.caller->offerPending());
        // While the resend timer still runs an ICE restart is skipped.
        runSync(pair.caller->restartIce());
        QCOMPARE(pair.callerSignals.count("call.offer"), 1);
        // Nor is it right after the last resend: the timer runs one more
        // interval (the offer goes out at 0, 4, 8 and 12 s; the timer ends at 16).
        std::optional<bool> resendingAfterTheLast;
        QObject context;
        pair.callerSignals.onSend = [&] {
            if (pair.callerSignals.count("call.offer") != 1 + CallSession::kOfferResends)
                return;
            QMetaObject::invokeMethod(
                &context,
                [&] {
                    resendingAfterTheLast = pair.caller->resendingOffer();
                    runSync(pair.caller->restartIce());
                },
                Qt::QueuedConnection);
        };
        QTRY_VERIFY(resendingAfterTheLast.has_value());
        QVERIFY(*resendingAfterTheLast);
        pair.callerSignals.onSend = nullptr;
        QTRY_VERIFY(!pair.caller->resendingOffer());
        QCOMPARE(pair.callerSignals.count("call.offer"), 1 + CallSession::kOfferResends);
        // Once it has stopped, a restart offers anew.
        runSync(pair.caller->restartIce());
        QTRY_COMPARE(pair.callerSignals.count("call.offer"), 5);
    }

    void anAnswerStopsResendingAndARepeatedOfferGetsTheSameAnswer()
    {
        // Long enough that the answer comes before a resend.
        CallSession::setOfferResendInterval(std::chrono::seconds(3));
        SessionPair pair;
        runSync(pair.caller->makeOffer());
        CallSession::setOfferResendInterval(std::chrono::milliseconds(150));
        QTRY_VERIFY(!pair.caller->offerPending());
        const int offers = pair.callerSignals.count("call.offer");
        QTest::qWait(500);
        QCOMPARE(pair.callerSignals.count("call.offer"), offers);
        QCOMPARE(pair.calleeSignals.count("call.answer"), 1);

        // The same offer again is answered with the same answer.
        const QJsonValue firstAnswer = pair.calleeSignals.last("call.answer").value("sdp");
        const QJsonObject offer = pair.callerSignals.last("call.offer");
        emit pair.calleeSignals.received("call.offer", offer);
        QTRY_COMPARE(pair.calleeSignals.count("call.answer"), 2);
        QCOMPARE(pair.calleeSignals.last("call.answer").value("sdp"), firstAnswer);
        // An answer with nothing pending, or for another call, is ignored.
        emit pair.callerSignals.received("call.answer", pair.calleeSignals.last("call.answer"));
        QJsonObject other = offer;
        other.insert("call_id", "k2");
        emit pair.calleeSignals.received("call.offer", other);
        QTest::qWait(200);
        QCOMPARE(pair.calleeSignals.count("call.answer"), 2);
        QTRY_COMPARE_WITH_TIMEOUT(pair.caller->peerConnection()->connectionState(),
                                  PeerConnectionState::Connected, kTestConditionLimitMs);
    }

    void closingWhileStartingClosesTheNewConnection()
    {
        PairedSignaling signaling;
        bool made = false;
        CallSession session("k1", nullptr, nullptr, &signaling, [&](const QJsonObject &configuration) {
            made = true;
            return std::make_unique<PeerConnection>(configuration);
        });
        session.close();
        runSync(session.start());
        QVERIFY(made);
        QVERIFY(!session.peerConnection());
    }
};

QTEST_MAIN(TestCallSession)
#include "tst_call_session.moc"
