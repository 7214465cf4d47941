// The test media room as the call routes hand it out: a group call's answer
// names the room and a token that joins its user to the call's room, and the
// room's controls end those sessions the way the room service does.
#include "CallClient.h"
#include "TestMediaRoom.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtNetwork/QNetworkRequest>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWebSockets/QWebSocket>

namespace {

// A bare signalling socket: what a room client opens first.
struct RoomSocket {
    QWebSocket socket;
    QList<QByteArray> frames;
    bool closed = false;

    RoomSocket(const QString &url, const QString &token)
    {
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived,
                         [this](const QByteArray &frame) { frames.append(frame); });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        QNetworkRequest request(QUrl(url + QStringLiteral("/rtc?protocol=16")));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        socket.open(request);
    }
};

// Field 1 of the response (the join answer), length-delimited.
constexpr char kJoinTag = 0x0a;
// The response's leave (field 8) holding only a reason (field 2).
QByteArray leaveFrame(int reason)
{
    return QByteArray::fromRawData("\x42\x02\x10", 3) + char(reason);
}
constexpr int kDuplicateIdentity = 2;
constexpr int kRoomDeleted = 5;

} // namespace

class TestMediaRoomProcess : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<FakeConversation> m_conv;
    std::unique_ptr<FakeCalls> m_calls;
    std::unique_ptr<TestMediaRoom> m_room;
    QString m_chat;

private slots:
    void init()
    {
        m_server = std::make_unique<FakeServer>();
        QVERIFY(m_server->listen());
        m_conv = std::make_unique<FakeConversation>(*m_server);
        m_conv->addUser({"u1", "Ann"}, "a1");
        m_conv->addUser({"u2", "Bob"}, "b1");
        m_conv->addUser({"u3", "Cora"}, "c1");
        m_chat = m_conv->addGroupChat(QStringLiteral("Hike 🏔️"), {"u1", "u2", "u3"});
        m_calls = std::make_unique<FakeCalls>(*m_server, *m_conv);
        m_room = std::make_unique<TestMediaRoom>();
        QVERIFY2(m_room->start(), qPrintable(m_room->error()));
        m_calls->roomUrl = m_room->url();
    }

    void cleanup()
    {
        m_room.reset();
        m_calls.reset();
        m_conv.reset();
        m_server.reset();
    }

    // Starting and joining answer the room and a token for the user in the
    // call's room; the room takes it, and tells the older session when the
    // same user comes again.
    void routesHandOutTheRoom()
    {
        CallClient ann(*m_server, *m_conv, "u1", "a1");
        CallClient bob(*m_server, *m_conv, "u2", "b1");
        const Call started = runSync(ApiCalls::startCall(*ann.api, m_chat, "audio"));
        const Call joined = runSync(ApiCalls::joinCall(*bob.api, started.id));
        QCOMPARE(started.sfuUrl, std::optional(m_room->url()));
        QCOMPARE(joined.sfuUrl, std::optional(m_room->url()));
        QCOMPARE(TestMediaRoom::identityOf(joined.accessToken.value_or(QString())), QStringLiteral("u2"));

        RoomSocket annSocket(*started.sfuUrl, started.accessToken.value_or(QString()));
        QTRY_COMPARE(m_room->identities(started.id), QStringList{"u1"});
        RoomSocket bobSocket(*joined.sfuUrl, joined.accessToken.value_or(QString()));
        QTRY_COMPARE(m_room->identities(started.id), (QStringList{"u1", "u2"}));
        QTRY_VERIFY(!bobSocket.frames.isEmpty());
        QCOMPARE(bobSocket.frames.first().front(), kJoinTag);
        QVERIFY(m_room->identities(QStringLiteral("call-elsewhere")).isEmpty());

        RoomSocket annAgain(m_room->url(), FakeCalls::roomToken("u1", started.id));
        QTRY_VERIFY(annSocket.closed);
        QCOMPARE(annSocket.frames.last(), leaveFrame(kDuplicateIdentity));
        QTRY_COMPARE(m_room->identities(started.id), (QStringList{"u2", "u1"}));
    }

    // Tokens the room did not sign, or none, open nothing; nor do tokens it
    // signed that have expired or do not let their holder join.
    void refusesOtherTokens_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("signedByTheRoom");
        const QString good = TestMediaRoom::token("u1", "call-1");
        QTest::newRow("none") << QString() << false;
        QTest::newRow("not a token") << QStringLiteral("room-token-u1") << false;
        QTest::newRow("signature of another token")
            << good.section('.', 0, 1) + '.' + TestMediaRoom::token("u2", "call-1").section('.', 2) << false;
        QJsonObject expired = TestMediaRoom::claims("u1", "call-1");
        expired["nbf"] = QDateTime::currentSecsSinceEpoch() - 7200;
        expired["exp"] = QDateTime::currentSecsSinceEpoch() - 60;
        QTest::newRow("expired") << TestMediaRoom::signedToken(expired) << true;
        QJsonObject noJoin = TestMediaRoom::claims("u1", "call-1");
        QJsonObject grant = noJoin["video"].toObject();
        grant.remove("roomJoin");
        noJoin["video"] = grant;
        QTest::newRow("without roomJoin") << TestMediaRoom::signedToken(noJoin) << true;
    }
    void refusesOtherTokens()
    {
        QFETCH(QString, token);
        QFETCH(bool, signedByTheRoom);
        QCOMPARE(TestMediaRoom::identityOf(token).isEmpty(), !signedByTheRoom);
        RoomSocket refused(m_room->url(), token);
        QSignalSpy failed(&refused.socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
        QVERIFY(failed.wait());
        QVERIFY(refused.frames.isEmpty());
        QVERIFY(m_room->identities("call-1").isEmpty());
    }

    // Removing the room ends its sessions with "room deleted"; stopping the
    // room drops the rest without a word.
    void controlsEndSessions()
    {
        RoomSocket first(m_room->url(), TestMediaRoom::token("u1", "call-1"));
        RoomSocket second(m_room->url(), TestMediaRoom::token("u2", "call-1"));
        RoomSocket other(m_room->url(), TestMediaRoom::token("u3", "call-2"));
        QTRY_COMPARE(m_room->identities("call-1").size(), 2);
        QTRY_COMPARE(m_room->identities("call-2"), QStringList{"u3"});

        QVERIFY(m_room->removeRoom("call-1"));
        QTRY_VERIFY(first.closed && second.closed);
        QCOMPARE(first.frames.last(), leaveFrame(kRoomDeleted));
        QCOMPARE(second.frames.last(), leaveFrame(kRoomDeleted));
        QVERIFY(m_room->identities("call-1").isEmpty());
        QVERIFY(!m_room->removeRoom("call-1"));
        QVERIFY(!other.closed);

        const qsizetype heard = other.frames.size();
        m_room->stop();
        QVERIFY(!m_room->isRunning());
        QTRY_VERIFY(other.closed);
        QCOMPARE(other.frames.size(), heard);
        QVERIFY(m_room->participants("call-2").isEmpty());
    }
};

QTEST_MAIN(TestMediaRoomProcess)
#include "tst_media_room_process.moc"
