// Group calls through the room service's own client library against the
// test media room: two apps hear and see each other, mutes, cameras and
// screen shares reach the other side, the room's participants and link
// states reach the call, and a join that cannot happen ends as failed.
#include "ColourBars.h"
#include "GroupCallFixture.h"
#include "RoomSeams.h"
#include "core/SiblingModule.h"
#include "features/calls/GroupCallScreen.h"
#include "features/calls/ParticipantTile.h"
#include "features/calls/VideoView.h"

#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// Sound above this (RMS of full scale) is the test tone, not silence.
constexpr double kHeard = 0.01;

// The room module's ways to force the client library's rare timings.
RoomSeams *seams()
{
    static RoomSeams *found = [] {
        using Entry = RoomSeams *(*)();
        QString error;
        auto entry = reinterpret_cast<Entry>(
            SiblingModule::resolve(QStringLiteral("libkestrano_room"), "kestrano_room_seams", &error));
        return entry ? entry() : nullptr;
    }();
    return found;
}

} // namespace

class TestGroupCall : public GroupCallFixture {
    Q_OBJECT

    // The participant as the room has it now (the call's list is a snapshot
    // of the last room change, and sound levels move between changes).
    static GroupParticipant now(const GroupCall &call, const QString &identity)
    {
        if (call.room()) {
            for (const GroupParticipant &each : call.room()->participants()) {
                if (each.identity == identity)
                    return each;
            }
        }
        return {};
    }

    // Whether the pictures of `identity` that reach this call show what
    // was sent: the apps' cameras and screens show colour bars.
    static bool picturesArrive(const GroupCall &call, const QString &identity,
                               const std::function<bool(const QImage &)> &shows = ColourBars::shown)
    {
        const std::shared_ptr<MediaTrack> track = now(call, identity).track;
        if (!track)
            return false;
        QSignalSpy frames(track.get(), &MediaTrack::image);
        track->setImagesWanted(true);
        const bool arrived =
            frames.wait(kTestConditionLimitMs) && shows(frames.last().first().value<QImage>());
        track->setImagesWanted(false);
        return arrived;
    }

    // Whether the tile of `identity` on this call's screen paints the bars.
    static bool tilePaintsBars(const GroupCallScreen &screen, const QString &identity)
    {
        const ParticipantTile *tile = screen.tile(identity);
        if (!tile || !tile->video()->hasFrame())
            return false;
        return ColourBars::shownIn(tile->video()->grab().toImage(), tile->video()->pictureBox());
    }

    // The track of that source the room lists for `identity` now.
    std::optional<TestMediaRoom::Track> roomTrack(const QString &callId, const QString &identity,
                                                  const QString &source)
    {
        for (const TestMediaRoom::Participant &each : m_room->participants(callId)) {
            for (const TestMediaRoom::Track &track : each.tracks) {
                if (each.identity == identity && track.source == source)
                    return track;
            }
        }
        return std::nullopt;
    }

    // The loudness of what `identity` sends now, as the room decodes it
    // from the microphone track itself, whatever the track says about
    // being muted: the level of the frames that arrive from now on, or
    // nothing when none arrive. It waits for those frames, not for a fixed
    // time: a loaded machine decodes them later.
    std::optional<double> sentLevel(const QString &callId, const QString &identity)
    {
        const auto microphone = [&] { return roomTrack(callId, identity, QStringLiteral("microphone")); };
        const std::optional<TestMediaRoom::Track> before = microphone();
        if (!before)
            return std::nullopt;
        std::optional<TestMediaRoom::Track> after;
        const bool arrived = QTest::qWaitFor(
            [&] {
                after = microphone();
                return after && after->frames > before->frames;
            },
            kTestConditionLimitMs);
        if (!arrived)
            return std::nullopt;
        return after->level;
    }

    std::shared_ptr<GroupCall> bobJoins(const QString &callId, const QString &type = "audio")
    {
        return groupCall(*m_bob, callId, false, std::nullopt, type);
    }

private slots:
    void initTestCase()
    {
        ActiveCall::timings().closeShort = std::chrono::milliseconds(300);
        ActiveCall::timings().closeLong = std::chrono::milliseconds(400);
        QVERIFY(seams());
    }

    void init()
    {
        startGroup();
        auto devices = std::make_shared<TestMediaDevices>();
        devices->cameraPattern = QStringLiteral("smpte75");
        MediaDevices::setCurrent(devices);
    }
    void cleanup()
    {
        RoomSeams &seam = *seams();
        // First: they may hold the finished test's locals.
        seam.whenPublishAnswered = nullptr;
        seam.whenPublishAsked = nullptr;
        ActiveCall::screenConsent() = []() -> QCoro::Task<bool> { co_return true; };
        stopGroup();
        seam.beforeJoinHandedOver = nullptr;
        seam.loseJoinAnswers = false;
        seam.loseLeaveAnswers = false;
        seam.refuseScreenPublish = false;
        seam.refuseSoundFrames = 0;
        seam.joinTimeout = std::chrono::seconds(10);
        seam.leaveTimeout = std::chrono::seconds(5);
        MediaDevices::setCurrent(std::make_shared<TestMediaDevices>());
    }

    // Ann and Bob hear and see each other; mute and camera reach the other
    // side; Bob leaving leaves Ann alone in the room.
    void twoParticipantsTalkAndSee()
    {
        auto ann = annStarts("video");
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QCOMPARE(requests(ann->callId(), "join"), 0); // the start answer carried the token
        QCOMPARE(identities(*ann), QStringList{"u1"});
        QVERIFY(ann->participants().first().isLocal && !ann->participants().first().muted);

        auto bob = bobJoins(ann->callId(), "video");
        QTRY_COMPARE_WITH_TIMEOUT(bob->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QCOMPARE(requests(ann->callId(), "join"), 1);
        QTRY_COMPARE(identities(*bob), (QStringList{"u2", "u1"})); // own first
        QTRY_COMPARE(identities(*ann), (QStringList{"u1", "u2"}));
        QTRY_COMPARE(m_room->identities(ann->callId()), (QStringList{"u1", "u2"}));

        // Each hears the other's tone and sees the other's camera.
        QTRY_VERIFY_WITH_TIMEOUT(now(*bob, "u1").soundLevel > kHeard, kTestConditionLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(now(*ann, "u2").soundLevel > kHeard, kTestConditionLimitMs);
        QTRY_VERIFY(picturesArrive(*bob, "u1"));
        QTRY_VERIFY(picturesArrive(*ann, "u2"));
        QVERIFY(!now(*bob, "u1").screenShare);
        QTRY_VERIFY(participant(*bob, "u1")->speaking);
        {
            GroupCallScreen screen(bob, nullptr);
            screen.resize(900, 700);
            screen.show();
            QTRY_VERIFY_WITH_TIMEOUT(tilePaintsBars(screen, "u1"), kTestConditionLimitMs);
        }

        // Ann mutes: Bob shows her muted, and what her microphone sends is
        // silence (the room heard her tone until then); unmuting brings her
        // back.
        QTRY_VERIFY_WITH_TIMEOUT(sentLevel(ann->callId(), "u1").value_or(0) > kHeard, kTestConditionLimitMs);
        ann->toggleMute();
        QTRY_VERIFY(participant(*bob, "u1")->muted);
        QTRY_VERIFY(sentLevel(ann->callId(), "u1").value_or(1) < kHeard);
        QVERIFY(ann->participants().first().muted);
        ann->toggleMute();
        QTRY_VERIFY(!participant(*bob, "u1")->muted);
        QTRY_VERIFY_WITH_TIMEOUT(now(*bob, "u1").soundLevel > kHeard, kTestConditionLimitMs);

        // Camera off: Bob's tile for Ann has no picture; on again: it has.
        ann->toggleCamera();
        QTRY_VERIFY(!participant(*bob, "u1")->track);
        QVERIFY(!ann->participants().first().track);
        ann->toggleCamera();
        QTRY_VERIFY(participant(*bob, "u1")->track);
        QTRY_VERIFY(picturesArrive(*bob, "u1"));

        // Bob leaves for himself only: the call goes on for Ann.
        bob->hangUp();
        QCOMPARE(bob->phase(), CallPhase::Ended);
        QVERIFY(bob->participants().isEmpty() && !bob->room());
        QTRY_COMPARE(identities(*ann), QStringList{"u1"});
        QTRY_COMPARE(requests(ann->callId(), "leave"), 1);
        QCOMPARE(ann->phase(), CallPhase::Connected);
    }

    // A voice-only call shares a screen: the other side shows it fitted
    // whole; stopping takes it away.
    void screenShare()
    {
        auto ann = annStarts("audio");
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        auto bob = bobJoins(ann->callId());
        QTRY_COMPARE_WITH_TIMEOUT(bob->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QTRY_COMPARE(identities(*bob), (QStringList{"u2", "u1"}));
        QVERIFY(!participant(*bob, "u1")->track); // a voice call starts without a camera

        QVERIFY(!runSync(ann->startScreenShare(QStringLiteral("screen:0"))));
        QVERIFY(ann->screenSharing());
        QVERIFY(ann->participants().first().screenShare);
        QTRY_VERIFY(participant(*bob, "u1")->track && participant(*bob, "u1")->screenShare);
        QTRY_VERIFY(picturesArrive(*bob, "u1"));

        ann->stopScreenShare();
        QVERIFY(!ann->screenSharing());
        QTRY_VERIFY(!participant(*bob, "u1")->track);

        // A share that ends outside the app (the room stops it, as when the
        // shared window closes) clears the call's sharing at the room's news.
        QVERIFY(!runSync(ann->startScreenShare(QStringLiteral("screen:0"))));
        QTRY_VERIFY(participant(*bob, "u1")->track);
        runSync(ann->room()->setScreenShare(false));
        QTRY_VERIFY_WITH_TIMEOUT(!ann->screenSharing(), kTestConditionLimitMs);
        QTRY_VERIFY(!participant(*bob, "u1")->track);
    }

    void screenShareStoppedWhileStarting_data()
    {
        QTest::addColumn<bool>("whilePublishing");
        QTest::newRow("while consent is asked") << false;
        QTest::newRow("while the publish is pending") << true;
    }

    // A stop while the share starts wins: the screen ends up neither shared
    // nor captured, and a publish the room had already taken is taken back
    // from it, so nobody is left a tile of a screen that never moves again.
    void screenShareStoppedWhileStarting()
    {
        QFETCH(bool, whilePublishing);
        auto ann = annStarts("audio");
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        // The microphone's own negotiation is over first: the client library
        // folds a renegotiation asked for while one runs into the running one,
        // and the share's withdrawal would then never be offered at all.
        QTRY_VERIFY_WITH_TIMEOUT(
            roomTrack(ann->callId(), "u1", "microphone").value_or(TestMediaRoom::Track{}).frames > 0,
            kTestConditionLimitMs);
        const auto roomShares = [&] { return roomTrack(ann->callId(), "u1", "screen_share").has_value(); };
        bool listedAtStop = false;
        const auto stop = [&] {
            QVERIFY(ann->startingScreenShare());
            listedAtStop = roomShares();
            ann->stopScreenShare();
        };
        if (whilePublishing) {
            seams()->whenPublishAnswered = [&] {
                if (ann->room()->screenSharing()) // not a late answer for the microphone
                    stop();
            };
        } else {
            ActiveCall::screenConsent() = [&]() -> QCoro::Task<bool> {
                stop();
                co_return true;
            };
        }

        QVERIFY(!runSync(ann->startScreenShare(QStringLiteral("screen:0"))));
        QCOMPARE(listedAtStop, whilePublishing); // a pending publish is in the room already
        QVERIFY(!ann->screenSharing() && !ann->startingScreenShare());
        QVERIFY(!ann->room()->screenSharing() && !now(*ann, "u1").screenShare);
        QTRY_VERIFY_WITH_TIMEOUT(!roomShares(), kTestConditionLimitMs);
    }

    // Choices made while the join runs: a mute before the connect ends is
    // published muted; hanging up mid-join leaves the room with one leave.
    void actionsWhileJoining()
    {
        auto ann = annStarts("audio");
        ann->toggleMute();
        QCOMPARE(ann->phase(), CallPhase::Connecting);
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QVERIFY(ann->participants().first().muted);
        auto bob = bobJoins(ann->callId());
        QTRY_COMPARE_WITH_TIMEOUT(bob->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QTRY_VERIFY(participant(*bob, "u1") && participant(*bob, "u1")->muted);
        // Frames do flow from the muted microphone, and they are silence.
        const std::optional<double> muted = sentLevel(ann->callId(), "u1");
        QVERIFY(muted);
        QVERIFY(*muted < kHeard);
        bob->hangUp();

        auto again = bobJoins(ann->callId());
        again->hangUp();
        QCOMPARE(again->phase(), CallPhase::Ended);
        QTRY_COMPARE(requests(ann->callId(), "leave"), 2);
        QTRY_COMPARE(m_room->identities(ann->callId()), QStringList{"u1"});
        QTRY_COMPARE(identities(*ann), QStringList{"u1"});
        QVERIFY(!again->error());
        QCOMPARE(again->phase(), CallPhase::Ended);
    }

    void muteWhileTheMicrophoneOpens_data()
    {
        QTest::addColumn<QString>("when");
        // The client publishes the microphone: no frame has reached the room.
        QTest::newRow("while the client publishes it") << "asked";
        // Its frames may have reached the room already.
        QTest::newRow("as its publish is answered") << "answered";
    }

    // Mute pressed while the microphone is still on its way into the room
    // holds: the room lists it muted and hears silence, and when pressed
    // before any frame reached the room, no frame ever carried her voice
    // (the test tone).
    void muteWhileTheMicrophoneOpens()
    {
        QFETCH(QString, when);
        std::shared_ptr<GroupCall> ann;
        bool pressed = false;
        const auto press = [&] {
            if (ann && !std::exchange(pressed, true))
                ann->toggleMute();
        };
        if (when == QLatin1String("asked"))
            seams()->whenPublishAsked = [&](int source) {
                if (source == 2) // the microphone
                    press();
            };
        else
            seams()->whenPublishAnswered = press;
        ann = annStarts();
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QVERIFY(pressed && ann->muted());
        QVERIFY(ann->participants().first().muted);
        const auto microphone = [&] {
            return roomTrack(ann->callId(), "u1", QStringLiteral("microphone"))
                .value_or(TestMediaRoom::Track{});
        };
        QTRY_VERIFY_WITH_TIMEOUT(microphone().frames > 50, kTestConditionLimitMs);
        QTRY_VERIFY(microphone().muted);
        QVERIFY(sentLevel(ann->callId(), "u1").value_or(1) < kHeard);
        if (when == QLatin1String("asked"))
            QVERIFY2(microphone().peak < kHeard, qPrintable(QString::number(microphone().peak)));
        // Unmuted, she is heard.
        ann->toggleMute();
        QTRY_VERIFY(!microphone().muted);
        QTRY_VERIFY_WITH_TIMEOUT(sentLevel(ann->callId(), "u1").value_or(0) > kHeard, kTestConditionLimitMs);
    }

    // The room loses Ann's session (as when her connection to it fails):
    // her client joins again by itself, the call goes through reconnecting
    // back to connected, and Bob hears and sees her again.
    void lostSessionJoinsAgain()
    {
        auto ann = annStarts("video");
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        auto bob = bobJoins(ann->callId(), "video");
        QTRY_COMPARE_WITH_TIMEOUT(bob->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(now(*bob, "u1").soundLevel > kHeard, kTestConditionLimitMs);
        QList<CallPhase> phases;
        QObject listening;
        connect(ann.get(), &ActiveCall::changed, &listening, [&phases, &ann] {
            if (phases.isEmpty() || phases.last() != ann->phase())
                phases.append(ann->phase());
        });

        QVERIFY(!runSync(ann->startScreenShare(QStringLiteral("screen:0"))));
        QTRY_VERIFY_WITH_TIMEOUT(participant(*bob, "u1")->screenShare, kTestConditionLimitMs);

        QVERIFY(m_room->dropSession(ann->callId(), "u1"));
        QTRY_VERIFY_WITH_TIMEOUT(phases.contains(CallPhase::Reconnecting), kTestConditionLimitMs);
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QVERIFY2(!ann->error(), qPrintable(ann->error().value_or(QString())));
        QTRY_COMPARE(m_room->identities(ann->callId()), (QStringList{"u2", "u1"}));
        QTRY_VERIFY_WITH_TIMEOUT(now(*bob, "u1").soundLevel > kHeard, kTestConditionLimitMs);
        QTRY_VERIFY(picturesArrive(*bob, "u1"));
        QTRY_VERIFY_WITH_TIMEOUT(now(*ann, "u2").soundLevel > kHeard, kTestConditionLimitMs);
        QCOMPARE(requests(ann->callId(), "leave"), 0);
        // What she sends after the new join still follows her choices: the
        // screen she shared before is taken back from the room, the camera
        // goes dark and the microphone mutes.
        QTRY_VERIFY(participant(*bob, "u1")->screenShare);
        ann->stopScreenShare();
        QTRY_VERIFY_WITH_TIMEOUT(!roomTrack(ann->callId(), "u1", QStringLiteral("screen_share")),
                                 kTestConditionLimitMs);
        QTRY_VERIFY(!participant(*bob, "u1")->screenShare);
        ann->toggleCamera();
        QTRY_VERIFY(!participant(*bob, "u1")->track);
        QTRY_VERIFY(
            roomTrack(ann->callId(), "u1", QStringLiteral("camera")).value_or(TestMediaRoom::Track{}).muted);
        ann->toggleMute();
        QTRY_VERIFY(participant(*bob, "u1")->muted);
        QTRY_VERIFY(roomTrack(ann->callId(), "u1", QStringLiteral("microphone"))
                        .value_or(TestMediaRoom::Track{})
                        .muted);
    }

    void roomEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<CallPhase>("phase");
        QTest::addColumn<int>("leaves");
        QTest::newRow("room removed") << "removed" << CallPhase::Ended << 0;
        QTest::newRow("same user elsewhere") << "elsewhere" << CallPhase::Elsewhere << 0;
        QTest::newRow("room server gone") << "gone" << CallPhase::Failed << 1;
    }

    // How the room letting this participant go ends the call.
    void roomEnds()
    {
        QFETCH(QString, how);
        QFETCH(CallPhase, phase);
        QFETCH(int, leaves);
        auto ann = annStarts();
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QList<CallPhase> phases;
        QObject listening;
        connect(ann.get(), &ActiveCall::changed, &listening, [&phases, &ann] {
            if (phases.isEmpty() || phases.last() != ann->phase())
                phases.append(ann->phase());
        });
        std::shared_ptr<GroupRoom> secondDevice;
        if (how == QLatin1String("removed")) {
            QVERIFY(m_room->removeRoom(ann->callId()));
        } else if (how == QLatin1String("elsewhere")) {
            secondDevice = RoomClientModule::newRoom();
            runSync(secondDevice->connect(m_room->url(), FakeCalls::roomToken("u1", ann->callId()), false));
        } else {
            m_room->stop();
        }
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), phase, kTestConditionLimitMs);
        if (phase == CallPhase::Failed) {
            QCOMPARE(ann->error().value_or(QString()), QStringLiteral("Call connection lost."));
            QVERIFY(phases.contains(CallPhase::Reconnecting));
        }
        QTRY_VERIFY(ann->closed());
        QTRY_COMPARE(requests(ann->callId(), "leave"), leaves);
        if (secondDevice)
            runSync(secondDevice->disconnect());
    }

    void joinFailures_data()
    {
        QTest::addColumn<QString>("room");
        QTest::addColumn<bool>("refuseMicrophone");
        QTest::addColumn<QString>("error");
        const QString cannot =
            QStringLiteral("Couldn't join the group call. Check your connection and microphone access.");
        QTest::newRow("no room address") << "none" << false << GroupCall::kUnavailableText;
        QTest::newRow("room unreachable") << "ws://127.0.0.1:1" << false << cannot;
        QTest::newRow("room never answers") << "silent" << false << cannot;
        QTest::newRow("refused token") << "bad token" << false << cannot;
        QTest::newRow("no microphone") << "room" << true << cannot;
        QTest::newRow("no room client") << "no client" << false << cannot;
    }

    // Every failed join ends as failed with its text, one log line and a
    // leave request, and the app goes on.
    void joinFailures()
    {
        QFETCH(QString, room);
        QFETCH(bool, refuseMicrophone);
        QFETCH(QString, error);
        auto devices = std::make_shared<TestMediaDevices>();
        devices->refuseMicrophone = refuseMicrophone;
        MediaDevices::setCurrent(devices);
        // Takes connections and never says a word.
        QTcpServer silent;
        QList<QTcpSocket *> held;
        connect(&silent, &QTcpServer::newConnection, &silent, [&silent, &held] {
            while (QTcpSocket *socket = silent.nextPendingConnection())
                held.append(socket);
        });
        if (room == QLatin1String("silent")) {
            QVERIFY(silent.listen(QHostAddress::LocalHost));
            m_calls->roomUrl = QStringLiteral("ws://127.0.0.1:%1").arg(silent.serverPort());
        }
        if (room == QLatin1String("none"))
            m_calls->roomUrl.clear();
        else if (room.startsWith(QLatin1String("ws:")))
            m_calls->roomUrl = room;
        else if (room == QLatin1String("no client"))
            GroupCall::roomFactory() = [] {
                return RoomClientModule::newRoom(QStringLiteral("libkestrano_no_room"));
            };
        const QString callId = m_calls->addCall(m_chat, "u2", "audio", "active");
        LogCapture log;
        std::shared_ptr<GroupCall> ann;
        if (room == QLatin1String("bad token")) {
            Call record = runSync(ApiCalls::getCall(*m_ann->api, callId));
            record.sfuUrl = m_room->url();
            record.accessToken = QStringLiteral("stolen");
            ann = groupCall(*m_ann, callId, true, record);
        } else {
            ann = groupCall(*m_ann, callId, false, std::nullopt);
        }
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Failed, kTestConditionLimitMs);
        QCOMPARE(ann->error().value_or(QString()), error);
        QTRY_COMPARE(requests(callId, "leave"), 1);
        QVERIFY(!ann->room());
        QCOMPARE(log.text().count(QStringLiteral("group call: could not connect")),
                 error == GroupCall::kUnavailableText ? 0 : 1);
        QVERIFY(m_room->identities(callId).isEmpty());
        // The rest of the app is untouched: the account still reads its calls.
        QCOMPARE(runSync(ApiCalls::getCall(*m_ann->api, callId)).id, callId);
    }

    // "call.ended" ends only its own call, without a leave request; ending
    // for everyone ends every member's call.
    void callEndedEvent()
    {
        auto ann = annStarts();
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        m_conv->pushToUser("u1", "call.ended", {{"call_id", "another-call"}});
        auto bob = bobJoins(ann->callId());
        QTRY_COMPARE_WITH_TIMEOUT(bob->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QCOMPARE(ann->phase(), CallPhase::Connected);
        QVERIFY(!runSync(ann->endForEveryone()));
        QTRY_COMPARE(ann->phase(), CallPhase::Ended);
        QTRY_COMPARE(bob->phase(), CallPhase::Ended);
        QCOMPARE(requests(ann->callId(), "leave"), 0);
        QTRY_VERIFY(m_room->identities(ann->callId()).isEmpty());
    }

    // What the client held for the room until asked (here: the camera of
    // someone already in it) comes after the join, however late the join
    // reaches the UI thread.
    void heldEventsFollowTheJoin()
    {
        const QString callId = m_calls->addCall(m_chat, "u3", "video", "active");
        const QColor colour = visitorJoins(callId, "u3", {.camera = true});
        seams()->beforeJoinHandedOver = [] { QThread::msleep(600); };
        auto ann = groupCall(*m_ann, callId, false, std::nullopt, "video");
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QVERIFY(participant(*ann, "u3"));
        QTRY_VERIFY_WITH_TIMEOUT(participant(*ann, "u3")->track, kTestConditionLimitMs);
        QVERIFY(picturesArrive(*ann, "u3", [colour](const QImage &picture) {
            return !picture.isNull() &&
                   ColourBars::near(picture.pixelColor(picture.rect().center()), colour.rgb());
        }));
    }

    // A refused screen share stops its capture: the own tile does not go on
    // showing a screen nobody else sees.
    void refusedScreenShareStopsCapturing()
    {
        auto ann = annStarts("audio");
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        seams()->refuseScreenPublish = true;
        QCOMPARE(runSync(ann->startScreenShare(QStringLiteral("screen:0"))).value_or(QString()),
                 QStringLiteral("Couldn't share your screen."));
        QVERIFY(!ann->screenSharing() && !ann->room()->screenSharing());
        QVERIFY(!now(*ann, "u1").track && !now(*ann, "u1").screenShare);
    }

    // Microphone frames the client refuses are not counted as waiting for
    // it: past the refusals the others hear the microphone again, and the
    // refusals are logged once.
    void refusedSoundFramesPass()
    {
        LogCapture log;
        seams()->refuseSoundFrames = 120;
        auto ann = annStarts();
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QTRY_COMPARE_WITH_TIMEOUT(seams()->refuseSoundFrames.load(), 0, kTestConditionLimitMs);
        auto bob = bobJoins(ann->callId());
        QTRY_COMPARE_WITH_TIMEOUT(bob->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(now(*bob, "u1").soundLevel > kHeard, kTestConditionLimitMs);
        QCOMPARE(log.text().count(QStringLiteral("microphone sound refused")), 1);
    }

    void clientThatDoesNotAnswer_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("panics");
        QTest::newRow("join never answered") << "join" << false;
        QTest::newRow("panic while joining") << "join" << true;
        QTest::newRow("leave never answered") << "leave" << false;
        QTest::newRow("panic while leaving") << "leave" << true;
    }

    // A client library that never answers or panics holds up neither the
    // join (it fails) nor the leave (the room is let go).
    void clientThatDoesNotAnswer()
    {
        QFETCH(QString, when);
        QFETCH(bool, panics);
        RoomSeams &seam = *seams();
        // A panic must end the wait long before any deadline would; only
        // the wait under test gets a short deadline.
        const auto deadline = panics ? std::chrono::milliseconds(60000) : std::chrono::milliseconds(300);
        if (when == QLatin1String("join"))
            seam.joinTimeout = deadline;
        else
            seam.leaveTimeout = deadline;
        if (when == QLatin1String("join")) {
            const QString callId = m_calls->addCall(m_chat, "u2", "audio", "active");
            seam.loseJoinAnswers = true;
            auto ann = groupCall(*m_ann, callId, false, std::nullopt);
            if (panics) {
                QTRY_VERIFY_WITH_TIMEOUT(m_room->identities(callId).contains("u1"), kTestConditionLimitMs);
                seam.panic("test panic");
            }
            QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Failed, kTestConditionLimitMs);
            QCOMPARE(
                ann->error().value_or(QString()),
                QStringLiteral("Couldn't join the group call. Check your connection and microphone access."));
            return;
        }
        auto ann = annStarts();
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        seam.loseLeaveAnswers = true;
        std::weak_ptr<GroupRoom> room = ann->room();
        ann->hangUp();
        if (panics)
            seam.panic("test panic");
        QTRY_VERIFY_WITH_TIMEOUT(room.expired(), kTestConditionLimitMs);
    }

    void switchingCameras()
    {
        auto devices = std::make_shared<TestMediaDevices>();
        devices->cameraCount = 3;
        MediaDevices::setCurrent(devices);
        auto ann = annStarts("video");
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QStringList seen;
        for (int i = 0; i < 4; ++i) {
            QVERIFY(runSync(ann->switchCamera()));
            seen.append(ann->participants().first().track->deviceId());
        }
        // The default camera is not in the list: the first device comes next.
        QCOMPARE(seen, (QStringList{"test-camera-0", "test-camera-1", "test-camera-2", "test-camera-0"}));
        devices->cameraCount = 1;
        const auto before = ann->participants().first().track;
        QVERIFY(runSync(ann->switchCamera()));
        QVERIFY(ann->participants().first().track == before);
        // A camera that cannot be opened: the switch reports the failure.
        devices->cameraCount = 2;
        devices->refuseCamera = true;
        QVERIFY(!runSync(ann->switchCamera()));
    }
};

QTEST_MAIN(TestGroupCall)
#include "tst_group_call.moc"
