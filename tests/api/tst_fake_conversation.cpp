// The fake server's conversation, driven through the real endpoint operations:
// pages and cursors, sync after a gap, de-duplicated retries and the events
// pushed to every socket of every member.
#include "FakeConversation.h"
#include "core/api/ApiChats.h"
#include "core/api/ApiMessages.h"
#include "net/tst_api_fixture.h"
#include "records/JsonValue.h"

#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWebSockets/QWebSocket>

namespace {

// One client socket of one user, keeping every event it received.
struct Device {
    QWebSocket socket;
    QList<QJsonObject> frames;

    Device()
    {
        // The lambda may capture this because the emitting socket is a member, so the connection
        // ends with the Device. Text that is not a JSON object is stored as an empty object and
        // still counts as a frame.
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            frames << QJsonDocument::fromJson(text.toUtf8()).object();
        });
    }

    // Filters the stored frames by name on every call, in arrival order, so QTRY_COMPARE can call
    // it again until a late event shows up.
    QList<QJsonObject> events(const QString &name) const
    {
        QList<QJsonObject> data;
        for (const QJsonObject &frame : frames)
            if (frame.value("event").toString() == name)
                data << frame.value("data").toObject();
        return data;
    }
    // Wraps the data in the same event/data envelope that events() unpacks.
    void send(const QString &event, const QJsonObject &data)
    {
        socket.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"event", event}, {"data", data}}).toJson(QJsonDocument::Compact)));
    }
};

// Keeps the order of the page, so comparing the result checks the sorting as well as the contents.
QStringList idsOf(const QList<Message> &messages)
{
    QStringList ids;
    for (const Message &m : messages)
        ids << m->id;
    return ids;
}

} // namespace

// Qt Test runs init() and cleanup() around each slot, so every test starts with a new server, an
// empty direct chat and sequences counted from 1.
class TestFakeConversation : public QObject {
    Q_OBJECT

private:
    ApiFixture *f = nullptr;
    FakeConversation *conv = nullptr;
    QString chat;
    QString bobToken;

    // A ticket as the holder of `token` gets it, without the client library.
    QString ticketFor(const QString &token)
    {
        QNetworkAccessManager http;
        QNetworkRequest request(f->server.url("/api/v1/ws/ticket"));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        // The reply finishes through the event loop, so a spy made after the post is early enough;
        // isFinished() covers a reply that is already done, for which the wait would only run into
        // its limit.
        QNetworkReply *reply = http.post(request, QByteArray());
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            done.wait(kTestConditionLimitMs);
        // Any failure, be it a timeout, a refusal or a body without data.ticket, falls through
        // these lookups as an empty string. The check with an unknown token in
        // ticketsAreOneTimeAndOwnSockets relies on that.
        const QString ticket = QJsonDocument::fromJson(reply->readAll())
                                   .object()
                                   .value("data")
                                   .toObject()
                                   .value("ticket")
                                   .toString();
        delete reply;
        return ticket;
    }

    // Needs a Device with no frames yet, since old ones would satisfy the second wait at once.
    // Waiting for a frame as well as the handshake shows that the server has taken the socket on
    // before a test posts anything.
    bool connectDevice(Device &device, const QString &token)
    {
        QSignalSpy connected(&device.socket, &QWebSocket::connected);
        device.socket.open(QUrl(f->server.wsOrigin() + "/ws?ticket=" + ticketFor(token)));
        // The first frame is "connection.ready".
        return connected.wait(kTestConditionLimitMs) &&
               QTest::qWaitFor([&] { return !device.frames.isEmpty(); }, kTestConditionLimitMs);
    }

private slots:
    void init()
    {
        f = new ApiFixture;
        QVERIFY(f->start());
        conv = new FakeConversation(f->server);
        // The fixture's client acts as u1, so Bob's side of a test has to come from addMessage(),
        // postAs() or a socket opened with bobToken.
        conv->addUser({"u1", "Ann"}, "a1");
        bobToken = conv->addUser({"u2", "Bob"});
        chat = conv->addDirectChat("u1", "u2");
    }
    void cleanup()
    {
        // The conversation was built on the fixture's server, so it goes first. Resetting the
        // pointers keeps a later cleanup harmless if init() stops before it has made new objects.
        delete conv;
        delete f;
        conv = nullptr;
        f = nullptr;
    }

    void messagePagesWalkBothWays()
    {
        // Odd numbers come from Bob and even ones from Ann: m4 is her last message and m5 the only
        // one after it, which gives the unread count of 1 checked at the end.
        for (int i = 1; i <= 5; ++i)
            conv->addMessage(chat, i % 2 ? "u2" : "u1", QString("m%1").arg(i));
        // The fake lists messages oldest first, so ids[i] belongs to sequence i + 1, while the
        // endpoint's pages run newest first.
        const QStringList ids = [&] {
            QStringList all;
            for (const QJsonObject &m : conv->messages(chat))
                all << m.value("id").toString();
            return all;
        }();
        // Five messages in pages of two come back as 5 and 4, then 3 and 2, then 1 alone.
        // nextCursor leads to older messages and is missing on the last page; prevCursor leads to
        // newer ones and is missing on the first.
        conv->messagePageSize = 2;
        ApiService &api = *f->api;

        const Page<Message> newest = runSync(ApiMessages::listMessages(api, chat, std::nullopt));
        QCOMPARE(idsOf(newest.data), (QStringList{ids[4], ids[3]}));
        QVERIFY(newest.nextCursor);
        QVERIFY(!newest.prevCursor);
        const Page<Message> older =
            runSync(ApiMessages::listMessages(api, chat, std::nullopt, {newest.nextCursor}));
        QCOMPARE(idsOf(older.data), (QStringList{ids[2], ids[1]}));
        const Page<Message> oldest =
            runSync(ApiMessages::listMessages(api, chat, std::nullopt, {older.nextCursor}));
        QCOMPARE(idsOf(oldest.data), QStringList{ids[0]});
        QVERIFY(!oldest.nextCursor);

        const Page<Message> around =
            runSync(ApiMessages::listMessages(api, chat, std::nullopt, {{}, ids[1]}));
        QVERIFY(idsOf(around.data).contains(ids[1]));
        QVERIFY(around.prevCursor);
        const Page<Message> newer =
            runSync(ApiMessages::listMessages(api, chat, std::nullopt, {{}, {}, around.prevCursor}));
        // The newer page must join on without a gap or overlap. Its last row is its oldest, and
        // ids[sequence] is the message just after the given one: if the page around ended at
        // sequence 3, ids[3] is sequence 4.
        QCOMPARE(idsOf(newer.data).last(), ids[around.data.first()->sequence]);

        // The chat list pages too, and shows the row as Ann reads it.
        conv->addGroupChat("Trip", {"u1", "u2"});
        // One chat per page spreads Ann's two chats over two pages, so the second has to end the
        // list.
        conv->chatPageSize = 1;
        const Page<Chat> first = runSync(ApiChats::listChats(api));
        QCOMPARE(first.data.size(), 1);
        const Page<Chat> second = runSync(ApiChats::listChats(api, first.nextCursor));
        QCOMPARE(second.data.size(), 1);
        QVERIFY(!second.nextCursor);
        QCOMPARE(second.data[0]->id, chat);       // the group was created later, so it came first
        QCOMPARE(second.data[0]->unreadCount, 1); // Ann read up to her own last message
    }

    void retriedSendIsStoredOnce()
    {
        SendTextOptions once;
        // Both attempts carry this id, which is how the server can tell a retry from a second
        // message with the same text.
        once.clientMessageId = "6f1d2a3e-0000-4000-8000-000000000001";
        conv->failNextSends(1, FakeConversation::SendFault::AnswerLost);
        // The client sees the same network error whether the request or the answer was lost. Here
        // the message is already stored, so the retry must return that one instead of adding
        // another.
        QCOMPARE(ApiFixture::failureCode(ApiMessages::sendText(*f->api, chat, "hello", std::nullopt, once)),
                 ApiException::kNetworkUnavailable);
        const Message retried = runSync(ApiMessages::sendText(*f->api, chat, "hello", std::nullopt, once));
        QCOMPARE(conv->messages(chat).size(), 1);
        QCOMPARE(retried->id, conv->messages(chat).first().value("id").toString());
        QCOMPARE(retried->clientMessageId, once.clientMessageId);

        // A lost request stores nothing; the next send takes the next sequence.
        conv->failNextSends(1, FakeConversation::SendFault::RequestLost);
        QCOMPARE(ApiFixture::failureCode(ApiMessages::sendText(*f->api, chat, "again", std::nullopt)),
                 ApiException::kNetworkUnavailable);
        QCOMPARE(conv->messages(chat).size(), 1);
        // Sequence 2 shows that the lost request did not use up a number.
        QCOMPARE(runSync(ApiMessages::sendText(*f->api, chat, "again", std::nullopt))->sequence, 2);

        // A held send is stored at once and answered on release.
        conv->holdNextSends();
        qsizetype storedBeforeAnswer = 0;
        int released = 0;
        // Released once the server holds it, however long the send takes to arrive.
        QTimer release;
        release.setInterval(10);
        // runSync() below returns only once the answer is in, so the release has to come from a
        // timer running in its event loop. The timer is declared after the locals captured by
        // reference and is therefore destroyed before them.
        connect(&release, &QTimer::timeout, conv, [&] {
            if (conv->heldSendCount() == 0)
                return;
            release.stop();
            // Read before the release, so a count of 3 (hello, again, held) proves that the
            // message was stored while its answer was still held back.
            storedBeforeAnswer = conv->messages(chat).size();
            released = conv->releaseHeldSends();
        });
        release.start();
        QCOMPARE(runSync(ApiMessages::sendText(*f->api, chat, "held", std::nullopt))->sequence, 3);
        QCOMPARE(storedBeforeAnswer, 3);
        QCOMPARE(released, 1);
    }

    void syncCatchesUpAfterAGap()
    {
        Device ann;
        QVERIFY(connectDevice(ann, "a1"));
        conv->setOffline("u1", true);
        for (int i = 0; i < 3; ++i)
            conv->postAs("u2", chat, QString("while away %1").arg(i));
        conv->setOffline("u1", false);
        // A fixed pause, because the check is that nothing arrives and there is no condition to
        // wait for.
        QTest::qWait(100);
        QVERIFY(ann.events("message.new").isEmpty());

        // Three messages at two per page: syncing from 0 brings sequences 1 and 2, and syncing
        // from 2 brings 3. lastSequence is already 3 on the first page because it describes the
        // chat, not the page.
        conv->syncPageSize = 2;
        const auto build = [](const QJsonObject &o) { return fromQtJson<Message>(o); };
        const ChatSync<Message> first = runSync(f->api->syncChat<Message>(chat, 0, std::nullopt, build));
        QCOMPARE(first.messages.size(), 2);
        QCOMPARE(first.lastSequence, 3);
        // Bob wrote all three messages, and posting moves his own read mark along.
        QCOMPARE(first.readState.value("u2"), 3);
        const ChatSync<Message> rest = runSync(f->api->syncChat<Message>(chat, 2, std::nullopt, build));
        QCOMPARE(rest.messages.size(), 1);
        QCOMPARE(rest.messages[0]->sequence, 3);

        // An edit after the mark comes back with "changed_since" even below the sequence asked for.
        const QString edited = conv->messages(chat).first().value("id").toString();
        conv->editMessage(chat, edited, "fixed");
        // No message lies above sequence 3, so the single result can only be message 1, picked
        // because its edit came after the first sync's mark.
        const ChatSync<Message> changes = runSync(f->api->syncChat<Message>(chat, 3, first.syncedAt, build));
        QCOMPARE(changes.messages.size(), 1);
        QCOMPARE(changes.messages[0]->body, QString("fixed"));
    }

    void eventsReachEverySocketOfEveryMember()
    {
        Device annDesk, annLaptop, bob;
        QVERIFY(connectDevice(annDesk, "a1"));
        QVERIFY(connectDevice(annLaptop, "a1"));
        QVERIFY(connectDevice(bob, bobToken));
        QCOMPARE(conv->socketsOf("u1").size(), 2);

        const Message sent = runSync(ApiMessages::sendText(*f->api, chat, "hi Bob", std::nullopt));
        // Ann's own sockets are included although she sent over HTTP, so a client also gets its
        // own message back as an event.
        for (Device *d : {&annDesk, &annLaptop, &bob})
            QTRY_COMPARE(d->events("message.new").size(), 1);
        QCOMPARE(bob.events("message.new")[0].value("id").toString(), sent->id);

        bob.send("message.delivered", {{"chat_id", chat}, {"up_to_sequence", sent->sequence}});
        QTRY_COMPARE(annDesk.events("message.delivered").size(), 1);
        QCOMPARE(annDesk.events("message.delivered")[0].value("user_id").toString(), "u2");
        QCOMPARE(conv->deliveredMark(chat, "u2"), sent->sequence);

        // Typing goes to the others only.
        annDesk.send("typing.started", {{"chat_id", chat}});
        QTRY_COMPARE(bob.events("typing.started").size(), 1);
        // Compares the whole object: the server adds the sender's user_id, which Ann's frame did
        // not carry.
        QCOMPARE(bob.events("typing.started")[0], (QJsonObject{{"chat_id", chat}, {"user_id", "u1"}}));
        // Meaningful only after Bob's event has arrived, since before that an empty list could
        // just mean the server had not got to it. The draft check on Bob below follows the same
        // order.
        QVERIFY(annLaptop.events("typing.started").isEmpty());

        conv->postAs("u2", chat, "hello Ann");
        // Bob's reply took sequence 2 after "hi Bob", so this marks the whole chat as read.
        runSync(ApiMessages::markRead(*f->api, chat, 2));
        QTRY_COMPARE(bob.events("message.read").size(), 1);
        QCOMPARE(bob.events("message.read")[0].value("up_to_sequence").toInteger(), 2);
        // The reader's own sockets hear of it too, which lets her other devices clear their unread
        // count.
        QTRY_COMPARE(annLaptop.events("message.read").size(), 1);

        runSync(ApiChats::saveDraft(*f->api, chat, "half"));
        QTRY_COMPARE(annLaptop.events("draft.updated").size(), 1);
        QCOMPARE(conv->draft(chat, "u1"), QString("half"));
        QVERIFY(bob.events("draft.updated").isEmpty());
    }

    void ticketsAreOneTimeAndOwnSockets()
    {
        const QString ticket = ticketFor("a1");
        QWebSocket first;
        QSignalSpy opened(&first, &QWebSocket::connected);
        first.open(QUrl(f->server.wsOrigin() + "/ws?ticket=" + ticket));
        QVERIFY(opened.wait(kTestConditionLimitMs));
        QWebSocket again;
        // QWebSocket::error names both a getter and a signal, so the overload has to be picked by
        // its argument.
        QSignalSpy refused(&again, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
        again.open(QUrl(f->server.wsOrigin() + "/ws?ticket=" + ticket));
        QVERIFY(refused.wait(kTestConditionLimitMs));
        // The refused second attempt must neither add a socket nor push out the first one.
        QCOMPARE(conv->socketsOf("u1").size(), 1);
        QVERIFY(ticketFor("nobody's token").isEmpty());
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestFakeConversation)
#include "tst_fake_conversation.moc"
