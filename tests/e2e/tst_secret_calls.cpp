// Calls inside secret chats: two accounts with their own secret-chat engines
// and real call engines talk through the fake server, which relays only
// encrypted to-device messages and never sees a call's signalling.
#include "SecretHarness.h"
#include "calls/CallClient.h"

#include "FakeCalls.h"
#include "FakeRequest.h"
#include "FakeWebSocket.h"
#include "services/calls/SecretCall.h"
#include "services/calls/SecretCallSignaling.h"

#include <QtCore/QUuid>
#include <QtTest/QSignalSpy>

namespace {

// The push hints of the to-device sends so far, in order ("-" for none).
QStringList pushHints(const FakeSecret &secret)
{
    QStringList hints;
    for (const QJsonObject &send : secret.sends())
        hints.append(send.value("push").toString(QStringLiteral("-")));
    return hints;
}

quint64 remoteAudio(const std::shared_ptr<ActiveCall> &call)
{
    const auto stream = call ? call->remoteStream() : nullptr;
    const auto tracks = stream ? stream->tracksOf(MediaKind::Audio) : QList<std::shared_ptr<MediaTrack>>();
    return tracks.isEmpty() ? 0 : tracks.first()->sampleCount();
}

} // namespace

class TestSecretCalls : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SecretHarness> m_h;
    std::unique_ptr<FakeCalls> m_calls;
    QString m_chat;
    // Every frame the apps sent over their sockets.
    QStringList m_frames;

    std::shared_ptr<SecretCall> annCalls(bool video)
    {
        auto call = std::make_shared<SecretCall>(m_h->ann.api.get(), m_h->ann.ws.get(), m_h->ann.engine.get(),
                                                 m_chat, QUuid::createUuid().toString(QUuid::WithoutBraces),
                                                 true, video, QStringLiteral("Bob"));
        runDetached(call->start(), QStringLiteral("test"), QStringLiteral("start"));
        return call;
    }

    // Bob's ringing call once it rings.
    std::optional<SecretIncomingCall> ringsAtBob(const QString &callId)
    {
        const bool rang = QTest::qWaitFor(
            [&] {
                return m_h->bob.engine->incomingCall() && m_h->bob.engine->incomingCall()->callId == callId;
            },
            SecretHarness::kSettle);
        return rang ? m_h->bob.engine->incomingCall() : std::nullopt;
    }

    std::shared_ptr<SecretCall> bobAnswers(const SecretIncomingCall &ringing)
    {
        auto call = std::make_shared<SecretCall>(m_h->bob.api.get(), m_h->bob.ws.get(), m_h->bob.engine.get(),
                                                 ringing.chatId, ringing.callId, false, ringing.video,
                                                 QStringLiteral("Ann"));
        runDetached(call->start(), QStringLiteral("test"), QStringLiteral("start"));
        return call;
    }

private slots:
    void initTestCase()
    {
        useLoopbackMedia();
        ActiveCall::Timings &t = ActiveCall::timings();
        t.closeShort = std::chrono::milliseconds(200);
        t.closeLong = std::chrono::milliseconds(400);
    }

    void init()
    {
        ActiveCall::timings().ring = std::chrono::seconds(45);
        m_frames.clear();
        m_h = std::make_unique<SecretHarness>();
        QVERIFY(m_h->listen());
        m_calls = std::make_unique<FakeCalls>(m_h->server, *m_h->conversation);
        connect(&m_h->server, &FakeServer::webSocketText, this,
                [this](FakeWebSocket *, const QString &text) { m_frames.append(text); });
        m_h->ann.open(m_h->server);
        m_h->bob.open(m_h->server);
        m_h->ann.start();
        m_h->bob.start();
        QVERIFY(
            QTest::qWaitFor([&] { return m_h->server.webSockets().size() >= 2; }, SecretHarness::kSettle));
        m_chat = m_h->establish();
        QVERIFY(!m_chat.isEmpty());
    }

    void cleanup()
    {
        if (const std::shared_ptr<ActiveCall> call = ActiveCall::current())
            call->hangUp();
        m_calls.reset();
        m_h.reset();
    }

    // The whole call: the invite rings at Bob, he answers, sound flows both
    // ways, reactions cross, Ann hangs up and Bob's call ends. Nothing of it
    // touches the server's calls or crosses it in clear.
    void placeAnswerTalkAndHangUp()
    {
        auto ann = annCalls(true);
        const std::optional<SecretIncomingCall> ringing = ringsAtBob(ann->callId());
        QVERIFY(ringing);
        QCOMPARE(ringing->chatId, m_chat);
        QVERIFY(ringing->video);
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Ringing, kTestConditionLimitMs);
        QVERIFY(!ann->screenCapture());

        auto bob = bobAnswers(*ringing);
        QTRY_VERIFY(!m_h->bob.engine->incomingCall());
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QTRY_COMPARE_WITH_TIMEOUT(bob->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(remoteAudio(ann) > 48000, kTestConditionLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(remoteAudio(bob) > 48000, kTestConditionLimitMs);

        QSignalSpy atBob(bob.get(), &ActiveCall::reaction);
        QSignalSpy atAnn(ann.get(), &ActiveCall::reaction);
        ann->sendReaction(QStringLiteral("🎉"));
        bob->sendReaction(QStringLiteral("👍"));
        QTRY_COMPARE_WITH_TIMEOUT(atBob.size(), 1, SecretHarness::kSettle);
        QTRY_COMPARE_WITH_TIMEOUT(atAnn.size(), 1, SecretHarness::kSettle);
        QCOMPARE(atBob.first().first().toString(), QStringLiteral("🎉"));
        QCOMPARE(atAnn.first().first().toString(), QStringLiteral("👍"));

        ann->hangUp();
        QCOMPARE(ann->phase(), CallPhase::Ended);
        QTRY_COMPARE_WITH_TIMEOUT(bob->phase(), CallPhase::Ended, SecretHarness::kSettle);
        QVERIFY(!bob->holdingSocket());

        // The invite asked for a ring and the hangup for its end; every
        // other step went without a push.
        const QStringList hints = pushHints(*m_h->secret);
        QCOMPARE(hints.count(QStringLiteral("call")), 1);
        QCOMPARE(hints.count(QStringLiteral("call_end")), 1);
        // Only the ICE servers were asked for; both kept the call's heartbeat.
        for (const FakeRequest &request : m_h->server.requests()) {
            if (request.path.startsWith(QStringLiteral("/api/v1/calls")))
                QCOMPARE(request.path, QStringLiteral("/api/v1/calls/ice-servers"));
        }
        QVERIFY(m_calls->heartbeatsFrom("u1") >= 1);
        QVERIFY(m_calls->heartbeatsFrom("u2") >= 1);
        QVERIFY(m_frames.join('\n').contains(ann->callId()));
        // No description or candidate crossed the server in clear.
        QCOMPARE(m_calls->relayed("call.offer") + m_calls->relayed("call.answer") +
                     m_calls->relayed("call.ice_candidate"),
                 0);
        QString seen = m_frames.join('\n');
        for (const FakeRequest &request : m_h->server.requests())
            seen += QString::fromUtf8(request.body);
        for (const char *clear : {"v=0", "a=candidate", "\"sdp\"", "\"invite\"", "\"hangup\"", "🎉"})
            QVERIFY2(!seen.contains(QString::fromUtf8(clear)), clear);
    }

    // How the callee's answers end the caller's call, and which of them
    // send a hangup back (none do).
    void theCalleesEndsReachTheCaller_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<CallPhase>("phase");
        QTest::addColumn<QString>("error");
        QTest::newRow("declined") << "decline" << CallPhase::Declined << QString();
        QTest::newRow("busy in another call") << "busy" << CallPhase::Failed << SecretCall::kBusyText;
        QTest::newRow("hung up while ringing") << "hangup" << CallPhase::Ended << QString();
    }
    void theCalleesEndsReachTheCaller()
    {
        QFETCH(QString, how);
        QFETCH(CallPhase, phase);
        QFETCH(QString, error);
        auto ann = annCalls(false);
        const std::optional<SecretIncomingCall> ringing = ringsAtBob(ann->callId());
        QVERIFY(ringing);
        std::shared_ptr<ActiveCall> other;
        if (how == QLatin1String("decline")) {
            runSync(SecretCall::decline(m_h->bob.engine.get(), *ringing));
        } else if (how == QLatin1String("busy")) {
            // Bob is in another call: the ring is turned away at once.
            other = std::make_shared<ActiveCall>(nullptr, nullptr, QStringLiteral("other"), true,
                                                 ActiveCall::Options{});
            ActiveCall::makeCurrent(other);
            SecretCall::turnAwayWhileBusy(m_h->bob.engine.get());
            QVERIFY(!other->finished());
        } else {
            // Another device of Bob's ends it (this one stops ringing first).
            m_h->bob.engine->clearIncomingCall(ringing->callId);
            runSync(m_h->bob.engine->sendCall(m_chat, {{"call_id", ringing->callId}, {"action", "hangup"}},
                                              QStringLiteral("call_end")));
        }
        QVERIFY(!m_h->bob.engine->incomingCall());
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), phase, SecretHarness::kSettle);
        QCOMPARE(ann->error().value_or(QString()), error);
        QVERIFY(!ann->holdingSocket());
        const int sends = m_h->secret->sends().size();
        QTRY_VERIFY(ann->closed());
        QCOMPARE(m_h->secret->sends().size(), sends);
        QCOMPARE(pushHints(*m_h->secret).count(QStringLiteral("call_end")),
                 how == QLatin1String("hangup") ? 1 : 0);
        if (other)
            other->hangUp();
    }

    // Nobody answers: the ring times out as no answer and the caller says
    // "hangup" with its push, so the callee's ring stops too.
    void anUnansweredCallTimesOutAndStopsTheRing()
    {
        ActiveCall::timings().ring = std::chrono::milliseconds(1500);
        auto ann = annCalls(false);
        QVERIFY(ringsAtBob(ann->callId()));
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::NoAnswer, kTestConditionLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!m_h->bob.engine->incomingCall(), SecretHarness::kSettle);
        QCOMPARE(pushHints(*m_h->secret).count(QStringLiteral("call_end")), 1);
    }

    // An invite that cannot go out ends the call at once with its own text
    // and nothing else is sent; an accept that cannot go out fails the start.
    void sendsTheEngineRefusesEndTheCall()
    {
        runSync(m_h->bob.engine->close(m_chat));
        QTRY_VERIFY_WITH_TIMEOUT(!m_h->ann.engine->chat(m_chat) ||
                                     m_h->ann.engine->chat(m_chat)->status() != QLatin1String("active"),
                                 SecretHarness::kSettle);
        const int sends = m_h->secret->sends().size();
        auto ann = annCalls(false);
        QTRY_COMPARE(ann->phase(), CallPhase::Failed);
        QCOMPARE(ann->error().value_or(QString()), SecretCall::kUnreachableText);
        QVERIFY(!ann->holdingSocket());

        auto bob = bobAnswers(SecretIncomingCall{m_chat, QStringLiteral("gone"), false});
        QTRY_COMPARE_WITH_TIMEOUT(bob->phase(), CallPhase::Failed, kTestConditionLimitMs);
        QCOMPARE(bob->error(),
                 QStringLiteral("Couldn't start the call. Check microphone and camera access."));
        QCOMPARE(m_h->secret->sends().size(), sends);
    }

    // Candidates gathered within the batch time travel as one "ice" action;
    // one gathered after it starts a new batch. Descriptions go at once.
    void candidatesTravelInBatches()
    {
        const QString callId = QStringLiteral("c-batch");
        SecretCallSignaling annSide(m_h->ann.engine.get(), m_chat, callId);
        SecretCallSignaling bobSide(m_h->bob.engine.get(), m_chat, callId);
        QSignalSpy actions(m_h->bob.engine.get(), &SecretChats::callSignal);
        QSignalSpy received(&bobSide, &CallSignaling::received);
        for (int i = 0; i < 5; ++i) {
            annSide.send("call.ice_candidate",
                         {{"call_id", callId},
                          {"candidate", QJsonObject{{"candidate", QStringLiteral("candidate:%1").arg(i)},
                                                    {"sdpMid", "0"},
                                                    {"sdpMLineIndex", 0}}}});
        }
        annSide.send("call.ice_candidate", {{"call_id", callId}, {"candidate", "not an object"}});
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 5, SecretHarness::kSettle);
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions.first().first().value<SecretCallSignal>().action, QStringLiteral("ice"));
        QCOMPARE(received.at(4).at(0).toString(), QStringLiteral("call.ice_candidate"));
        QCOMPARE(received.at(4).at(1).toJsonObject().value("candidate").toObject().value("candidate"),
                 QJsonValue("candidate:4"));

        annSide.send("call.ice_candidate",
                     {{"call_id", callId}, {"candidate", QJsonObject{{"candidate", "candidate:late"}}}});
        annSide.send("call.offer",
                     {{"call_id", callId}, {"sdp", QJsonObject{{"type", "offer"}, {"sdp", "x"}}}});
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 7, SecretHarness::kSettle);
        QCOMPARE(actions.size(), 3);
        QCOMPARE(received.at(5).at(0).toString(), QStringLiteral("call.offer"));
        QCOMPARE(received.at(6).at(0).toString(), QStringLiteral("call.ice_candidate"));
        // Another call's signals are not this one's.
        SecretCallSignaling elsewhere(m_h->bob.engine.get(), m_chat, QStringLiteral("c-other"));
        QSignalSpy none(&elsewhere, &CallSignaling::received);
        annSide.send("call.answer", {{"call_id", callId}, {"sdp", QJsonObject{{"type", "answer"}}}});
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 8, SecretHarness::kSettle);
        QCOMPARE(none.size(), 0);
    }
};

QTEST_MAIN(TestSecretCalls)
#include "tst_secret_calls.moc"
