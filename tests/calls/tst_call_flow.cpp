// Two signed-in apps call each other through the fake server: the call
// objects, their media sessions over the socket's signalling, and real
// sound and pictures from test sources on loopback.
#include "CallClient.h"

#include "core/AppLifecycle.h"
#include "core/api/ApiCalls.h"
#include "core/net/ApiException.h"
#include "core/webrtc/PeerConnection.h"

#include "ScreenShot.h"
#include "features/calls/ActiveCallBar.h"
#include "features/calls/CallScreen.h"
#include "services/calls/CallEntry.h"
#include "services/calls/CallMedia.h"
#include "services/calls/CallSession.h"
#include "services/chats/ChatsStore.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QScopeGuard>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QToolButton>

namespace {

// Shared by init(), which hands it out as the relay's credential, and by the log check in
// placeRingAnswerTalkAndHangUp(), so the text searched for is exactly the text given out.
const QString kRelaySecret = QStringLiteral("relay-secret-4711");

// Answers 0 while the call has no remote stream or no track of the kind yet, so tests can poll it
// from the moment a call object exists.
quint64 remoteBuffers(const std::shared_ptr<ActiveCall> &call, MediaKind kind)
{
    const auto stream = call->remoteStream();
    if (!stream)
        return 0;
    const auto tracks = stream->tracksOf(kind);
    if (tracks.isEmpty())
        return 0;
    // The unit depends on the kind: samples for sound, buffers for pictures. That is why the tests
    // below ask for more than 48000 of one and more than 15 of the other.
    return kind == MediaKind::Audio ? tracks.first()->sampleCount() : tracks.first()->bufferCount();
}

// The track the call's session sends of a kind, or none.
std::shared_ptr<MediaTrack> sentTrack(const std::shared_ptr<ActiveCall> &call, MediaKind kind)
{
    // The cast gives null both for a missing session and for one of another type. A session that
    // has no peer connection yet counts as sending nothing, too.
    auto *session = dynamic_cast<CallSession *>(call->session());
    if (!session || !session->peerConnection())
        return nullptr;
    // The first sender of the kind decides. Tests compare the pointer returned here with the local
    // stream's track to see which source is really being sent.
    for (RtpSender *sender : session->peerConnection()->senders()) {
        if (sender->kind() == kind)
            return sender->track();
    }
    return nullptr;
}

} // namespace

// Each test gets a fresh server and pair from init() and loses them in cleanup(). Calls from
// place() and CallClient::call() stand alone, while begin() and CallEntry go through the one
// current call, which the call bar follows.
class TestCallFlow : public CallPairTest {
    Q_OBJECT

private:
    // Ann places a call and makes it the current one, as the screens do.
    std::shared_ptr<ActiveCall> begin(const QString &type)
    {
        // runSync() waits for the server's answer first, because the call object needs the id from
        // that record. Unlike place(), this goes through ActiveCall::begin().
        ActiveCall::BeginOptions options;
        options.call = runSync(ApiCalls::startCall(*m_ann->api, m_chat, type));
        return ActiveCall::begin(m_ann->api.get(), m_ann->ws.get(), nullptr, options.call->id, true, options);
    }

private slots:
    // Qt Test runs this once before the first test. The settings are process-wide and outlive each
    // test's server and clients, so a test that changes one of them has to put it back or leave
    // that to init().
    void initTestCase()
    {
        useLoopbackMedia();
        AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);
        // A reference to the shared timings. The closing delays are short so that waits for
        // closed() end soon, yet long enough for a test to see a call that has ended but not
        // closed.
        ActiveCall::Timings &t = ActiveCall::timings();
        t.closeShort = std::chrono::milliseconds(200);
        t.closeLong = std::chrono::milliseconds(400);
    }

    void init()
    {
        // Set again before each test and data row, because two tests lower it to 1500 ms and the
        // value would carry over. At 45 seconds the ring limit stays out of the way of the other
        // tests.
        ActiveCall::timings().ring = std::chrono::seconds(45);
        // A relay with credentials that must never reach a log line.
        startPair(
            QStringLiteral("Bob"),
            QJsonArray{QJsonObject{{"urls", QJsonArray{"stun:127.0.0.1:9", "turn:127.0.0.1:9?transport=udp"}},
                                   {"username", "kestrano"},
                                   {"credential", kRelaySecret}}});
    }

    void cleanup()
    {
        // Qt Test also runs this after a failed check has left a test early. The current call must
        // end before stopPair(), since it was given plain pointers to the client's REST service
        // and socket, which stopPair() destroys.
        if (const std::shared_ptr<ActiveCall> call = ActiveCall::current())
            call->hangUp();
        stopPair();
    }

    void placeRingAnswerTalkAndHangUp()
    {
        // Installed before the call is placed so that the checks at the end cover the whole call.
        // While it lives, messages are collected and not passed on to the previous handler.
        LogCapture log;
        // A spy records only what is emitted after it is made, and the event can arrive as soon as
        // the call is placed.
        QSignalSpy started(m_bob->ws.get(), &WebSocketService::eventReceived);
        auto annCall = place("video");
        QTRY_COMPARE_WITH_TIMEOUT(annCall->phase(), CallPhase::Ringing, kTestConditionLimitMs);
        QVERIFY(annCall->ringback()->ringing());
        QVERIFY(annCall->holdingSocket());
        // Other events may reach Bob's socket as well, so the whole record is searched and not
        // just its first entry.
        QTRY_VERIFY(std::any_of(started.cbegin(), started.cend(), [](const QList<QVariant> &args) {
            return args.first().value<WsEvent>().event() == QLatin1String("call.started");
        }));

        // Starting an incoming call object is the answer itself; no further step is needed for
        // both sides to connect. Bob passes no record, only the call's id and type.
        auto bobCall = m_bob->call(annCall->callId(), false, std::nullopt, "video");
        QTRY_COMPARE_WITH_TIMEOUT(annCall->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QTRY_COMPARE_WITH_TIMEOUT(bobCall->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QVERIFY(!annCall->ringback()->ringing());
        QVERIFY(annCall->connectedAt().has_value());
        QCOMPARE(m_calls->status(annCall->callId()), QStringLiteral("active"));

        // Sound and pictures both ways.
        QTRY_VERIFY_WITH_TIMEOUT(remoteBuffers(annCall, MediaKind::Video) > 15, kTestConditionLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(remoteBuffers(bobCall, MediaKind::Video) > 15, kTestConditionLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(remoteBuffers(annCall, MediaKind::Audio) > 48000, kTestConditionLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(remoteBuffers(bobCall, MediaKind::Audio) > 48000, kTestConditionLimitMs);

        // Muting and the camera switch the local tracks; media keeps flowing.
        annCall->toggleMute();
        QVERIFY(annCall->muted());
        // Muting disables the track but keeps it in the stream, which is why first() still finds
        // it here and the same track can be enabled again later.
        QVERIFY(!annCall->localStream()->tracksOf(MediaKind::Audio).first()->enabled());
        annCall->toggleCamera();
        QVERIFY(annCall->cameraOff());
        QVERIFY(!annCall->localStream()->tracksOf(MediaKind::Video).first()->enabled());
        // The count is taken after the camera went off. If it stands at 20, it must reach at least
        // 26, which shows that a disabled track still delivers buffers to the other side.
        const quint64 pictures = remoteBuffers(bobCall, MediaKind::Video);
        QTRY_VERIFY_WITH_TIMEOUT(remoteBuffers(bobCall, MediaKind::Video) > pictures + 5,
                                 kTestConditionLimitMs);
        annCall->toggleCamera();
        QVERIFY(!annCall->cameraOff());
        QVERIFY(annCall->localStream()->tracksOf(MediaKind::Video).first()->enabled());

        // Reactions reach the other side, never the sender's own.
        QSignalSpy reactions(bobCall.get(), &ActiveCall::reaction);
        // Looked at only after Bob's reaction has arrived, so that an echo to Ann has had time to
        // show up.
        QSignalSpy ownReactions(annCall.get(), &ActiveCall::reaction);
        annCall->sendReaction(QStringLiteral("🎉"));
        QTRY_COMPARE(reactions.size(), 1);
        QCOMPARE(reactions.first().first().toString(), QStringLiteral("🎉"));
        QCOMPARE(ownReactions.size(), 0);

        // Hanging up takes effect on Ann's side before the call returns, so her state is checked
        // without waiting. Bob hears of it through the server, so his side is polled.
        annCall->hangUp();
        QCOMPARE(annCall->phase(), CallPhase::Ended);
        QVERIFY(annCall->closed());
        QVERIFY(!annCall->holdingSocket());
        QVERIFY(annCall->localStream() == nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(bobCall->phase(), CallPhase::Ended, kTestConditionLimitMs);
        QTRY_VERIFY(bobCall->closed());
        QVERIFY(m_calls->heartbeatsFrom("u1") >= 1);
        QVERIFY(m_calls->heartbeatsFrom("u2") >= 1);
        // Counted once Bob's call has closed as well: the single leave is Ann's, and the side that
        // was told of the end sends none.
        QCOMPARE(m_server->requestCount("POST", "/api/v1/calls/{id}/leave"), 1);

        // Late signalling for the ended call is logged and dropped.
        m_conv->pushToUser("u2", "call.ice_candidate",
                           {{"call_id", annCall->callId()}, {"candidate", QJsonObject{{"candidate", "x"}}}});
        QTRY_VERIFY(log.text().contains(QStringLiteral("late call.ice_candidate dropped")));
        // The relay's credentials never reach the log.
        QVERIFY(!log.text().contains(kRelaySecret));
    }

    // The value of "how" picks the branch in the test below; the other two columns are what Ann's
    // call and her screen must then show.
    void theCalleesEndsReachTheCaller_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<CallPhase>("phase");
        QTest::addColumn<QString>("endText");
        QTest::newRow("declined") << "decline" << CallPhase::Declined << "Call declined.";
        QTest::newRow("missed") << "miss" << CallPhase::NoAnswer << "No answer.";
        QTest::newRow("ended") << "end" << CallPhase::Ended << "Call ended.";
    }
    void theCalleesEndsReachTheCaller()
    {
        QFETCH(QString, how);
        QFETCH(CallPhase, phase);
        QFETCH(QString, endText);
        auto annCall = place("audio");
        // The screen exists before the call ends, so it has to follow the change live. Bob has no
        // call object here: what Ann learns comes from the server alone.
        CallScreen screen(annCall);
        screen.resize(480, 700);
        screen.show();
        QTRY_COMPARE_WITH_TIMEOUT(annCall->phase(), CallPhase::Ringing, kTestConditionLimitMs);
        // A missed call is set on the fake server directly, while declining and ending are
        // requests made with Bob's client. "end" takes the last branch.
        if (how == QLatin1String("miss"))
            m_calls->miss(annCall->callId());
        else if (how == QLatin1String("decline"))
            runSync(ApiCalls::declineCall(*m_bob->api, annCall->callId()));
        else
            runSync(ApiCalls::endCallForAll(*m_bob->api, annCall->callId()));
        QTRY_COMPARE_WITH_TIMEOUT(annCall->phase(), phase, kTestConditionLimitMs);
        QVERIFY(!annCall->error());
        // The screen shows at once why the call ended.
        QCOMPARE(screen.view(), CallScreen::View::End);
        QCOMPARE(screen.endText(), endText);
        // The call is over but stays open for the closing delay, so that the reason can be read.
        // This check relies on that delay being longer than the few checks since the phase
        // changed.
        QVERIFY(!annCall->closed());
        QVERIFY(!annCall->ringback()->ringing());
        // These ends send no leave and close after the short delay.
        QTRY_VERIFY_WITH_TIMEOUT(annCall->closed(), kTestConditionLimitMs);
        QCOMPARE(m_server->requestCount("POST", "/api/v1/calls/{id}/leave"), 0);
    }

    void anUnansweredCallGivesUpAndLeaves()
    {
        // Set before the call is placed. 1500 ms leaves time to see the ringing phase before the
        // call gives up, and init() sets the long limit again for the next test.
        ActiveCall::timings().ring = std::chrono::milliseconds(1500);
        auto annCall = place("audio");
        QTRY_COMPARE_WITH_TIMEOUT(annCall->phase(), CallPhase::Ringing, kTestConditionLimitMs);
        QTRY_COMPARE_WITH_TIMEOUT(annCall->phase(), CallPhase::NoAnswer, kTestConditionLimitMs);
        QVERIFY(m_server->waitForRequests("POST", "/api/v1/calls/{id}/leave"));
        // Nobody else had joined, so the caller's leave ends the call on the server.
        QCOMPARE(m_calls->status(annCall->callId()), QStringLiteral("ended"));
    }

    void aRingTimeOutThatFindsTheCallActiveKeepsIt()
    {
        ActiveCall::timings().ring = std::chrono::milliseconds(1500);
        auto annCall = place("audio");
        QTRY_COMPARE_WITH_TIMEOUT(annCall->phase(), CallPhase::Ringing, kTestConditionLimitMs);
        // Bob's acceptance never reaches Ann's socket.
        m_conv->setOffline("u1", true);
        // The join must be finished before Ann goes back online, otherwise its event would reach
        // her and the ring limit would not be what is tested.
        runSync(ApiCalls::joinCall(*m_bob->api, annCall->callId()));
        m_conv->setOffline("u1", false);
        QTRY_VERIFY_WITH_TIMEOUT(annCall->phase() != CallPhase::Ringing, kTestConditionLimitMs);
        // Connecting, not NoAnswer, tells that the call went on. It gets no further because Bob
        // joined by request only and has no media session to connect to.
        QCOMPARE(annCall->phase(), CallPhase::Connecting);
        QVERIFY(!annCall->finished());
        annCall->hangUp();
    }

    void answeringAnEndedCallFailsWithoutLeaving()
    {
        auto annCall = place("audio");
        QTRY_COMPARE_WITH_TIMEOUT(annCall->phase(), CallPhase::Ringing, kTestConditionLimitMs);
        // Made before the hang-up so that the end event cannot slip by unrecorded.
        QSignalSpy bobEvents(m_bob->ws.get(), &WebSocketService::eventReceived);
        annCall->hangUp();
        // Bob's app learns of the end before it answers.
        QTRY_VERIFY(std::any_of(bobEvents.cbegin(), bobEvents.cend(), [](const QList<QVariant> &args) {
            return args.first().value<WsEvent>().event() == QLatin1String("call.ended");
        }));
        auto bobCall = m_bob->call(annCall->callId(), false, std::nullopt, "audio");
        QTRY_COMPARE_WITH_TIMEOUT(bobCall->phase(), CallPhase::Failed, kTestConditionLimitMs);
        QCOMPARE(bobCall->error(), std::optional<QString>(QStringLiteral("Call ended.")));
        QCOMPARE(m_server->requestCount("POST", "/api/v1/calls/{id}/leave"), 1); // Ann's hang-up only
        QTRY_VERIFY_WITH_TIMEOUT(bobCall->closed(), kTestConditionLimitMs);
    }

    void aVideoCallWithoutCameraRunsOnTheMicrophone()
    {
        auto devices = std::make_shared<TestMediaDevices>();
        devices->refuseCamera = true;
        MediaDevices::setCurrent(devices);
        auto annCall = place("video");
        QTRY_COMPARE_WITH_TIMEOUT(annCall->phase(), CallPhase::Ringing, kTestConditionLimitMs);
        QVERIFY(annCall->cameraOff());
        QVERIFY(annCall->localStream()->tracksOf(MediaKind::Video).isEmpty());
        // There is no video track to switch on, so the camera must still count as off after the
        // toggle.
        annCall->toggleCamera();
        QVERIFY(annCall->cameraOff());
        annCall->hangUp();
        // The current devices are process-wide and cleanup() does not touch them, so the refusing
        // ones would otherwise stay for the next test.
        MediaDevices::setCurrent(std::make_shared<TestMediaDevices>());
    }

    // Switching cycles through the cameras and leaves the microphone where
    // it is; while the screen is shared the sender keeps the screen, and the
    // camera in use comes back when the share stops. A camera that cannot be
    // opened keeps the current one.
    void switchingCamerasCyclesAndSparesTheScreenShare()
    {
        auto devices = std::make_shared<TestMediaDevices>();
        devices->cameraCount = 3;
        MediaDevices::setCurrent(devices);
        auto annCall = place("video");
        QTRY_COMPARE_WITH_TIMEOUT(annCall->cameras().size(), 3, kTestConditionLimitMs);
        QCOMPARE(annCall->cameraIndex(), 0);
        // Reads the stream anew at each use, because a switch can put another track there.
        // value(0) gives null for an empty list, so a missing track fails a check and does not
        // crash.
        const auto camera = [&] { return annCall->localStream()->tracksOf(MediaKind::Video).value(0); };
        // Starting from index 0 of three cameras, three switches give 1, 2 and then 0 again. After
        // each one the sender must carry the very track that the local stream shows.
        for (int expected : {1, 2, 0}) {
            QVERIFY(runSync(annCall->switchCamera()));
            QCOMPARE(annCall->cameraIndex(), expected);
            QVERIFY(camera());
            QCOMPARE(sentTrack(annCall, MediaKind::Video), camera());
        }
        QVERIFY(annCall->localStream()->tracksOf(MediaKind::Audio).isEmpty());
        annCall->toggleMute();
        QVERIFY(!sentTrack(annCall, MediaKind::Audio)->enabled());

        // The answer is an optional error text, so an empty one means that the share started.
        QCOMPARE(runSync(annCall->startScreenShare(devices->screens().first().id)), std::optional<QString>());
        QVERIFY(annCall->screenSharing());
        // The share replaces the track at the sender only. The local stream keeps the camera's
        // track, which is why the two must differ here.
        const auto screen = sentTrack(annCall, MediaKind::Video);
        QVERIFY(screen && screen != camera());
        // Switching during the share moves the index from 0 to 1 while the sender keeps the
        // screen. When the share stops, the sender must take up camera 1, not the camera it had
        // before.
        QVERIFY(runSync(annCall->switchCamera()));
        QCOMPARE(annCall->cameraIndex(), 1);
        QCOMPARE(sentTrack(annCall, MediaKind::Video), screen);
        annCall->stopScreenShare();
        QCOMPARE(sentTrack(annCall, MediaKind::Video), camera());

        // The test holds the same object that is the current device source, so the flag works at
        // once. The refused switch must leave the index at 1 and not move it to 2.
        devices->refuseCamera = true;
        QVERIFY(!runSync(annCall->switchCamera()));
        QCOMPARE(annCall->cameraIndex(), 1);
        QCOMPARE(sentTrack(annCall, MediaKind::Video), camera());
        annCall->hangUp();
        MediaDevices::setCurrent(std::make_shared<TestMediaDevices>());
    }

    // Setting up does not wait for the ICE servers: the callee's join goes
    // out, and a refused microphone ends the call, while they are still asked.
    void settingUpDoesNotWaitForTheIceServers()
    {
        // Requests to this route are held until the test answers them. The route belongs to this
        // test's server and goes away with it.
        m_server->route("GET", "/api/v1/calls/ice-servers", FakeResponse::later());
        const std::chrono::milliseconds iceWait = CallMedia::iceServersTimeout();
        // With an hour to wait, the setup cannot go on because the wait ran out; whatever happens
        // below happens while the servers are still being asked.
        CallMedia::setIceServersTimeout(std::chrono::hours(1));
        // A failed check returns from the function, so a guard restores the shared timeout and
        // devices on that path as well.
        const auto restore = qScopeGuard([iceWait] {
            CallMedia::setIceServersTimeout(iceWait);
            MediaDevices::setCurrent(std::make_shared<TestMediaDevices>());
        });
        auto annCall = place("audio");
        auto bobCall = m_bob->call(annCall->callId(), false, std::nullopt, "audio");
        QVERIFY(m_server->waitForRequests("POST", "/api/v1/calls/{id}/join", 1, kTestConditionLimitMs));
        QTRY_VERIFY_WITH_TIMEOUT(annCall->localStream() && bobCall->localStream(), kTestConditionLimitMs);
        // Both sides still wait for their ICE servers; once told, they talk.
        const QList<int> held = m_server->pendingRequests();
        // One held request for each of the two clients. Answering both with an empty list is
        // enough for the call to connect.
        QCOMPARE(held.size(), 2);
        QCOMPARE(annCall->phase(), CallPhase::Connecting);
        for (int request : held)
            QVERIFY(m_server->answerPending(request,
                                            FakeResponse::data(QJsonObject{{"ice_servers", QJsonArray{}}})));
        QTRY_COMPARE_WITH_TIMEOUT(bobCall->phase(), CallPhase::Connected, kTestConditionLimitMs);
        bobCall->hangUp();
        annCall->hangUp();

        auto devices = std::make_shared<TestMediaDevices>();
        devices->refuseMicrophone = true;
        MediaDevices::setCurrent(devices);
        auto refused = place("audio");
        QTRY_COMPARE_WITH_TIMEOUT(refused->phase(), CallPhase::Failed, kTestConditionLimitMs);
        QCOMPARE(refused->error(), std::optional<QString>(ActiveCall::kCannotStartText));
        // It ended before its ICE servers answered.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->pendingRequests().size(), 1, kTestConditionLimitMs);
    }

    void aMicrophoneThatCannotOpenFailsTheCall()
    {
        auto devices = std::make_shared<TestMediaDevices>();
        devices->refuseMicrophone = true;
        MediaDevices::setCurrent(devices);
        auto annCall = place("audio");
        QTRY_COMPARE_WITH_TIMEOUT(annCall->phase(), CallPhase::Failed, kTestConditionLimitMs);
        QCOMPARE(annCall->error().value_or(QString()),
                 QStringLiteral("Couldn't start the call. Check microphone and camera access."));
        // This end comes from Ann's own side, so the server has to be told, unlike the ends that
        // the server itself reports.
        QVERIFY(m_server->waitForRequests("POST", "/api/v1/calls/{id}/leave"));
        MediaDevices::setCurrent(std::make_shared<TestMediaDevices>());
    }

    // A call that starts shows at least the call bar with its end button; a
    // call that cannot start says why there until it closes.
    void theCallBarShowsTheCallAndWhyItCouldNotStart_data() { addThemeAndWidthRows(800, 360); }
    void theCallBarShowsTheCallAndWhyItCouldNotStart()
    {
        QFETCH(bool, dark);
        QFETCH(int, width);
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        ActiveCallBar bar;
        bar.resize(width, 40);
        bar.show();
        QVERIFY(!bar.shown());

        // begin() and not place(), because the bar shows the current call and a call from place()
        // is not made current.
        auto ringing = begin("audio");
        QCOMPARE(bar.shown(), ringing);
        QVERIFY(!bar.nameText().isEmpty());
        QCOMPARE(bar.nameText(), ringing->peerName());
        QTRY_COMPARE_WITH_TIMEOUT(bar.statusText(), QStringLiteral("Ringing…"), kTestConditionLimitMs);
        QVERIFY(bar.reasonText().isEmpty());
        // The click hangs up at once: the phase and the bar are checked without waiting, and only
        // the leave request takes time to reach the server.
        bar.hangUpButton()->click();
        QCOMPARE(ringing->phase(), CallPhase::Ended);
        QVERIFY(!bar.shown());
        QTRY_COMPARE(m_server->requestCount("POST", "/api/v1/calls/{id}/leave"), 1);

        auto devices = std::make_shared<TestMediaDevices>();
        devices->refuseMicrophone = true;
        MediaDevices::setCurrent(devices);
        auto failed = begin("video");
        QCOMPARE(bar.shown(), failed);
        QTRY_COMPARE_WITH_TIMEOUT(failed->phase(), CallPhase::Failed, kTestConditionLimitMs);
        QCOMPARE(bar.statusText(), QStringLiteral("Call ended"));
        QCOMPARE(bar.reasonText(), ActiveCall::kCannotStartText);
        // A failed call has nothing left to hang up, so the button stays in the bar but is
        // disabled until the call closes.
        QVERIFY(!bar.hangUpButton()->isEnabled());
        QVERIFY(bar.accessibleDescription().contains(ActiveCall::kCannotStartText));
        // Theme and width are part of the name, as in call-bar-failed-dark-360, so the data rows
        // do not overwrite each other's picture.
        QVERIFY(saveScreenShot(
            &bar, QStringLiteral("call-bar-failed-%1-%2").arg(dark ? "dark" : "light").arg(width)));
        QTRY_VERIFY(!bar.shown());
        MediaDevices::setCurrent(std::make_shared<TestMediaDevices>());
    }

    // The start request waits on the server; what changed meanwhile is
    // looked at again before its answer is used.
    void placingACallRechecksAfterItsRequest_data()
    {
        QTest::addColumn<bool>("answeredAnother");
        QTest::newRow("another call answered meanwhile") << true;
        QTest::newRow("account switched meanwhile") << false;
    }
    void placingACallRechecksAfterItsRequest()
    {
        QFETCH(bool, answeredAnother);
        ChatsStore store(m_ann->api.get(), m_ann->ws.get(), nullptr);
        store.setMe(QJsonObject{{"id", "u1"}});
        const CallEntry::Links links{m_ann->api.get(), m_ann->ws.get(), &store};
        // The next start request gets no answer by itself, which keeps placeCall() suspended while
        // the test changes the state around it.
        m_server->failNextOn("POST", "/api/v1/calls", FakeFault::hang());
        // The outer optional tells whether placeCall() has finished, the inner one whether it gave
        // a message for the user.
        std::optional<std::optional<QString>> told;
        // The coroutine takes its values as parameters, which are copied into its frame; captures
        // would be gone with the temporary lambda after the first suspension. It runs up to the
        // held request at once, and "told" must outlive it.
        auto placing = [](CallEntry::Links links, QString chatId,
                          std::optional<std::optional<QString>> *into) -> QCoro::Task<> {
            *into = co_await CallEntry::placeCall(links, chatId, QStringLiteral("audio"));
        }(links, m_chat, &told);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->pendingRequests().size(), 1, kTestConditionLimitMs);

        std::shared_ptr<ActiveCall> answered;
        // Either another call becomes the current one, or the store's user changes from u1 to u3.
        // Both happen while the start request is still open.
        if (answeredAnother) {
            m_conv->addUser({"u3", "Cid"}, "c1");
            const QString other = m_calls->addCall(m_conv->addDirectChat("u1", "u3"), "u3", "audio");
            answered = CallEntry::answerCall(links, other, QStringLiteral("Cid"));
        } else {
            store.setMe(QJsonObject{{"id", "u3"}});
        }
        // The record that the held request is answered with: a call that Ann started in the first
        // chat.
        const QString placed = m_calls->addCall(m_chat, "u1", "audio");
        QVERIFY(m_server->answerPending(m_server->pendingRequests().first(),
                                        FakeResponse::data(m_calls->callJson(placed, "u1"))));
        runSync(std::move(placing));

        // One check for both rows: the call answered meanwhile is still current, or, after the
        // account switch, "answered" is null and no call may have become current.
        QCOMPARE(ActiveCall::current(), answered);
        if (answeredAnother) {
            QVERIFY(!answered->finished());
            QCOMPARE(told,
                     std::optional<std::optional<QString>>(QStringLiteral("You're already in a call.")));
            QVERIFY(m_server->waitForRequests("POST", "/api/v1/calls/{id}/leave"));
            // The path shows that the leave is for the call that was just placed and not for the
            // one that is going on.
            QCOMPARE(m_server->requests("POST", "/api/v1/calls/{id}/leave").first().path,
                     "/api/v1/calls/" + placed + "/leave");
            answered->hangUp();
        } else {
            // The task has finished, and its empty message means that the call is dropped without
            // telling the user.
            QVERIFY(told.has_value());
            QCOMPARE(*told, std::optional<QString>());
        }
    }

    // Covers the rule behind ActiveCall::current(): the same id gives back the same object, and
    // another id closes the running call and takes its place.
    void beginKeepsOneCurrentCall()
    {
        ActiveCall::BeginOptions options;
        options.type = QStringLiteral("audio");
        const QString first = m_calls->addCall(m_chat, "u2", "audio");
        const QString second = m_calls->addCall(m_chat, "u2", "audio");
        auto one = ActiveCall::begin(m_ann->api.get(), m_ann->ws.get(), nullptr, first, false, options);
        QCOMPARE(ActiveCall::current(), one);
        QCOMPARE(ActiveCall::begin(m_ann->api.get(), m_ann->ws.get(), nullptr, first, false, options), one);
        auto two = ActiveCall::begin(m_ann->api.get(), m_ann->ws.get(), nullptr, second, false, options);
        // Checked without waiting: the first call is already closed when begin() returns the
        // second.
        QVERIFY(one->closed());
        QCOMPARE(one->phase(), CallPhase::Ended);
        QCOMPARE(ActiveCall::current(), two);
        two->hangUp();
        QCOMPARE(ActiveCall::current(), nullptr);
    }
};

// Creates the application object and runs the private slots as tests. The moc file is included
// below because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestCallFlow)
#include "tst_call_flow.moc"
