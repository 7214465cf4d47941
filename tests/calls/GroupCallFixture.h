#pragma once

// A group chat of four against the fake server and a media room: Ann ("u1")
// and Bob ("u2") are signed-in apps. The room is the test media room, which
// the app joins through the room service's own client library, or, for the
// screens that show many participants at once, a scripted room whose
// participants Cora ("u3"), Dmitri ("u4") and more a test adds by hand.
#include "CallClient.h"
#include "FakeMediaRoom.h"
#include "MediaRoomClient.h"
#include "MediaRoomGroupRoom.h"
#include "TestMediaRoom.h"
#include "services/calls/GroupCall.h"
#include "services/calls/RoomClientModule.h"

#include <QtTest/QTest>

class GroupCallFixture : public QObject {
protected:
    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<FakeServer> m_roomServer;
    std::unique_ptr<FakeConversation> m_conv;
    std::unique_ptr<FakeCalls> m_calls;
    std::unique_ptr<FakeMediaRoom> m_room;
    std::unique_ptr<TestMediaRoom> m_liveRoom;
    std::unique_ptr<CallClient> m_ann;
    std::unique_ptr<CallClient> m_bob;
    QString m_chat;
    QList<std::shared_ptr<GroupCall>> m_made;

    static constexpr auto kChatTitle = "Weekend hike 🏔️ planning committee and friends of friends";

    static void useGroupMedia()
    {
        useLoopbackMedia();
        GroupCall::roomFactory() = [] { return std::make_shared<MediaRoomGroupRoom>(); };
        // The room carries no media: remote cameras show the engine's test pictures.
        MediaRoomClient::remoteMedia() = [](const QString &, const QString &) {
            return CallMedia::getLocalMedia(true, false)->tracksOf(MediaKind::Video).value(0);
        };
        MediaRoomClient::reconnectDelay() = std::chrono::milliseconds(20);
    }

    // The test media room in place of the scripted one: calls join it
    // through the room module, as the app does.
    void useLiveRoom()
    {
        useLoopbackMedia();
        GroupCall::roomFactory() = [] { return RoomClientModule::newRoom(); };
        m_liveRoom = std::make_unique<TestMediaRoom>();
        QVERIFY2(m_liveRoom->start(), qPrintable(m_liveRoom->error()));
        m_calls->roomUrl = m_liveRoom->url();
    }

    void startGroup()
    {
        m_server = std::make_unique<FakeServer>();
        QVERIFY(m_server->listen());
        m_roomServer = std::make_unique<FakeServer>();
        QVERIFY(m_roomServer->listen());
        m_conv = std::make_unique<FakeConversation>(*m_server);
        m_conv->addUser({"u1", "Ann"}, "a1");
        m_conv->addUser({"u2", "Bob"}, "b1");
        m_conv->addUser({"u3", "Cora"}, "c1");
        m_conv->addUser({"u4", "Dmitri"}, "d1");
        m_chat = m_conv->addGroupChat(QString::fromUtf8(kChatTitle), {"u1", "u2", "u3", "u4"});
        m_calls = std::make_unique<FakeCalls>(*m_server, *m_conv);
        m_room = std::make_unique<FakeMediaRoom>(*m_roomServer);
        m_calls->roomUrl = m_room->url();
        m_ann = std::make_unique<CallClient>(*m_server, *m_conv, "u1", "a1");
        m_bob = std::make_unique<CallClient>(*m_server, *m_conv, "u2", "b1");
    }

    void stopGroup()
    {
        for (const auto &call : std::exchange(m_made, {}))
            call->dispose();
        m_ann.reset();
        m_bob.reset();
        m_liveRoom.reset();
        m_room.reset();
        m_calls.reset();
        m_conv.reset();
        m_roomServer.reset();
        m_server.reset();
    }

    // The names the account's store would give: Bob has a display name,
    // Cora only a user name, Dmitri is not known yet.
    static std::optional<PublicUser> userOf(const QString &id)
    {
        PublicUser user;
        user.id = id;
        if (id == QLatin1String("u2"))
            user.displayName = QStringLiteral("Bartholomew Featherstonehaugh-Wolfeschlegel 🦊");
        else if (id == QLatin1String("u3"))
            user.username = QStringLiteral("cora_k");
        else
            return std::nullopt;
        return user;
    }

    std::shared_ptr<GroupCall> groupCall(CallClient &client, const QString &callId, bool outgoing,
                                         const std::optional<Call> &record, const QString &type = "audio")
    {
        ActiveCall::Options options;
        options.call = record;
        options.type = type;
        options.selfId = client.userId;
        options.peerNameHint = QString::fromUtf8(kChatTitle);
        auto call = std::make_shared<GroupCall>(client.api.get(), client.ws.get(), callId, outgoing,
                                                std::move(options), &GroupCallFixture::userOf);
        m_made.append(call);
        runDetached(call->start(), QStringLiteral("group call test"), QStringLiteral("start"));
        return call;
    }

    // Ann starts the chat's call; its answer already carries her room token.
    std::shared_ptr<GroupCall> annStarts(const QString &type = "audio")
    {
        const Call record = runSync(ApiCalls::startCall(*m_ann->api, m_chat, type));
        return groupCall(*m_ann, record.id, true, record, type);
    }

    int requests(const QString &callId, const char *action) const
    {
        return m_server->requestCount(
            "POST", QStringLiteral("/api/v1/calls/%1/%2").arg(callId, QString::fromLatin1(action)));
    }

    static QStringList identities(const GroupCall &call)
    {
        QStringList list;
        for (const GroupParticipant &participant : call.participants())
            list.append(participant.identity);
        return list;
    }

    static std::optional<GroupParticipant> participant(const GroupCall &call, const QString &identity)
    {
        for (const GroupParticipant &each : call.participants()) {
            if (each.identity == identity)
                return each;
        }
        return std::nullopt;
    }

    QJsonObject roomTrack(const QString &identity, const QString &source) const
    {
        for (const QJsonObject &track : m_room->tracksOf(identity)) {
            if (track.value("source").toString() == source)
                return track;
        }
        return {};
    }
};
