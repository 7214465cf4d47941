// Sending texts through the chat store against the fake server: chunks,
// the retry timer, echo matching and refusals.
#include "StoreEventHarness.h"

#include "core/TextCounting.h"

#include <QtCore/QTimeZone>

using namespace StoreJson;
using namespace std::chrono_literals;

namespace {

// The server side of "/messages": stores each client message id once (as
// the real server does) and answers as the test's mode says.
struct FakePosts {
    enum class Mode {
        Ok,         // answers with the stored message
        Offline,    // never answers: the client times out
        Refuse,     // 403 with the server's text
        LostAnswer, // stores and echoes the message, but the answer never comes
        EchoFirst,  // stores and echoes, answers 300 ms later
    };
    StoreEventHarness &h;
    Mode mode = Mode::Ok;
    QHash<QString, QJsonObject> stored;
    QList<QJsonObject> bodies;
    qint64 sequence = 10;

    explicit FakePosts(StoreEventHarness &harness) : h(harness)
    {
        setMode(Mode::Ok);
        h.server().route("POST", "/api/v1/chats/{id}/messages",
                         [this](const FakeRequest &r) { return answer(r); });
    }

    // The client gives up quickly only where no answer comes; an answer the
    // server does give must never be timed out by a slow, loaded machine
    // (the client would then post the same text again).
    void setMode(Mode next)
    {
        mode = next;
        const bool unanswered = next == Mode::Offline || next == Mode::LostAnswer;
        h.fx.api->setRequestTimeout(unanswered ? std::chrono::milliseconds(300) : std::chrono::seconds(30));
    }

    FakeResponse answer(const FakeRequest &r)
    {
        const QJsonObject body = r.jsonObject();
        bodies.append(body);
        FakeResponse held;
        held.fault = FakeFault::hang();
        if (mode == Mode::Offline)
            return held;
        if (mode == Mode::Refuse)
            return FakeResponse::error(403, "chat_write_forbidden", "You can't write in this chat.");
        const QString clientId = body.value("client_message_id").toString();
        if (!stored.contains(clientId)) {
            ++sequence;
            stored.insert(clientId, message("s" + QString::number(sequence), r.param("id"), "u1", sequence,
                                            {{"body", body.value("body")}, {"client_message_id", clientId}}));
        }
        const QJsonObject m = stored.value(clientId);
        if (mode == Mode::Ok)
            return FakeResponse::data(m);
        h.socket->sendEvent("message.new", m);
        if (mode == Mode::LostAnswer)
            return held;
        return FakeResponse::data(m).withFault(FakeFault::delay(300));
    }

    QStringList sentBodies() const
    {
        QStringList texts;
        for (const QJsonObject &b : bodies)
            texts.append(b.value("body").toString());
        return texts;
    }
};

QString repeated(const QString &piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

ChatsStore::TextOptions noOptions()
{
    return {};
}

} // namespace

class TestChatsSend : public QObject {
    Q_OBJECT
private slots:
    void chunksInOrder_data();
    void chunksInOrder();
    void offlineWaitsForRetryTimer();
    void reconnectRetriesAtOnceAndResetsDelay();
    void lostAnswerNeverShowsTwice();
    void echoBeforeAnswer();
    void refusalMarksFailed();
    void deleteRestoresPreview();
};

void TestChatsSend::chunksInOrder_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("codePoints");
    QTest::newRow("exactly the limit") << repeated("x", 4096) << QList<int>{4096};
    // Surrogate pairs count as one and are never cut.
    QTest::newRow("4097 emoji") << repeated("😀", 4097) << QList<int>{4096, 1};
    // Cut at the line break in the second half; the break is dropped.
    QTest::newRow("line break") << repeated("a", 3000) + "\n" + repeated("b", 2000) << QList<int>{3000, 2000};
}

void TestChatsSend::chunksInOrder()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, codePoints);
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1", {{"last_sequence", 3}})}));
    FakePosts posts(h);
    ChatsStore::TextOptions options;
    options.replyToMessageId = QStringLiteral("m3");
    options.silent = true;
    QCoro::Task<Message> sending = h.store->sendText("c1", text, std::move(options));

    // On screen at once, with the row showing the pending preview.
    const QList<OutgoingText> pending = h.store->outgoingTextsFor("c1");
    QCOMPARE(pending.size(), codePoints.size());
    QCOMPARE(h.row("c1").value()->lastMessage->id, pending.last().clientMessageId);
    QCOMPARE(h.row("c1").value()->lastMessage->sequence, 4);

    const Message last = runSync(std::move(sending));
    QCOMPARE(posts.bodies.size(), codePoints.size());
    QSet<QString> clientIds;
    for (qsizetype i = 0; i < codePoints.size(); ++i) {
        const QJsonObject body = posts.bodies.at(i);
        QCOMPARE(TextCounting::codePoints(body.value("body").toString()), codePoints.at(i));
        QCOMPARE(body.value("client_message_id").toString(), pending.at(i).clientMessageId);
        QCOMPARE(body.contains("reply_to_message_id"), i == 0);
        QCOMPARE(body.value("silent"), QJsonValue(true));
        clientIds.insert(body.value("client_message_id").toString());
    }
    QCOMPARE(clientIds.size(), codePoints.size());
    QCOMPARE(posts.sentBodies().join(""), text.remove('\n'));
    QCOMPARE(last->clientMessageId, pending.last().clientMessageId);
    QVERIFY(h.store->outgoingTextsFor("c1").isEmpty());
    QCOMPARE(h.store->messagesOf("c1").size(), codePoints.size());
    QCOMPARE(h.row("c1").value()->lastMessage->id, last->id);
}

void TestChatsSend::offlineWaitsForRetryTimer()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1")}));
    h.loadWindow("c1", {});
    FakePosts posts(h);
    posts.setMode(FakePosts::Mode::Offline);
    const QString text = repeated("x", 4100);
    bool network = false;
    try {
        runSync(h.store->sendText("c1", text, noOptions()));
    } catch (const ApiException &e) {
        network = e.status() == 0;
    }
    QVERIFY(network);
    // Both chunks wait without a text; only the first was tried.
    const QList<OutgoingText> waiting = h.store->outgoingTextsFor("c1");
    QCOMPARE(waiting.size(), 2);
    for (const OutgoingText &t : waiting) {
        QVERIFY(t.waiting);
        QVERIFY(!t.error);
    }
    QCOMPARE(posts.bodies.size(), 1);
    QVERIFY(h.store->retryScheduled());
    QCOMPARE(h.store->retryDelay(), 4000ms);

    // Back online: the timer posts both, in order, once each.
    posts.setMode(FakePosts::Mode::Ok);
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(h.store->outgoingTextsFor("c1").isEmpty(), kTestConditionLimitMs);
    QVERIFY(clock.elapsed() >= 1000);
    QCOMPARE(posts.bodies.size(), 3);
    QCOMPARE(posts.bodies.at(1).value("client_message_id"), posts.bodies.at(0).value("client_message_id"));
    QCOMPARE(posts.bodies.at(2).value("client_message_id").toString(), waiting.at(1).clientMessageId);
    QCOMPARE(h.idsOf("c1"), QStringList({"s11", "s12"}));
    // The echo of a confirmed chunk adds nothing.
    QVERIFY(h.push("message.new", posts.stored.value(waiting.at(0).clientMessageId)));
    QCOMPARE(h.idsOf("c1"), QStringList({"s11", "s12"}));
    // A successful text post does not shorten the wait of later failures.
    QCOMPARE(h.store->retryDelay(), 4000ms);
}

void TestChatsSend::reconnectRetriesAtOnceAndResetsDelay()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1")}));
    FakePosts posts(h);
    posts.setMode(FakePosts::Mode::Offline);
    QVERIFY_THROWS_EXCEPTION(ApiException, runSync(h.store->sendText("c1", "hello", noOptions())));
    QCOMPARE(h.store->retryDelay(), 4000ms);
    // The timer's retry fails again: the next wait doubles.
    QVERIFY(h.server().waitForRequests("POST", "/api/v1/chats/{id}/messages", 2));
    QTRY_COMPARE(h.store->retryDelay(), 8000ms);
    QTRY_VERIFY(h.store->outgoingTextsFor("c1").value(0).waiting);

    // A reconnect retries at once and starts the waits from 2 seconds again.
    posts.setMode(FakePosts::Mode::Ok);
    h.socket->abort();
    QVERIFY(h.server().waitForWebSocket(2));
    h.socket = h.server().lastWebSocket();
    QTRY_VERIFY_WITH_TIMEOUT(h.store->outgoingTextsFor("c1").isEmpty(), kTestConditionLimitMs);
    QCOMPARE(posts.bodies.size(), 3);
    QCOMPARE(posts.stored.size(), 1);
    QCOMPARE(h.store->retryDelay(), 2000ms);
}

void TestChatsSend::lostAnswerNeverShowsTwice()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1")}));
    h.loadWindow("c1", {});
    FakePosts posts(h);
    posts.setMode(FakePosts::Mode::LostAnswer);
    // The server stored the text and echoed it; the answer was lost.
    QVERIFY_THROWS_EXCEPTION(ApiException, runSync(h.store->sendText("c1", "once", noOptions())));
    QCOMPARE(h.idsOf("c1"), QStringList({"s11"}));
    QVERIFY(h.store->outgoingTextsFor("c1").isEmpty());
    QVERIFY(!h.store->retryScheduled());
    QTest::qWait(2500);
    QCOMPARE(posts.bodies.size(), 1);
    QCOMPARE(h.idsOf("c1"), QStringList({"s11"}));
}

void TestChatsSend::echoBeforeAnswer()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1")}));
    h.loadWindow("c1", {});
    FakePosts posts(h);
    posts.setMode(FakePosts::Mode::EchoFirst);
    QCoro::Task<Message> sending = h.store->sendText("c1", "hi", noOptions());
    const QString clientId = h.store->outgoingTextsFor("c1").value(0).clientMessageId;
    // The echo alone takes the chunk off the pending list.
    QTRY_VERIFY(!h.store->outgoingTextById(clientId));
    QCOMPARE(h.idsOf("c1"), QStringList({"s11"}));
    const Message stored = runSync(std::move(sending));
    QCOMPARE(stored->id, QStringLiteral("s11"));
    QCOMPARE(h.idsOf("c1"), QStringList({"s11"}));
    QCOMPARE(h.row("c1").value()->unreadCount, 0);
}

void TestChatsSend::refusalMarksFailed()
{
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1")}));
    FakePosts posts(h);
    posts.setMode(FakePosts::Mode::Refuse);
    QString refusal;
    try {
        runSync(h.store->sendText("c1", repeated("y", 4096 * 2 + 10), noOptions()));
    } catch (const ApiException &e) {
        refusal = e.message();
    }
    QCOMPARE(refusal, QStringLiteral("You can't write in this chat."));
    QList<OutgoingText> failed = h.store->outgoingTextsFor("c1");
    QCOMPARE(failed.size(), 3);
    QCOMPARE(failed.at(0).error, QStringLiteral("You can't write in this chat."));
    QCOMPARE(failed.at(1).error, QStringLiteral("Not sent."));
    QCOMPARE(failed.at(2).error, QStringLiteral("Not sent."));
    QVERIFY(!failed.at(1).waiting);
    QCOMPARE(posts.bodies.size(), 1);
    QVERIFY(!h.store->retryScheduled());

    // The user retries the first and drops the last.
    posts.setMode(FakePosts::Mode::Ok);
    const std::optional<Message> retried = runSync(h.store->retryText(failed.at(0)));
    QVERIFY(retried);
    QCOMPARE((*retried)->clientMessageId, failed.at(0).clientMessageId);
    h.store->deleteText(failed.at(2));
    failed = h.store->outgoingTextsFor("c1");
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).error, QStringLiteral("Not sent."));
    // A chunk that is not failed is not retried.
    QVERIFY(!runSync(h.store->retryText(OutgoingText{})));
    QCOMPARE(posts.bodies.size(), 2);
}

void TestChatsSend::deleteRestoresPreview()
{
    const QJsonObject last{{"id", "m3"},       {"sender_id", "u2"}, {"type", "text"},
                           {"body", "before"}, {"sequence", 3},     {"created_at", "2026-11-01T10:00:00Z"}};
    StoreEventHarness h;
    QVERIFY(h.start({chat(
        "c1", {{"last_sequence", 3}, {"last_message", last}, {"last_message_at", "2026-11-01T10:00:00Z"}})}));
    FakePosts posts(h);
    posts.setMode(FakePosts::Mode::Refuse);
    QVERIFY_THROWS_EXCEPTION(ApiException, runSync(h.store->sendText("c1", "first", noOptions())));
    const OutgoingText first = h.store->outgoingTextsFor("c1").value(0);
    QCOMPARE(h.row("c1").value()->lastMessage->id, first.clientMessageId);
    h.store->deleteText(first);
    QCOMPARE(h.row("c1").value()->lastMessage->id, QStringLiteral("m3"));
    QCOMPARE(h.row("c1").value()->lastMessageAt->toUTC(),
             QDateTime(QDate(2026, 11, 1), QTime(10, 0), Qt::UTC));

    // A newer real message has replaced the pending preview: the row stays.
    QVERIFY_THROWS_EXCEPTION(ApiException, runSync(h.store->sendText("c1", "second", noOptions())));
    const OutgoingText second = h.store->outgoingTextsFor("c1").value(0);
    QVERIFY(h.push("message.new", message("m9", "c1", "u2", 9)));
    h.store->deleteText(second);
    QCOMPARE(h.row("c1").value()->lastMessage->id, QStringLiteral("m9"));
    QVERIFY(h.store->outgoingTextsFor("c1").isEmpty());
}

QTEST_MAIN(TestChatsSend)
#include "tst_chats_send.moc"
