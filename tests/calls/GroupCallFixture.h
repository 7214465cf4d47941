#pragma once

// A group chat of four against the fake server and the test media room,
// which the apps join through the room service's own client library: Ann
// ("u1") and Bob ("u2") are signed-in apps; Cora ("u3"), Dmitri ("u4") and
// more are participants that live in the room process, joined by a test.
#include "CallClient.h"
#include "TestMediaRoom.h"
#include "services/calls/GroupCall.h"
#include "services/calls/RoomClientModule.h"

#include <QtTest/QTest>

class GroupCallFixture : public QObject {
protected:
    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<FakeConversation> m_conv;
    std::unique_ptr<FakeCalls> m_calls;
    std::unique_ptr<TestMediaRoom> m_room;
    std::unique_ptr<CallClient> m_ann;
    std::unique_ptr<CallClient> m_bob;
    QString m_chat;
    QList<std::shared_ptr<GroupCall>> m_made;

    static constexpr auto kChatTitle = "Weekend hike 🏔️ planning committee and friends of friends";

    void startGroup()
    {
        m_server = std::make_unique<FakeServer>();
        QVERIFY(m_server->listen());
        m_conv = std::make_unique<FakeConversation>(*m_server);
        m_conv->addUser({"u1", "Ann"}, "a1");
        m_conv->addUser({"u2", "Bob"}, "b1");
        m_conv->addUser({"u3", "Cora"}, "c1");
        m_conv->addUser({"u4", "Dmitri"}, "d1");
        m_chat = m_conv->addGroupChat(QString::fromUtf8(kChatTitle), {"u1", "u2", "u3", "u4"});
        m_calls = std::make_unique<FakeCalls>(*m_server, *m_conv);
        // Calls join the room through the room module, as the app does.
        useLoopbackMedia();
        GroupCall::roomFactory() = [] { return RoomClientModule::newRoom(); };
        m_room = std::make_unique<TestMediaRoom>();
        QVERIFY2(m_room->start(), qPrintable(m_room->error()));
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
        m_room.reset();
        m_calls.reset();
        m_conv.reset();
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

    // Someone without an app of their own joins the call's room; answers
    // the colour of the pictures they send.
    QColor visitorJoins(const QString &callId, const QString &identity,
                        const TestMediaRoom::Publishing &publishing = {})
    {
        const QColor colour = m_room->addParticipant(callId, identity, publishing);
        [&] { QVERIFY2(colour.isValid(), qPrintable(identity)); }();
        return colour;
    }
};
