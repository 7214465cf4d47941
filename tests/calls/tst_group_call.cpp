// Group calls against the fake server and the loopback media room: joining
// with the server's room address and token, following participants, mutes
// and speakers, the link states, ending, and the local devices let go.
#include "GroupCallFixture.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

class TestGroupCall : public GroupCallFixture {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useGroupMedia();
        ActiveCall::timings().closeShort = std::chrono::milliseconds(300);
        ActiveCall::timings().closeLong = std::chrono::milliseconds(400);
    }

    void init() { startGroup(); }
    void cleanup()
    {
        stopGroup();
        MediaDevices::setCurrent(std::make_shared<TestMediaDevices>());
    }

    // Ann starts, Bob and two others come and go; each side sees the room.
    void participantsJoinAndLeave()
    {
        auto ann = annStarts("video");
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QCOMPARE(requests(ann->callId(), "join"), 0); // the start answer carried the token
        QCOMPARE(ann->peerName(), QString::fromUtf8(kChatTitle));
        QCOMPARE(identities(*ann), QStringList{"u1"});
        const GroupParticipant self = ann->participants().first();
        QVERIFY(self.isLocal && !self.muted && self.track && !self.screenShare);
        QTRY_VERIFY(!roomTrack("u1", "microphone").isEmpty());
        QTRY_VERIFY(!roomTrack("u1", "camera").isEmpty());

        auto bob = groupCall(*m_bob, ann->callId(), false, std::nullopt, "video");
        QTRY_COMPARE_WITH_TIMEOUT(bob->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QCOMPARE(requests(ann->callId(), "join"), 1);
        QCOMPARE(identities(*bob), (QStringList{"u2", "u1"})); // own first
        QTRY_COMPARE(identities(*ann), (QStringList{"u1", "u2"}));
        QVERIFY(!participant(*ann, "u2")->isLocal);

        m_room->addParticipant("u3", true);
        m_room->addParticipant("u4", false, true);
        QTRY_COMPARE(identities(*ann), (QStringList{"u1", "u2", "u3", "u4"}));
        QVERIFY(participant(*ann, "u3")->track);
        QVERIFY(!participant(*ann, "u4")->track);
        QVERIFY(participant(*ann, "u4")->muted);

        // Speaking marks follow the room, and only the named speak.
        m_room->setSpeaking({"u3", "u1"});
        QTRY_VERIFY(participant(*ann, "u3")->speaking);
        QVERIFY(participant(*ann, "u1")->speaking);
        QVERIFY(!participant(*ann, "u2")->speaking);
        m_room->setSpeaking({"u2"});
        QTRY_VERIFY(participant(*ann, "u2")->speaking);
        QVERIFY(!participant(*ann, "u3")->speaking);

        // Ann mutes and turns her camera off: Bob sees both.
        ann->toggleMute();
        ann->toggleCamera();
        QVERIFY(ann->muted() && ann->cameraOff());
        QTRY_VERIFY(participant(*bob, "u1")->muted);
        QTRY_VERIFY(!participant(*bob, "u1")->track);
        QVERIFY(roomTrack("u1", "microphone").value("muted").toBool());
        QVERIFY(roomTrack("u1", "camera").isEmpty());

        m_room->removeParticipant("u3");
        QTRY_COMPARE(identities(*ann), (QStringList{"u1", "u2", "u4"}));

        // Bob leaves for himself only: the call goes on for Ann.
        const std::shared_ptr<MediaTrack> bobCamera = bob->participants().first().track;
        QVERIFY(bobCamera && !bobCamera->stopped());
        bob->hangUp();
        QCOMPARE(bob->phase(), CallPhase::Ended);
        QVERIFY(bob->participants().isEmpty() && !bob->room());
        QTRY_COMPARE(requests(ann->callId(), "leave"), 1);
        QTRY_COMPARE(identities(*ann), (QStringList{"u1", "u4"}));
        QVERIFY(bobCamera->stopped());
        QCOMPARE(m_calls->status(ann->callId()), QStringLiteral("active"));
        QCOMPARE(ann->phase(), CallPhase::Connected);
    }

    // The user's choices made while the join runs.
    void actionsWhileJoining()
    {
        m_room->holdJoins = true;
        auto ann = annStarts("audio");
        QTRY_COMPARE(m_room->identities(), QStringList{"u1"});
        ann->toggleMute();
        QCOMPARE(ann->phase(), CallPhase::Connecting);
        m_room->releaseJoins();
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QTRY_VERIFY(roomTrack("u1", "microphone").value("muted").toBool());
        QVERIFY(ann->participants().first().muted);
        QVERIFY(roomTrack("u1", "camera").isEmpty()); // a voice call starts with the camera off

        // Hanging up while Bob's connect runs: one leave, the room let go.
        m_room->holdJoins = true;
        LogCapture log;
        auto bob = groupCall(*m_bob, ann->callId(), false, std::nullopt);
        QTRY_COMPARE(m_room->identities(), (QStringList{"u1", "u2"}));
        bob->hangUp();
        QCOMPARE(bob->phase(), CallPhase::Ended);
        QTRY_COMPARE(m_room->identities(), QStringList{"u1"});
        m_room->releaseJoins();
        QTRY_VERIFY(log.text().contains(QStringLiteral("group call: could not connect")));
        QCOMPARE(bob->phase(), CallPhase::Ended);
        QTRY_COMPARE(requests(ann->callId(), "leave"), 1);
        QVERIFY(!bob->error());
    }

    void joinFailures_data()
    {
        QTest::addColumn<QString>("roomUrl");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("refuseMicrophone");
        QTest::addColumn<QString>("error");
        const QString cannot =
            QStringLiteral("Couldn't join the group call. Check your connection and microphone access.");
        QTest::newRow("no room address") << QString() << "active" << false << GroupCall::kUnavailableText;
        QTest::newRow("call over") << "room"
                                   << "ended" << false << "This call has already ended.";
        QTest::newRow("room unreachable") << "ws://127.0.0.1:1/ws"
                                          << "active" << false << cannot;
        QTest::newRow("bad room token") << "bad token"
                                        << "active" << false << cannot;
        QTest::newRow("no microphone") << "room"
                                       << "active" << true << cannot;
    }

    // Every failed join ends as failed with its text and a leave request.
    void joinFailures()
    {
        QFETCH(QString, roomUrl);
        QFETCH(QString, status);
        QFETCH(bool, refuseMicrophone);
        QFETCH(QString, error);
        auto devices = std::make_shared<TestMediaDevices>();
        devices->refuseMicrophone = refuseMicrophone;
        MediaDevices::setCurrent(devices);
        m_calls->roomUrl = roomUrl == QLatin1String("room") ? m_room->url() : roomUrl;
        const QString callId = m_calls->addCall(m_chat, "u2", "audio", status);
        std::shared_ptr<GroupCall> ann;
        if (roomUrl == QLatin1String("bad token")) {
            // The record names the room but with a token the room refuses.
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
        QVERIFY(m_room->clients().isEmpty());
    }

    void roomLinks_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<CallPhase>("phase");
        QTest::addColumn<int>("leaves");
        QTest::newRow("room deleted") << "room_deleted" << CallPhase::Ended << 0;
        QTest::newRow("removed") << "participant_removed" << CallPhase::Ended << 0;
        QTest::newRow("same user elsewhere") << "second device" << CallPhase::Elsewhere << 0;
        QTest::newRow("other reason") << "server_shutdown" << CallPhase::Failed << 1;
    }

    // How the room letting this participant go ends the call.
    void roomLinks()
    {
        QFETCH(QString, reason);
        QFETCH(CallPhase, phase);
        QFETCH(int, leaves);
        auto ann = annStarts();
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        MediaRoomClient secondDevice;
        if (reason == QLatin1String("second device"))
            runSync(secondDevice.connect(QUrl(m_room->url()), FakeCalls::roomToken("u1")));
        else
            m_room->disconnectClient("u1", reason);
        QTRY_COMPARE(ann->phase(), phase);
        if (phase == CallPhase::Failed)
            QCOMPARE(ann->error().value_or(QString()), QStringLiteral("Call connection lost."));
        QTRY_VERIFY(ann->closed());
        QCOMPARE(requests(ann->callId(), "leave"), leaves);
    }

    // A dropped room connection comes back by itself: reconnecting, then
    // connected, with the microphone published again.
    void reconnectsAfterADrop()
    {
        auto ann = annStarts();
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QList<CallPhase> phases;
        QObject listening;
        connect(ann.get(), &ActiveCall::changed, &listening, [&phases, &ann] {
            if (phases.isEmpty() || phases.last() != ann->phase())
                phases.append(ann->phase());
        });
        m_room->dropClient("u1");
        QTRY_VERIFY(phases == (QList<CallPhase>{CallPhase::Reconnecting, CallPhase::Connected}));
        QTRY_VERIFY(!roomTrack("u1", "microphone").isEmpty());
        QCOMPARE(m_room->clients(), QStringList{"u1"});
        QCOMPARE(requests(ann->callId(), "leave"), 0);

        // A room that stays away ends the call as lost.
        m_roomServer->stopListening();
        m_room->dropClient("u1");
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Failed, kTestConditionLimitMs);
        QCOMPARE(ann->error().value_or(QString()), QStringLiteral("Call connection lost."));
        QTRY_COMPARE(requests(ann->callId(), "leave"), 1);
    }

    // "call.ended" ends only its own call, without a leave request.
    void callEndedEvent()
    {
        auto ann = annStarts();
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        m_conv->pushToUser("u1", "call.ended", {{"call_id", "another-call"}});
        m_conv->pushToUser("u1", "call.reaction", {{"call_id", ann->callId()}, {"emoji", "🎉"}});
        QTest::qWait(100);
        QCOMPARE(ann->phase(), CallPhase::Connected);
        // End for everyone: the server tells every member.
        auto bob = groupCall(*m_bob, ann->callId(), false, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(bob->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QVERIFY(!runSync(ann->endForEveryone()));
        QTRY_COMPARE(ann->phase(), CallPhase::Ended);
        QTRY_COMPARE(bob->phase(), CallPhase::Ended);
        QCOMPARE(requests(ann->callId(), "leave"), 0);
        QTRY_VERIFY(m_room->clients().isEmpty());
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

    // A voice-only group call shares the screen; a share ended outside the
    // app clears the call's state.
    void screenShare()
    {
        auto ann = annStarts("audio");
        QVERIFY(!ann->mayShareScreen());
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QVERIFY(ann->mayShareScreen());
        QVERIFY(!runSync(ann->startScreenShare(QStringLiteral("screen:0"))));
        QVERIFY(ann->screenSharing());
        QTRY_VERIFY(!roomTrack("u1", "screen_share").isEmpty());
        const QJsonObject shared = roomTrack("u1", "screen_share");
        QCOMPARE(shared.value("limits").toObject().value("max_fps").toInt(), 15);
        QCOMPARE(shared.value("limits").toObject().value("max_bitrate").toInt(), 2500000);
        const GroupParticipant self = ann->participants().first();
        QVERIFY(self.track && self.screenShare);
        self.track->stop(); // the shared window went away
        QTRY_VERIFY(!ann->screenSharing());
        QTRY_VERIFY(roomTrack("u1", "screen_share").isEmpty());
        QVERIFY(!ann->participants().first().track);
    }
};

QTEST_MAIN(TestGroupCall)
#include "tst_group_call.moc"
