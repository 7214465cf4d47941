// The event socket against the fake server: ticket and URL, frames, the
// reconnect schedule, away and back, and stop/start races.
#include "tst_api_fixture.h"

#include "core/net/WebSocketService.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace std::chrono_literals;

// Runs a WebSocketService against the fixture's fake server and checks both ends: the service's
// signals and state, and the requests, sockets and texts the server recorded. init() builds a
// fresh server, a ticket route and a service with a short reconnect unit before every test; a test
// then starts the service, mostly by running start() to its end with runSync, and disturbs it. The
// race tests keep the unfinished start in a variable instead, so that they can act while the
// ticket is still on its way. Waits on a signal are polled with a limit, while the fixed waits
// give something unwanted time to show up.
class TstWebSocketService : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        f = std::make_unique<ApiFixture>();
        QVERIFY(f->start());
        // The handler counts its calls, so the first ticket is "t1+/" and the second "t2+/", and a
        // test can tell which fetch a socket came from. The plus and the slash are there because a
        // plus in a query can be read back as a space unless it is escaped.
        f->server.route("POST", "/api/v1/ws/ticket", [this](const FakeRequest &) {
            return FakeResponse::data(QJsonObject{{"ticket", QStringLiteral("t%1+/").arg(++tickets)}});
        });
        ws = std::make_unique<WebSocketService>(f->api.get());
        ws->setBaseUrl(f->server.wsOrigin());
        // Delays are multiples of this unit, so several reconnects fit into a fraction of a
        // second.
        ws->setReconnectUnit(20ms);
    }
    void cleanup()
    {
        // The service was built on a raw pointer to the fixture's api object, so it has to go
        // before the fixture does.
        ws.reset();
        f.reset();
        // The test object outlives the single test; without this the next one would not begin at
        // "t1+/".
        tickets = 0;
    }

    void connectsWithTicketAndLabel();
    void framesBecomeEvents();
    void connectionReadyVersions_data();
    void connectionReadyVersions();
    void sendsOnlyWhenOpen();
    void stopClosesWithoutCodeOrReason();
    void reconnectScheduleAndReset();
    void serverClosingMidStreamReconnects();
    void ticketFailureRetries();
    void stopDuringTicketFetchOpensNothing();
    void stopAndStartDuringTicketFetchLeaveOneSocket();
    void destroyedDuringTicketFetch();
    void awayAndBack();
    void connectWhileAwayCarriesBackground();
    void backgroundedClosesUnlessHeld();

private:
    // Declared before ws, so that the implicit destruction, which runs in reverse, also removes
    // the service first.
    std::unique_ptr<ApiFixture> f;
    std::unique_ptr<WebSocketService> ws;
    int tickets = 0;
};

void TstWebSocketService::connectsWithTicketAndLabel()
{
    // A spy records what is emitted after its creation, so it has to exist before start().
    QSignalSpy opened(ws.get(), &WebSocketService::opened);
    runSync(ws->start());
    QCOMPARE(opened.count(), 1);
    QVERIFY(ws->isOpen());
    FakeWebSocket *socket = f->server.lastWebSocket();
    QVERIFY(socket);
    QCOMPARE(socket->queryItem("ticket"), QStringLiteral("t1+/"));
    QCOMPARE(socket->queryItem("v"), QStringLiteral("3"));
    QCOMPARE(socket->queryItem("app_version"), AppConfig::versionLabel());
    // The state item appears when the app is away at connect time;
    // connectWhileAwayCarriesBackground checks that side.
    QVERIFY(!socket->request().hasQueryItem("state"));
    // The decoded item cannot show how a character was written in the URL, so this looks at the
    // raw query.
    QVERIFY(f->server.lastRequest().rawQuery.contains("app_version=Kestrano+"));
    QCOMPARE(f->server.requests("POST", "/api/v1/ws/ticket").first().header("Authorization"),
             QByteArray("Bearer a1"));
    // A second start changes nothing.
    runSync(ws->start());
    QCOMPARE(f->server.allWebSockets().size(), 1);
}

void TstWebSocketService::framesBecomeEvents()
{
    QSignalSpy events(ws.get(), &WebSocketService::eventReceived);
    runSync(ws->start());
    FakeWebSocket *socket = f->server.lastWebSocket();
    // Four frames that must be dropped: no data, data that is an array, text that is not JSON, and
    // a version sent as a string. They go ahead of the good frame on the same socket, so they have
    // been received by the time its event arrives.
    socket->sendText(R"({"event":"x.bad"})");
    socket->sendText(R"({"event":"x.bad","data":[1]})");
    socket->sendText("not json at all");
    socket->sendText(R"({"event":"x.bad","data":{},"v":"2"})");
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; a detour through
    // double would give ...992.
    socket->sendEvent("message.new", QJsonObject{{"id", "m1"}, {"size", qint64(9007199254740993)}}, 3);
    QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty(), kTestConditionLimitMs);
    // Leaves time for a surplus event before the count is taken.
    QTest::qWait(50);
    QCOMPARE(events.count(), 1);
    const WsEvent event = events.first().first().value<WsEvent>();
    QCOMPARE(event.event(), QStringLiteral("message.new"));
    QCOMPARE(event.data().value("size").toInteger(), Q_INT64_C(9007199254740993));
    QVERIFY(ws->isOpen());
}

void TstWebSocketService::connectionReadyVersions_data()
{
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("warns");
    QTest::newRow("old server") << QJsonObject{{"protocol_version", 2}, {"max_protocol_version", 2}} << 2
                                << true;
    QTest::newRow("current") << QJsonObject{{"protocol_version", 3}} << 3 << false;
    QTest::newRow("empty") << QJsonObject{} << 1 << true;
    // The spoken version is 2, yet nothing is logged, because the warning goes by the highest
    // version the server offers, here 4.
    QTest::newRow("newer max") << QJsonObject{{"protocol_version", 2}, {"max_protocol_version", 4}} << 2
                               << false;
}

void TstWebSocketService::connectionReadyVersions()
{
    QFETCH(QJsonObject, data);
    QFETCH(int, version);
    QFETCH(bool, warns);
    QSignalSpy events(ws.get(), &WebSocketService::eventReceived);
    runSync(ws->start());
    // Without max_protocol_version the highest is the version itself: the "empty" row expects 1 in
    // the message, "old server" expects 2.
    const int highest = data.value("max_protocol_version").toInt(version);
    // An expected message that never comes fails the test, and it has to be announced before the
    // frame that causes it is sent. arg() fills both %1 places with the same number.
    if (warns)
        QTest::ignoreMessage(
            QtInfoMsg, qPrintable(QStringLiteral("ws: this client speaks v3, the server only v%1. Events "
                                                 "added after v%1 will not arrive.")
                                      .arg(highest)));
    f->server.lastWebSocket()->sendEvent("connection.ready", data);
    QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty(), kTestConditionLimitMs);
    QCOMPARE(ws->protocolVersion(), version);
    QCOMPARE(events.first().first().value<WsEvent>().event(), QStringLiteral("connection.ready"));
}

void TstWebSocketService::sendsOnlyWhenOpen()
{
    ws->send("typing.started", QJsonObject{{"chat_id", "c1"}}); // no socket: dropped quietly
    runSync(ws->start());
    FakeWebSocket *socket = f->server.lastWebSocket();
    ws->send("typing.started", QJsonObject{{"chat_id", "c1"}});
    QVERIFY(socket->waitForTexts(1));
    // One text, not two: what was sent before start() was not kept for later. The comparison is on
    // the exact bytes, so key order and the compact form count too.
    QCOMPARE(socket->receivedTexts(), QStringList{R"({"event":"typing.started","data":{"chat_id":"c1"}})"});
    ws->stop();
    ws->send("typing.stopped", {});
    QVERIFY(!ws->isOpen());
}

void TstWebSocketService::stopClosesWithoutCodeOrReason()
{
    runSync(ws->start());
    FakeWebSocket *socket = f->server.lastWebSocket();
    // Watches the server's end of the connection, and before stop(), so that the close cannot be
    // missed.
    QSignalSpy ended(socket, &FakeWebSocket::closed);
    ws->stop();
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), kTestConditionLimitMs);
    // -1: the connection ended without a close frame; 1005: a close frame
    // without a status. Never a code the client chose.
    QVERIFY2(socket->closeCode() == -1 || socket->closeCode() == 1005,
             qPrintable(QString::number(socket->closeCode())));
}

void TstWebSocketService::reconnectScheduleAndReset()
{
    // The unit doubles with each attempt up to a cap of 15 units: attempt 3 gives 20 * 8 = 160 ms,
    // attempt 4 would give 320 and is held at 300. Attempt 40 checks that the cap still holds
    // where plain doubling would leave the range of a 32-bit count.
    QCOMPARE(ws->reconnectDelay(0), 20ms);
    QCOMPARE(ws->reconnectDelay(1), 40ms);
    QCOMPARE(ws->reconnectDelay(2), 80ms);
    QCOMPARE(ws->reconnectDelay(3), 160ms);
    QCOMPARE(ws->reconnectDelay(4), 300ms);
    QCOMPARE(ws->reconnectDelay(40), 300ms);

    // Just the upgrade is refused; the ticket route keeps answering, so every failed attempt uses
    // up a ticket.
    f->server.refuseUpgrades(FakeResponse::error(503, "down"));
    QSignalSpy opened(ws.get(), &WebSocketService::opened);
    runSync(ws->start());
    QCOMPARE(opened.count(), 0);
    QVERIFY(ws->reconnectPending());
    // 20 + 40 + 80 + 160 ms: five tickets within well under a second.
    QTRY_VERIFY_WITH_TIMEOUT(ws->attempt() >= 5, kTestConditionLimitMs);
    // At least, not exactly: attempts go on while the condition is being polled.
    QVERIFY(tickets >= 5);
    QVERIFY(ws->reconnectPending());
    f->server.acceptUpgrades();
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, kTestConditionLimitMs);
    // A successful open puts the schedule back to its shortest delay.
    QCOMPARE(ws->attempt(), 0);
}

void TstWebSocketService::serverClosingMidStreamReconnects()
{
    QSignalSpy opened(ws.get(), &WebSocketService::opened);
    runSync(ws->start());
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^ws: closed \\(1011 going away\\)$"));
    f->server.lastWebSocket()->close(1011, "going away");
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 2, kTestConditionLimitMs);
    QCOMPARE(f->server.webSockets().size(), 1);
    // The reconnect fetched a ticket of its own instead of using the first one again.
    QCOMPARE(tickets, 2);
    // Asked for anew, because the last socket is now the one from the reconnect. Ending without a
    // code or reason leads to a reconnect as well.
    f->server.lastWebSocket()->abort();
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 3, kTestConditionLimitMs);
    QCOMPARE(f->server.webSockets().size(), 1);
}

void TstWebSocketService::ticketFailureRetries()
{
    // Takes the place of the route from init(), so tickets no longer counts and the requests are
    // counted at the server.
    f->server.route("POST", "/api/v1/ws/ticket", FakeResponse::error(500, "boom"));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^ws: connect failed: ApiException\\(500, boom\\)"));
    runSync(ws->start());
    QVERIFY(ws->reconnectPending());
    QCOMPARE(f->server.allWebSockets().size(), 0);
    // The first request and two retries.
    QTRY_VERIFY_WITH_TIMEOUT(f->server.requestCount("POST", "/api/v1/ws/ticket") >= 3, kTestConditionLimitMs);
    ws->stop();
    QVERIFY(!ws->reconnectPending());
}

void TstWebSocketService::stopDuringTicketFetchOpensNothing()
{
    // The delay opens a gap between the request and its answer in which stop() can fall.
    f->server.setRouteFault("POST", "/api/v1/ws/ticket", FakeFault::delay(150));
    QSignalSpy opened(ws.get(), &WebSocketService::opened);
    auto starting = ws->start();
    // Without this wait stop() could come before the request was even sent, and the race would not
    // be tested.
    QVERIFY(f->server.waitForRequests("POST", "/api/v1/ws/ticket"));
    ws->stop();
    runSync(std::move(starting));
    // Twice the answer's delay, so a late socket or reconnect would have shown by now.
    QTest::qWait(300);
    QCOMPARE(opened.count(), 0);
    QCOMPARE(f->server.allWebSockets().size(), 0);
    QVERIFY(!ws->reconnectPending());
}

void TstWebSocketService::stopAndStartDuringTicketFetchLeaveOneSocket()
{
    f->server.setRouteFault("POST", "/api/v1/ws/ticket", FakeFault::delay(150));
    QSignalSpy opened(ws.get(), &WebSocketService::opened);
    auto first = ws->start();
    QVERIFY(f->server.waitForRequests("POST", "/api/v1/ws/ticket"));
    ws->stop();
    auto second = ws->start();
    runSync(std::move(first));
    runSync(std::move(second));
    // Longer than two delayed answers one after the other, 2 * 150 ms.
    QTest::qWait(400);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(f->server.webSockets().size(), 1);
    // Counts closed sockets too, so the abandoned start did not open one for a moment either.
    QCOMPARE(f->server.allWebSockets().size(), 1);
    QCOMPARE(f->server.lastWebSocket()->queryItem("ticket"), QStringLiteral("t2+/"));
}

void TstWebSocketService::destroyedDuringTicketFetch()
{
    f->server.setRouteFault("POST", "/api/v1/ws/ticket", FakeFault::delay(100));
    auto starting = ws->start();
    QVERIFY(f->server.waitForRequests("POST", "/api/v1/ws/ticket"));
    // The fixture and its api stay alive, so the answer still comes in and must not reach the
    // deleted service.
    ws.reset();
    QTest::qWait(300); // the ticket arrives for a service that is gone
    QCOMPARE(f->server.allWebSockets().size(), 0);
}

void TstWebSocketService::awayAndBack()
{
    runSync(ws->start());
    FakeWebSocket *socket = f->server.lastWebSocket();
    // The second call must send nothing: three calls, two texts. Waiting for two texts and then a
    // little longer would reveal a third.
    ws->appAway();
    ws->appAway();
    ws->appForegrounded();
    QVERIFY(socket->waitForTexts(2));
    QTest::qWait(50);
    QCOMPARE(socket->receivedTexts(),
             (QStringList{R"({"event":"app.state","data":{"state":"background"}})",
                          R"({"event":"app.state","data":{"state":"foreground"}})"}));
    QVERIFY(ws->isOpen());
}

void TstWebSocketService::connectWhileAwayCarriesBackground()
{
    ws->appAway();
    runSync(ws->start());
    FakeWebSocket *socket = f->server.lastWebSocket();
    QCOMPARE(socket->queryItem("state"), QStringLiteral("background"));
    // Being away is reported twice over, in the URL and as one app.state event after the connect.
    QVERIFY(socket->waitForTexts(1));
    QCOMPARE(socket->receivedEvents("app.state").size(), 1);
}

void TstWebSocketService::backgroundedClosesUnlessHeld()
{
    ws->setAwayCloseDelay(50ms);
    runSync(ws->start());
    QCOMPARE(ws->hold(), 1);
    ws->appBackgrounded();
    // Three times the close delay; the hold alone keeps the socket open.
    QTest::qWait(150);
    QVERIFY(ws->isOpen());
    ws->release();
    // One release too many leaves the count at 0 and not below, where a later hold would have no
    // effect.
    ws->release();
    QCOMPARE(ws->holdCount(), 0);
    ws->appBackgrounded();
    QTRY_VERIFY_WITH_TIMEOUT(!ws->isOpen(), kTestConditionLimitMs);
    QVERIFY(ws->isStopped());
    // Created after the first connect, so it counts just the reopening.
    QSignalSpy opened(ws.get(), &WebSocketService::opened);
    ws->appForegrounded();
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, kTestConditionLimitMs);
    QVERIFY(!f->server.lastWebSocket()->request().hasQueryItem("state"));
}

QTEST_GUILESS_MAIN(TstWebSocketService)
#include "tst_websocket_service.moc"
