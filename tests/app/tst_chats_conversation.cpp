// Two accounts talking through the fake server's conversation, each with its
// own store, client and event socket: what one does, the other sees.
#include "FakeConversation.h"
#include "FixedTokens.h"
#include "TestUtil.h"
#include "core/AppLifecycle.h"
#include "core/net/ApiService.h"
#include "core/net/ApiTokenSource.h"
#include "core/net/WebSocketService.h"
#include "services/chats/ChatsStore.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <chrono>
#include <memory>

namespace {

// One signed-in app: its client, socket and store.
struct Client {
    std::unique_ptr<ApiService> api;
    std::unique_ptr<WebSocketService> ws;
    std::unique_ptr<ChatsStore> store;

    Client(FakeServer &server, const QString &userId, const QString &token)
    {
        api = std::make_unique<ApiService>(std::make_shared<FixedTokens>(userId, token));
        api->setBaseUrl(server.origin());
        ws = std::make_unique<WebSocketService>(api.get());
        ws->setBaseUrl(server.wsOrigin());
        ws->setReconnectUnit(std::chrono::milliseconds(20));
        store = std::make_unique<ChatsStore>(api.get(), ws.get(), nullptr);
    }
    ~Client()
    {
        store.reset();
        ws.reset();
        api.reset();
    }

    QList<Message> window(const QString &chatId) const { return store->messagesOf(chatId); }
    QStringList bodies(const QString &chatId) const
    {
        QStringList texts;
        for (const Message &message : window(chatId))
            texts << message->body.value_or(QString());
        return texts;
    }
};

} // namespace

class TestChatsConversation : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<FakeConversation> m_conv;
    QString m_chat;

    std::unique_ptr<Client> startClient(const QString &userId, const QString &token)
    {
        auto client = std::make_unique<Client>(*m_server, userId, token);
        QSignalSpy caught(client->store.get(), &ChatsStore::caughtUp);
        runSync(client->store->start());
        m_conv->waitForSocketOf(userId);
        runSync(client->store->loadMessages(m_chat));
        // Later changes reach the client only by socket once the catch-up
        // after the connect has run its course.
        if (caught.isEmpty() && !caught.wait(kTestConditionLimitMs))
            QTest::qFail("the catch-up after the connect never ended", __FILE__, __LINE__);
        return client;
    }

private slots:
    void init()
    {
        AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);
        m_server = std::make_unique<FakeServer>();
        QVERIFY(m_server->listen());
        m_conv = std::make_unique<FakeConversation>(*m_server);
        m_conv->addUser({"u1", "Ann"}, "a1");
        m_conv->addUser({"u2", "Bob"}, "b1");
        m_chat = m_conv->addDirectChat("u1", "u2");
        m_conv->addMessage(m_chat, "u2", "earlier");
    }
    void cleanup()
    {
        m_conv.reset();
        m_server.reset();
        AppLifecycle::instance().clearOverride();
    }

    void eachSeesTheOthersTextsAndMarks()
    {
        auto ann = startClient("u1", "a1");
        auto bob = startClient("u2", "b1");
        QCOMPARE(ann->store->chats().size(), 1);
        QCOMPARE(ann->bodies(m_chat), QStringList{"earlier"});

        runSync(ann->store->sendText(m_chat, "hello Bob", {}));
        QTRY_COMPARE(bob->bodies(m_chat), (QStringList{"earlier", "hello Bob"}));
        QCOMPARE(ann->bodies(m_chat), (QStringList{"earlier", "hello Bob"}));
        QVERIFY2(ann->store->outgoingTextsFor(m_chat).isEmpty(), "the echo settles the pending text");

        // Bob reads up to Ann's text: her store learns how far he has read.
        const qint64 last = bob->window(m_chat).last()->sequence;
        runSync(bob->store->markRead(m_chat, last));
        QTRY_COMPARE(ann->store->peerReadOf(m_chat), last);
        QCOMPARE(m_conv->readMark(m_chat, "u2"), last);
        QTRY_COMPARE(m_conv->deliveredMark(m_chat, "u2"), last);
    }

    void missedTextsAreCaughtUpAfterReconnect()
    {
        auto ann = startClient("u1", "a1");
        // Ann's link goes dead: what Bob sends meanwhile never reaches her socket.
        m_conv->setOffline("u1", true);
        m_conv->postAs("u2", m_chat, "while away 1");
        m_conv->postAs("u2", m_chat, "while away 2");
        QTest::qWait(100);
        QCOMPARE(ann->bodies(m_chat), QStringList{"earlier"});

        m_conv->setOffline("u1", false);
        m_server->closeAllConnections();
        m_conv->waitForSocketOf("u1", 1);
        QTRY_COMPARE(ann->bodies(m_chat), (QStringList{"earlier", "while away 1", "while away 2"}));
    }

    void retriedSendIsStoredOnce()
    {
        auto ann = startClient("u1", "a1");
        // The server stores the text but its answer is lost: the retry with the
        // same client message id must not make a second message.
        m_conv->failNextSends(1, FakeConversation::SendFault::AnswerLost);
        auto send = ann->store->sendText(m_chat, "only once", {});
        QTRY_COMPARE(ann->bodies(m_chat).count("only once"), 1);
        m_conv->setOffline("u1", false);
        m_server->closeAllConnections(); // a reconnect resumes waiting sends at once
        QTRY_VERIFY(ann->store->outgoingTextsFor(m_chat).isEmpty());
        QTest::qWait(200);
        int stored = 0;
        for (const QJsonObject &message : m_conv->messages(m_chat))
            stored += message.value("body").toString() == "only once";
        QCOMPARE(stored, 1);
        QCOMPARE(ann->bodies(m_chat).count("only once"), 1);
        try {
            runSync(std::move(send));
        } catch (...) {
            // The first attempt may report its lost answer; the text is settled either way.
        }
    }
};

QTEST_MAIN(TestChatsConversation)
#include "tst_chats_conversation.moc"
