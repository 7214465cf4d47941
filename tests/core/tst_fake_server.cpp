/*
 * Runs the fake HTTP and WebSocket server against real Qt clients and raw sockets, and compares
 * what the client got with what the server logged. A test usually listens on a free port,
 * registers routes, sends requests and then reads the answers and the request log. Faults can
 * stand on a route or be queued for one request, and they change how an answer is delivered.
 * Client and server share one thread and event loop, so waiting goes through helpers that keep the
 * loop running.
 */
#include "FakeServer.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonDocument>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWebSockets/QWebSocket>

// Lets a fault be stored in a column of the faults table and fetched again by the test.
Q_DECLARE_METATYPE(FakeFault)

namespace {

// Waits for the reply and gives it back (owned by the caller's manager).
QNetworkReply *finish(QNetworkReply *reply, int timeoutMs = 5000)
{
    // A reply that has already finished will not send the signal again, so waiting for it would
    // use up the whole timeout. If the time runs out, the reply comes back unfinished and the
    // caller's checks have to notice.
    if (!reply->isFinished())
        QSignalSpy(reply, &QNetworkReply::finished).wait(timeoutMs);
    return reply;
}

int statusOf(QNetworkReply *reply)
{
    // Without an HTTP answer, as after a dropped connection, the attribute is empty and the result
    // is 0.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QNetworkRequest jsonRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    // Without a content type Qt warns about a posted body and assumes a form, so JSON has to be
    // named.
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    return request;
}

} // namespace

class TestFakeServer : public QObject {
    Q_OBJECT
private slots:
    void routesMatchAndLogRequests();
    void envelopeHelpers();
    void faults_data();
    void faults();
    void hungAnswerCanBeReleased();
    void keepAliveReusesOneConnection();
    void pipelinedAndChunkedRequestBodies();
    void largeUploadIsCountedAndStallStopsReading();
    void tlsWithTheThrowAwayCa();
    void webSocketRoundTrip();
    void webSocketUpgradeCanBeRefusedOrDropped();
    void listenerCanStopAndResume();
};

void TestFakeServer::routesMatchAndLogRequests()
{
    FakeServer server;
    QVERIFY(server.listen());
    QVERIFY(server.origin().startsWith("http://127.0.0.1:"));
    QVERIFY(server.port() != 0);
    server.route("GET", "/api/v1/chats/{id}", [](const FakeRequest &r) {
        return FakeResponse::data(QJsonObject{{"id", r.param("id")}});
    });
    // A literal segment beats a placeholder, whatever the order of registration.
    server.route("GET", "/api/v1/chats/archived", FakeResponse::data("archived"));
    // The star takes the rest of the path, not one segment: the request for media/x/complete below
    // is answered by this route.
    server.route("POST", "/api/v1/media/*",
                 [](const FakeRequest &r) { return FakeResponse::data(r.jsonObject().value("n"), 201); });
    QSignalSpy received(&server, &FakeServer::requestReceived);

    QNetworkAccessManager manager;
    // The escaped slash must not split the segment: the route is matched on a%2Fb as one piece,
    // and the handler then gets the decoded a/b. The query covers a plus sign as a space, escaped
    // UTF-8 and a name without a value.
    QNetworkRequest get(server.url("/api/v1/chats/a%2Fb?q=hello+world&tag=%C3%A9%20x&flag"));
    get.setRawHeader("Authorization", "Bearer t0k");
    std::unique_ptr<QNetworkReply> reply(finish(manager.get(get)));
    QCOMPARE(statusOf(reply.get()), 200);
    QCOMPARE(reply->readAll(), QByteArray(R"({"data":{"id":"a/b"}})"));

    reply.reset(finish(manager.get(QNetworkRequest(server.url("/api/v1/chats/archived")))));
    QCOMPARE(reply->readAll(), QByteArray(R"({"data":"archived"})"));

    reply.reset(finish(manager.post(jsonRequest(server.url("/api/v1/media/x/complete")), R"({"n": 7})")));
    QCOMPARE(statusOf(reply.get()), 201);
    QCOMPARE(reply->readAll(), QByteArray(R"({"data":7})"));

    // No route takes DELETE, so the server answers 404 with an error envelope. The request is
    // logged all the same.
    reply.reset(finish(manager.deleteResource(QNetworkRequest(server.url("/api/v1/chats/1")))));
    QCOMPARE(statusOf(reply.get()), 404);
    QCOMPARE(QJsonDocument::fromJson(reply->readAll())["error"]["code"].toString(), QString("not_found"));

    // Four requests were sent one after another, each finished before the next, so the log's
    // positions follow the order above.
    QCOMPARE(received.size(), 4);
    const QList<FakeRequest> log = server.requests();
    QCOMPARE(log.size(), 4);
    const FakeRequest &first = log[0];
    QCOMPARE(first.method, QByteArray("GET"));
    // The log keeps both forms of the path. In the decoded one the escaped slash can no longer be
    // told from a separator.
    QCOMPARE(first.rawPath, QByteArray("/api/v1/chats/a%2Fb"));
    QCOMPARE(first.path, QString("/api/v1/chats/a/b"));
    QCOMPARE(first.param("id"), QString("a/b"));
    QCOMPARE(first.queryItem("q"), QString("hello world"));
    QCOMPARE(first.queryItem("tag"), QString::fromUtf8("\xc3\xa9 x"));
    QVERIFY(first.hasQueryItem("flag"));
    QVERIFY(!first.hasQueryItem("missing"));
    QCOMPARE(first.header("authorization"), QByteArray("Bearer t0k"));
    QCOMPARE(log[2].body, QByteArray(R"({"n": 7})"));
    // Counts the body as sent, with the space after the colon: eight bytes.
    QCOMPARE(log[2].bodyBytesReceived, qint64(8));
    QCOMPARE(log[3].method, QByteArray("DELETE"));
    // Counting goes by the pattern given here, not by the route that answered, so the request for
    // "archived" counts too. With any method the DELETE joins them and makes 3; the POST has
    // another path.
    QCOMPARE(server.requestCount("GET", "/api/v1/chats/{id}"), 2);
    QCOMPARE(server.requestCount("*", "/api/v1/chats/{id}"), 3);
    QCOMPARE(server.lastRequest().id, log[3].id);

    server.clearRequests();
    QVERIFY(server.requests().isEmpty());
}

void TestFakeServer::envelopeHelpers()
{
    const FakeResponse error =
        FakeResponse::error(429, "slow_down", "Wait", "phone", QJsonObject{{"n", 1}}, 12);
    QCOMPARE(error.status, 429);
    QCOMPARE(fakeHeaderValue(error.headers, "Retry-After"), QByteArray("12"));
    const QJsonObject body = QJsonDocument::fromJson(error.body)["error"].toObject();
    QCOMPARE(body, (QJsonObject{{"code", "slow_down"},
                                {"message", "Wait"},
                                {"field", "phone"},
                                {"details", QJsonObject{{"n", 1}}}}));
    // A field that was not given is written as null rather than left out, and the same goes for
    // the missing previous cursor below.
    QVERIFY(QJsonDocument::fromJson(FakeResponse::error(500, "x").body)["error"]["field"].isNull());

    const QJsonObject page = QJsonDocument::fromJson(FakeResponse::page({1, 2}, "next").body).object();
    QCOMPARE(page["data"].toArray(), (QJsonArray{1, 2}));
    QCOMPARE(page["meta"]["next_cursor"].toString(), QString("next"));
    QVERIFY(page["meta"]["prev_cursor"].isNull());

    // Any JSON value can be the data, also a bare text or number.
    QCOMPARE(FakeResponse::data(5).body, QByteArray(R"({"data":5})"));
    QCOMPARE(FakeResponse::json("text").body, QByteArray(R"("text")"));
    QCOMPARE(FakeResponse::noContent().status, 204);
}

void TestFakeServer::faults_data()
{
    QTest::addColumn<FakeFault>("fault");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("body");
    // A lower bound only: a slow machine may take longer, but an answer that comes sooner means
    // that the delay was skipped.
    QTest::addColumn<int>("minElapsedMs");

    const QByteArray full = R"({"data":{"text":"hello, world"}})";
    QTest::newRow("delay") << FakeFault::delay(150) << true << full << 150;
    QTest::newRow("chunked") << FakeFault::chunkedEncoding(5) << true << full << 0;
    QTest::newRow("chunked after delay") << FakeFault::chunkedEncoding(64).after(50) << true << full << 50;
    QTest::newRow("drop") << FakeFault::drop() << false << QByteArray() << 0;
    // The client reports a failed transfer here, so the body column stays empty and is not
    // compared.
    QTest::newRow("cut body") << FakeFault::cutBody() << false << QByteArray() << 0;
    // Correct as HTTP, since the nine bytes match the stated length, so the client reports no
    // error. What is broken is the JSON inside, which a caller finds only when parsing it.
    QTest::newRow("raw truncated json")
        << FakeFault::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n{\"data\":{") << true
        << QByteArray(R"({"data":{)") << 0;
    QTest::newRow("raw garbage") << FakeFault::rawBytes("<html>oops</html>\r\n\r\n") << false << QByteArray()
                                 << 0;
}

// Each fault set on the route: also a client that silently repeats a failed request meets it again.
void TestFakeServer::faults()
{
    QFETCH(FakeFault, fault);
    QFETCH(bool, ok);
    QFETCH(QByteArray, body);
    QFETCH(int, minElapsedMs);

    FakeServer server;
    QVERIFY(server.listen());
    server.route("GET", "/api/v1/text", FakeResponse::data(QJsonObject{{"text", "hello, world"}}));
    // This fault stays on the route until it is cleared, unlike the queued ones further down.
    server.setRouteFault("GET", "/api/v1/text", fault);
    QNetworkAccessManager manager;
    QElapsedTimer elapsed;
    elapsed.start();
    std::unique_ptr<QNetworkReply> reply(finish(manager.get(QNetworkRequest(server.url("/api/v1/text")))));
    // Tells an ended request from one that ran into the helper's timeout, before its error is
    // looked at.
    QVERIFY(reply->isFinished());
    QCOMPARE(reply->error() == QNetworkReply::NoError, ok);
    if (ok)
        QCOMPARE(reply->readAll(), body);
    // A chunked answer carries its own end mark, so it must not state a length as well.
    if (fault.chunked) {
        QCOMPARE(reply->rawHeader("Transfer-Encoding"), QByteArray("chunked"));
        QVERIFY(!reply->hasRawHeader("Content-Length"));
    }
    QVERIFY(elapsed.elapsed() >= minElapsedMs);
    // At least one and not exactly one, because the client may have repeated a failed request by
    // itself.
    QVERIFY(server.requestCount("GET", "/api/v1/text") >= 1);

    // Only that route: the next request elsewhere is answered normally.
    server.route("GET", "/api/v1/other", FakeResponse::data(1));
    reply.reset(finish(manager.get(QNetworkRequest(server.url("/api/v1/other")))));
    QCOMPARE(reply->error(), QNetworkReply::NoError);

    // As a one-time fault, queued for any path or for this route, it hits one request only
    // (a client may repeat a dropped request on its own; the repeat is answered normally).
    const std::function<void()> arms[] = {
        [&] { server.failNext(fault); },
        [&] { server.failNextOn("GET", "/api/v1/{name}", fault); },
    };
    for (const auto &arm : arms) {
        // Removes the standing fault of the first part. Left in place, it would also hit the
        // second request below, which has to be answered normally.
        server.clearFaults();
        arm();
        // Taken before the request, so a log that grew by more than one shows that the client
        // repeated it.
        const qsizetype before = server.requests().size();
        elapsed.restart();
        reply.reset(finish(manager.get(QNetworkRequest(server.url("/api/v1/text")))));
        QVERIFY(elapsed.elapsed() >= minElapsedMs);
        if (ok)
            QCOMPARE(reply->readAll(), body);
        else // the failure reached the client, or the client repeated the request
            QVERIFY(reply->error() != QNetworkReply::NoError || server.requests().size() > before + 1);
        // The queued fault was used up by the request before, so the same path now gives the full,
        // undisturbed answer.
        reply.reset(finish(manager.get(QNetworkRequest(server.url("/api/v1/text")))));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray(R"({"data":{"text":"hello, world"}})"));
    }
}

void TestFakeServer::hungAnswerCanBeReleased()
{
    FakeServer server;
    QVERIFY(server.listen());
    // This route holds its answer back until the test gives one through answerPending, while the
    // next route has an answer ready that the fault keeps from being sent. Both count as pending.
    server.route("GET", "/api/v1/held", FakeResponse::later());
    server.route("GET", "/api/v1/hang", FakeResponse::data("late"));
    server.setRouteFault("GET", "/api/v1/hang", FakeFault::hang());
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> held(manager.get(QNetworkRequest(server.url("/api/v1/held"))));
    std::unique_ptr<QNetworkReply> hung(manager.get(QNetworkRequest(server.url("/api/v1/hang"))));
    // Sending is asynchronous, so the test first waits until each request has reached the server.
    // Checking the pending list earlier could find it short.
    QVERIFY(server.waitForRequests("GET", "/api/v1/held"));
    QVERIFY(server.waitForRequests("GET", "/api/v1/hang"));
    QCOMPARE(server.pendingRequests().size(), 2);
    QVERIFY(!held->isFinished());
    QVERIFY(!hung->isFinished());

    const int heldId = server.requests("GET", "/api/v1/held").first().id;
    QVERIFY(server.answerPending(heldId, FakeResponse::data("now")));
    // An answered request is no longer pending, so a second answer is turned down and cannot write
    // a stray response onto the connection.
    QVERIFY(!server.answerPending(heldId, FakeResponse::data("twice")));
    QCOMPARE(finish(held.get())->readAll(), QByteArray(R"({"data":"now"})"));

    // The client gives up: the held request leaves the pending list.
    hung->abort();
    // The server learns of the abort through the closing connection, so the list empties a little
    // later and has to be polled.
    QTRY_VERIFY(server.pendingRequests().isEmpty());
}

void TestFakeServer::keepAliveReusesOneConnection()
{
    FakeServer server;
    QVERIFY(server.listen());
    server.route("*", "/api/v1/n", [](const FakeRequest &r) { return FakeResponse::data(r.id); });
    QNetworkAccessManager manager;
    // Each request is finished before the next starts, which lets the client reuse its connection;
    // requests sent side by side could open several.
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<QNetworkReply> reply(finish(manager.get(QNetworkRequest(server.url("/api/v1/n")))));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        // The body has to be read to its end. Bytes left over on the connection would be taken for
        // the start of the next request.
        reply.reset(finish(manager.post(jsonRequest(server.url("/api/v1/n")), QByteArray(1000, 'x'))));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
    }
    QCOMPARE(server.connectionCount(), 1);
    // Three rounds of one GET and one POST make six requests, and all of them must name the same
    // connection.
    QCOMPARE(server.requests().size(), 6);
    for (const FakeRequest &request : server.requests())
        QCOMPARE(request.connectionId, server.requests().first().connectionId);
}

// Two requests in one write, the second with a chunked body, then one that asks to close.
void TestFakeServer::pipelinedAndChunkedRequestBodies()
{
    FakeServer server;
    QVERIFY(server.listen());
    server.route("POST", "/echo",
                 [](const FakeRequest &r) { return FakeResponse::raw(200, r.body, "text/plain"); });
    // A plain socket gives control over the exact bytes and puts three requests into one write.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(socket.waitForConnected(5000));
    // The end of each body must be found exactly, as the next request follows at once. Chunk sizes
    // are hexadecimal, so the 3 and the A stand for 3 + 10 = 13 bytes of body. The chunk extension
    // and the trailer belong to the framing and must not show up in it.
    socket.write("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
                 "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                 "3\r\nabc\r\nA;ext=1\r\n0123456789\r\n0\r\nX-Trailer: 1\r\n\r\n"
                 "POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    QByteArray answer;
    // The comma expression reads what has arrived and then tests the state, on each poll. The
    // third request asks to close, so the disconnect marks the end of all the answers.
    QTRY_VERIFY((answer += socket.readAll(), socket.state() == QAbstractSocket::UnconnectedState));
    // Picks up bytes that came in between the last read and the disconnect.
    answer += socket.readAll();
    QCOMPARE(answer.count("HTTP/1.1 200 OK"), 3);
    // The blank line right before the text ties it to the start of a body, so each echo is seen as
    // the whole beginning of its own answer.
    QVERIFY(answer.contains("\r\n\r\nhello"));
    QVERIFY(answer.contains("\r\n\r\nabc0123456789"));
    QVERIFY(answer.contains("Connection: close"));
    const auto log = server.requests();
    QCOMPARE(log.size(), 3);
    QCOMPARE(log[1].body, QByteArray("abc0123456789"));
    // All three requests came over one connection. This is checked before the second socket below
    // connects and raises the count.
    QCOMPARE(server.connectionCount(), 1);

    // A head that is not HTTP gets 400 and the connection ends.
    QTcpSocket bad;
    bad.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(bad.waitForConnected(5000));
    bad.write("NONSENSE\r\n\r\n");
    QByteArray badAnswer;
    QTRY_VERIFY((badAnswer += bad.readAll(), bad.state() == QAbstractSocket::UnconnectedState));
    badAnswer += bad.readAll();
    QVERIFY(badAnswer.startsWith("HTTP/1.1 400"));
}

void TestFakeServer::largeUploadIsCountedAndStallStopsReading()
{
    FakeServer server;
    QVERIFY(server.listen());
    server.route("PUT", "/upload/{part}",
                 [](const FakeRequest &) { return FakeResponse::noContent().withHeader("ETag", "\"e1\""); });
    QNetworkAccessManager manager;
    QByteArray body(5 * 1024 * 1024, '\0');
    // The values repeat every 251 bytes, a prime, so the pattern does not line up with blocks of a
    // power of two. A block that was lost, doubled or moved would change the body.
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char(i * 31 % 251);
    QSignalSpy progress(&server, &FakeServer::bodyBytesReceived);
    std::unique_ptr<QNetworkReply> reply(
        finish(manager.put(QNetworkRequest(server.url("/upload/1")), body), 20000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->rawHeader("etag"), QByteArray("\"e1\""));
    QCOMPARE(server.lastRequest().bodyBytesReceived, qint64(body.size()));
    // Compared with a plain test, so a failure does not try to print five mebibytes.
    QVERIFY(server.lastRequest().body == body);
    QCOMPARE(server.totalBodyBytesReceived(), qint64(body.size()));
    QVERIFY(!progress.isEmpty());
    // The second argument is the running count for the request, so the last signal has to carry
    // the full size.
    QCOMPARE(progress.last().at(1).toLongLong(), qint64(body.size()));

    // A stall stops reading after 1000 bytes: the client cannot hand over the rest.
    const QByteArray big(32 * 1024 * 1024, 'u');
    server.setRouteFault("PUT", "/upload/{part}", FakeFault::stallBody(1000));
    qint64 sent = 0;
    // Not passed to finish(), because this request cannot end while the server has stopped
    // reading.
    reply.reset(manager.put(QNetworkRequest(server.url("/upload/2")), big));
    connect(reply.get(), &QNetworkReply::uploadProgress, this, [&](qint64 done, qint64) { sent = done; });
    // A stalled request is in the log although its body is incomplete, so it can be waited for and
    // looked up like others.
    QVERIFY(server.waitForRequests("PUT", "/upload/2"));
    const FakeRequest stalled = server.requests("PUT", "/upload/2").first();
    QCOMPARE(stalled.bodyBytesReceived, qint64(1000));
    // Time for the client to hand over what the socket buffers take. The 32 MiB body is meant to
    // be far larger than those, so the progress has to stop short of the end.
    QTest::qWait(300);
    QVERIFY(!reply->isFinished());
    QVERIFY(sent < big.size());
    // The stalled request has had no answer and is the only one pending; the upload before it was
    // answered.
    QCOMPARE(server.pendingRequests(), QList<int>{stalled.id});
    reply->abort();
}

void TestFakeServer::tlsWithTheThrowAwayCa()
{
    FakeServer server;
    QVERIFY(server.listen(FakeServer::Scheme::Https));
    QVERIFY(server.origin().startsWith("https://127.0.0.1:"));
    QVERIFY(server.caCertificate().isSelfSigned());
    // The CA signs itself, and the server's certificate names it as its issuer. The client
    // configuration used below is what makes the CA known to a client.
    QCOMPARE(server.serverCertificate().issuerDisplayName(), server.caCertificate().subjectDisplayName());
    const auto names = server.serverCertificate().subjectAlternativeNames();
    // The address in the server's URLs has to be among the certificate's names, or the client
    // would refuse it even with the CA known.
    QVERIFY(names.values(QSsl::IpAddressEntry).contains("127.0.0.1"));
    QVERIFY(names.values(QSsl::DnsEntry).contains("localhost"));
    server.route("GET", "/api/v1/users/me", FakeResponse::data(QJsonObject{{"id", "1"}}));

    QNetworkAccessManager manager;
    QNetworkRequest trusted(server.url("/api/v1/users/me"));
    trusted.setSslConfiguration(server.identity().clientConfiguration());
    std::unique_ptr<QNetworkReply> reply(finish(manager.get(trusted)));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray(R"({"data":{"id":"1"}})"));
    QVERIFY(server.lastRequest().tls);

    // The system trust store does not know the CA.
    QNetworkAccessManager other;
    reply.reset(finish(other.get(QNetworkRequest(server.url("/api/v1/users/me")))));
    QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);

    // A certificate that expired is refused even with the CA trusted.
    const FakeTlsIdentity expired = FakeTlsIdentity::create({"127.0.0.1"}, "Expired CA", -1);
    QVERIFY(!expired.isNull());
    QVERIFY(expired.serverCertificate.expiryDate() < QDateTime::currentDateTimeUtc());
    FakeServer stale;
    QVERIFY(stale.listen(FakeServer::Scheme::Https, 0, expired));
    QNetworkRequest staleRequest(stale.url("/"));
    // The client knows this CA and the address is in the certificate, which leaves the expiry as
    // the reason for the refusal.
    staleRequest.setSslConfiguration(expired.clientConfiguration());
    reply.reset(finish(manager.get(staleRequest)));
    QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);

    // WSS with the CA trusted.
    QWebSocket socket;
    socket.setSslConfiguration(server.identity().clientConfiguration());
    QSignalSpy connected(&socket, &QWebSocket::connected);
    socket.open(QUrl(server.wsOrigin() + "/ws?ticket=t"));
    QVERIFY(connected.wait(kTestConditionLimitMs));
    // The client can report the connection before the server has its socket object ready, so the
    // server's side is waited for separately.
    QVERIFY(server.waitForWebSocket());
    QCOMPARE(server.lastWebSocket()->queryItem("ticket"), QString("t"));
}

void TestFakeServer::webSocketRoundTrip()
{
    FakeServer server;
    QVERIFY(server.listen());
    QSignalSpy serverTexts(&server, &FakeServer::webSocketText);
    QWebSocket client;
    QStringList clientTexts;
    connect(&client, &QWebSocket::textMessageReceived, this, [&](const QString &t) { clientTexts << t; });
    QSignalSpy connected(&client, &QWebSocket::connected);
    // An escaped plus stays a plus, while a bare plus in the version text becomes a space. The
    // checks below cover both.
    client.open(QUrl(server.wsOrigin() +
                     "/ws?ticket=abc%2B1&v=3&app_version=Kestrano+1.0+%28linux%29&state=background"));
    QVERIFY(connected.wait(kTestConditionLimitMs));
    FakeWebSocket *socket = server.waitForWebSocket();
    QVERIFY(socket);
    QCOMPARE(socket->queryItem("ticket"), QString("abc+1"));
    QCOMPARE(socket->queryItem("v"), QString("3"));
    QCOMPARE(socket->queryItem("app_version"), QString("Kestrano 1.0 (linux)"));
    QCOMPARE(socket->queryItem("state"), QString("background"));
    // The upgrade begins as an ordinary GET, so it is in the request log too.
    QCOMPARE(server.requestCount("GET", "/ws"), 1);

    // Client to server: a small frame and one large enough for the 64-bit length.
    const QString large(70000, QChar('z'));
    client.sendTextMessage(R"({"event":"app.state","data":{"state":"foreground"}})");
    client.sendTextMessage(large);
    QVERIFY(socket->waitForTexts(2));
    QCOMPARE(socket->receivedTexts().last(), large);
    // Both texts were received, but the long one is no JSON event, so it is not counted here.
    QCOMPARE(socket->receivedEvents("app.state").size(), 1);
    QCOMPARE(socket->receivedEvents("app.state").first()["data"].toObject()["state"].toString(),
             QString("foreground"));
    QCOMPARE(serverTexts.size(), 2);

    // Server to client: an event with "v", a malformed text, a mid-size frame, a broadcast.
    socket->sendEvent("message.new", QJsonObject{{"id", "9"}}, 3);
    // Sent as it stands, without an envelope, so that a client can be given text it cannot parse.
    socket->sendText("{not json");
    socket->sendText(QString(300, QChar('m')));
    server.broadcastEvent("typing.started");
    // Messages keep their order on one connection, so the positions checked below match the order
    // of sending. The broadcast is the fourth.
    QTRY_COMPARE(clientTexts.size(), 4);
    QCOMPARE(QJsonDocument::fromJson(clientTexts[0].toUtf8()).object(),
             (QJsonObject{{"event", "message.new"}, {"data", QJsonObject{{"id", "9"}}}, {"v", 3}}));
    QCOMPARE(clientTexts[1], QString("{not json"));
    QCOMPARE(clientTexts[2].size(), 300);

    // The server closes with a code; the client sees it.
    QSignalSpy clientClosed(&client, &QWebSocket::disconnected);
    // Both spies are in place before the close, since each side reports it on its own and either
    // may be first.
    QSignalSpy serverClosed(&server, &FakeServer::webSocketClosed);
    socket->close(4001, "bye");
    QVERIFY(clientClosed.wait(kTestConditionLimitMs));
    QCOMPARE(int(client.closeCode()), 4001);
    QCOMPARE(client.closeReason(), QString("bye"));
    QTRY_COMPARE(serverClosed.size(), 1);
    // A closed socket leaves the list of open ones but stays in the full list, so its texts and
    // close code can still be read.
    QVERIFY(server.webSockets().isEmpty());
    QCOMPARE(server.allWebSockets().size(), 1);

    // The client closes; the server hears the code.
    QWebSocket second;
    QSignalSpy secondConnected(&second, &QWebSocket::connected);
    second.open(QUrl(server.wsOrigin() + "/ws?ticket=2"));
    QVERIFY(secondConnected.wait(kTestConditionLimitMs));
    // The count includes the closed first socket, so the second client is waited for as number 2.
    FakeWebSocket *other = server.waitForWebSocket(2);
    QVERIFY(other);
    second.close(QWebSocketProtocol::CloseCodeGoingAway);
    QTRY_VERIFY(!other->isOpen());
    QCOMPARE(other->closeCode(), int(QWebSocketProtocol::CloseCodeGoingAway));
}

void TestFakeServer::webSocketUpgradeCanBeRefusedOrDropped()
{
    FakeServer server;
    QVERIFY(server.listen());
    // Upgrades get this plain HTTP answer instead of a switch to WebSocket, until acceptUpgrades()
    // is called.
    server.refuseUpgrades(FakeResponse::error(401, "bad_ticket"));
    QWebSocket client;
    QSignalSpy connected(&client, &QWebSocket::connected);
    QSignalSpy errors(&client, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error));
    client.open(QUrl(server.wsOrigin() + "/ws?ticket=old"));
    QVERIFY(errors.wait(kTestConditionLimitMs));
    QCOMPARE(connected.size(), 0);
    QVERIFY(server.allWebSockets().isEmpty());
    // The refused attempt leaves no socket behind, but its request is logged with the ticket.
    QCOMPARE(server.requests("GET", "/ws").first().queryItem("ticket"), QString("old"));

    server.acceptUpgrades();
    // The queued fault takes the next request whatever its kind, and here that is the upgrade. The
    // connection ends before a socket exists on the server, so the client reports a disconnect.
    server.failNext(FakeFault::drop());
    QWebSocket dropped;
    QSignalSpy droppedDisconnected(&dropped, &QWebSocket::disconnected);
    dropped.open(QUrl(server.wsOrigin() + "/ws?ticket=x"));
    QVERIFY(droppedDisconnected.wait(kTestConditionLimitMs));
    QVERIFY(server.allWebSockets().isEmpty());

    // A broken frame reaches the client as it stands; a raw socket shows the bytes.
    QWebSocket good;
    QSignalSpy goodConnected(&good, &QWebSocket::connected);
    QSignalSpy goodDisconnected(&good, &QWebSocket::disconnected);
    good.open(QUrl(server.wsOrigin() + "/ws?ticket=y"));
    QVERIFY(goodConnected.wait(kTestConditionLimitMs));
    // The refused and the dropped attempt never became sockets, so this one is the first the
    // server knows.
    FakeWebSocket *socket = server.waitForWebSocket();
    QVERIFY(socket);
    // The three bytes are the frame's head, a length of one and the single byte of content. The
    // size is passed along, so the text is taken as raw bytes and not up to a terminator.
    socket->sendRaw(QByteArray("\x83\x01x", 3)); // reserved opcode 3: the client must drop the connection
    QVERIFY(goodDisconnected.wait(kTestConditionLimitMs));
}

void TestFakeServer::listenerCanStopAndResume()
{
    FakeServer server;
    QVERIFY(server.listen());
    server.route("GET", "/ping", FakeResponse::data(true));
    // Kept to compare with later: addresses handed out before the stop stay usable only if the
    // server comes back on the same port.
    const quint16 port = server.port();
    server.stopListening();
    QVERIFY(!server.isListening());
    QNetworkAccessManager manager;
    // The server still builds its address while stopped, and nothing listens there, so the client
    // is refused at once instead of running into a timeout.
    std::unique_ptr<QNetworkReply> reply(finish(manager.get(QNetworkRequest(server.url("/ping")))));
    QCOMPARE(reply->error(), QNetworkReply::ConnectionRefusedError);
    QVERIFY(server.resumeListening());
    QCOMPARE(server.port(), port);
    // The route registered before the stop still answers, so stopping affects the listener and not
    // the server's setup.
    reply.reset(finish(manager.get(QNetworkRequest(server.url("/ping")))));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
}

QTEST_GUILESS_MAIN(TestFakeServer)
#include "tst_fake_server.moc"
