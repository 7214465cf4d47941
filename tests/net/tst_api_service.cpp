// The request core against the fake server: headers, envelopes, token
// renewal, errors, bad answers and time limits.
#include "tst_api_fixture.h"

#include "FakeHttp2Server.h"
#include "FakeSlowDoor.h"
#include "core/net/ApiReplyGuard.h"
#include "core/net/NetworkFactory.h"
#include "core/net/OriginQueue.h"
#include "core/net/ProxyAccessManager.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QScopeGuard>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <algorithm>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(FakeResponse)
Q_DECLARE_METATYPE(QNetworkAccessManager::Operation)

namespace {

// A reply ended the way the network stack ended it: its status, announced
// length, the body bytes that arrived and the error it was given.
class EndedReply : public QNetworkReply {
public:
    EndedReply(QNetworkAccessManager::Operation operation, int status, qint64 announced, QObject *parent)
        : QNetworkReply(parent)
    {
        setOperation(operation);
        if (status > 0)
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        if (announced >= 0)
            setHeader(QNetworkRequest::ContentLengthHeader, announced);
        open(QIODevice::ReadOnly);
    }
    void end(qint64 received, NetworkError error)
    {
        if (received >= 0)
            emit downloadProgress(received, received);
        if (error != NoError)
            setError(error, QStringLiteral("ended"));
        setFinished(true);
    }
    void abort() override {}

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

// A request as the origin queue sees it: its address, and its end.
class QueuedReply : public QNetworkReply {
public:
    explicit QueuedReply(const QUrl &url)
    {
        setUrl(url);
        open(QIODevice::ReadOnly);
    }
    void end()
    {
        setFinished(true);
        emit finished();
    }
    void abort() override {}

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

// Awaits the request and appends how it ended: "no error" or the code it
// raised.
QCoro::Task<> recordCode(QStringList &codes, QCoro::Task<ApiAnswer> request)
{
    try {
        co_await std::move(request);
        codes << QStringLiteral("no error");
    } catch (const ApiException &e) {
        codes << e.code();
    }
}

} // namespace

class TstApiService : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        f = std::make_unique<ApiFixture>();
        QVERIFY(f->start());
    }
    void cleanup() { f.reset(); }

    void headersBodyAndEnvelope();
    void noAccessTokenAndNoRefreshToken();
    void threeUnauthorizedShareOneRenewal();
    void repeatedUnauthorizedIsNotRenewedAgain();
    void renewalRefusedOrFailed_data();
    void renewalRefusedOrFailed();
    void refusedRenewalSignsOutOnlyItsAccount();
    void badAnswers_data();
    void badAnswers();
    void answerThatNeverComes();
    void queuedRequestsAreTimedFromWhenTheyLeave();
    void silentServerGetsTheWholeLimit_data();
    void silentServerGetsTheWholeLimit();
    void silentServerEndsTheRequestOneLimitAfterItLeft_data();
    void silentServerEndsTheRequestOneLimitAfterItLeft();
    void connectionSetUpIsNotCountedInTheLimit_data();
    void connectionSetUpIsNotCountedInTheLimit();
    void sharedConnectionCarriesEveryRequestAtOnce();
    void aConnectionOpenedAgainIsWaitedFor();
    void replyEndsAsTransportFailure_data();
    void replyEndsAsTransportFailure();
    void droppedKeptAliveConnectionIsNotResentForWrites_data();
    void droppedKeptAliveConnectionIsNotResentForWrites();
    void noContent();
    void largeIntegersStayExact();
    void idsCannotReachAnotherEndpoint();
    void installIdIsStable();
    void resetConnectionsKeepsWorking();

private:
    std::unique_ptr<ApiFixture> f;
};

void TstApiService::headersBodyAndEnvelope()
{
    f->server.route("POST", "/api/v1/things", FakeResponse::page({1, 2}, "next"));
    ApiService::Options options;
    options.extraHeaders = {{"X-Unlock-Token", "t1"}, {"X-Unlock-Token", "t2"}};
    const ApiAnswer answer = runSync(
        f->api->request("POST", "/api/v1/things", ApiService::encodeBody(QJsonObject{{"a", 1}}), options));
    QCOMPARE(answer.data.toArray(), (QJsonArray{1, 2}));
    QCOMPARE(answer.meta.toObject().value("next_cursor").toString(), QStringLiteral("next"));

    const FakeRequest r = f->server.lastRequest();
    QCOMPARE(r.header("Authorization"), QByteArray("Bearer a1"));
    QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(r.header("X-Unlock-Token"), QByteArray("t2"));
    QCOMPARE(r.jsonObject(), (QJsonObject{{"a", 1}}));

    // GET carries the JSON content type as well, and no body.
    f->server.route("GET", "/api/v1/users/me", FakeResponse::data(QJsonObject{{"id", "u1"}}));
    QCOMPARE(runSync(f->api->get("/api/v1/users/me")).data.toObject().value("id").toString(),
             QStringLiteral("u1"));
    QCOMPARE(f->server.lastRequest().header("Content-Type"), QByteArray("application/json"));
    QVERIFY(f->server.lastRequest().body.isEmpty());
}

void TstApiService::noAccessTokenAndNoRefreshToken()
{
    f = std::make_unique<ApiFixture>();
    QVERIFY(f->start(false));
    f->server.route("GET", "/api/v1/x", FakeResponse::error(401, "unauthorized"));
    const auto error = ApiFixture::failure(f->api->get("/api/v1/x"));
    QVERIFY(error);
    QCOMPARE(error->status(), 401);
    QVERIFY(!f->server.lastRequest().hasHeader("Authorization"));
    QCOMPARE(f->server.requestCount("POST", "/api/v1/auth/refresh"), 0);
}

void TstApiService::threeUnauthorizedShareOneRenewal()
{
    f->server.route("GET", "/api/v1/item/{n}", [](const FakeRequest &r) {
        if (r.header("Authorization") != "Bearer a2")
            return FakeResponse::error(401, "token_expired");
        return FakeResponse::data(r.param("n"));
    });
    f->server.route("POST", "/api/v1/auth/refresh", [](const FakeRequest &r) {
        FakeResponse answer =
            FakeResponse::data(QJsonObject{{"access_token", "a2"}, {"refresh_token", "r2"}});
        answer.fault = FakeFault::delay(150); // all three 401s arrive while it runs
        return answer;
    });

    QStringList results;
    auto all = [&]() -> QCoro::Task<> {
        auto first = f->api->get("/api/v1/item/1");
        auto second = f->api->get("/api/v1/item/2");
        auto third = f->api->get("/api/v1/item/3");
        results << (co_await std::move(first)).data.toString();
        results << (co_await std::move(second)).data.toString();
        results << (co_await std::move(third)).data.toString();
    };
    runSync(all());
    QCOMPARE(results, (QStringList{"1", "2", "3"}));
    QCOMPARE(f->server.requestCount("POST", "/api/v1/auth/refresh"), 1);
    const FakeRequest renewal = f->server.requests("POST", "/api/v1/auth/refresh").first();
    QVERIFY(!renewal.hasHeader("Authorization"));
    QCOMPARE(renewal.jsonObject(), (QJsonObject{{"refresh_token", "r1"}}));
    QCOMPARE(f->server.requestCount("GET", "/api/v1/item/{n}"), 6);
    QCOMPARE(*runSync(f->tokens->accessToken()), QStringLiteral("a2"));
    QCOMPARE(*runSync(f->tokens->refreshToken()), QStringLiteral("r2"));
}

void TstApiService::repeatedUnauthorizedIsNotRenewedAgain()
{
    f->server.route("GET", "/api/v1/x", FakeResponse::error(401, "nope", "Not allowed."));
    f->server.route("POST", "/api/v1/auth/refresh",
                    FakeResponse::data(QJsonObject{{"access_token", "a2"}, {"refresh_token", "r2"}}));
    const auto error = ApiFixture::failure(f->api->get("/api/v1/x"));
    QVERIFY(error);
    QCOMPARE(error->status(), 401);
    QCOMPARE(error->message(), QStringLiteral("Not allowed."));
    QCOMPARE(f->server.requestCount("POST", "/api/v1/auth/refresh"), 1);
    QCOMPARE(f->server.requestCount("GET", "/api/v1/x"), 2);
}

void TstApiService::renewalRefusedOrFailed_data()
{
    QTest::addColumn<FakeResponse>("renewal"); // the answer to the token renewal
    QTest::addColumn<int>("status");           // of the error the request ends with
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("sessionEnds");
    QTest::addColumn<QString>("banned"); // the ban text, empty when none
    const QString expired = QStringLiteral("token_expired");
    QTest::newRow("503 keeps the session")
        << FakeResponse::error(503, "unavailable") << 401 << expired << false << "";
    QTest::newRow("201 keeps the session")
        << FakeResponse::data(QJsonObject{}, 201) << 401 << expired << false << "";
    QTest::newRow("401 on the renewal ends it")
        << FakeResponse::error(401, "invalid_refresh_token") << 401 << expired << true << "";
    QTest::newRow("403 banned without message") << FakeResponse::error(403, "account_banned") << 401
                                                << expired << true << "This account has been banned.";
    QTest::newRow("answer without both tokens") << FakeResponse::data(QJsonObject{{"access_token", "a2"}})
                                                << 200 << "invalid_response" << false << "";
    QTest::newRow("unreachable") << FakeResponse::data(QJsonObject{}).withFault(FakeFault::drop()) << 0
                                 << "network_unavailable" << false << "";
}

void TstApiService::renewalRefusedOrFailed()
{
    QFETCH(FakeResponse, renewal);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(bool, sessionEnds);
    QFETCH(QString, banned);
    f->server.route("GET", "/api/v1/x", FakeResponse::error(401, "token_expired"));
    f->server.route("POST", "/api/v1/auth/refresh", renewal);
    QSignalSpy ended(f->api.get(), &ApiService::sessionEnded);

    const auto error = ApiFixture::failure(f->api->get("/api/v1/x"));
    QVERIFY(error);
    QCOMPARE(error->status(), status);
    QCOMPARE(error->code(), code);
    QCOMPARE(ended.count(), sessionEnds ? 1 : 0);
    QCOMPARE(runSync(f->tokens->activeAccount()).has_value(), !sessionEnds);
    if (!sessionEnds) {
        // A renewal that did not go through changes neither token.
        QCOMPARE(*runSync(f->tokens->refreshToken()), QStringLiteral("r1"));
        QCOMPARE(*runSync(f->tokens->accessToken()), QStringLiteral("a1"));
    }
    QCOMPARE(f->api->bannedError().has_value(), !banned.isEmpty());
    if (!banned.isEmpty()) {
        const auto ban = f->api->takeBannedError();
        QCOMPARE(ban->message(), banned);
        QCOMPARE(ban->status(), 403);
        QVERIFY(!f->api->bannedError());
    }
}

void TstApiService::refusedRenewalSignsOutOnlyItsAccount()
{
    // The user switches to another account while u1's renewal is on its way;
    // the refusal must sign out u1, not the account active by then.
    f->server.route("GET", "/api/v1/x", FakeResponse::error(401, "token_expired"));
    FakeResponse refused = FakeResponse::error(401, "invalid_refresh_token");
    refused.fault = FakeFault::delay(300);
    f->server.route("POST", "/api/v1/auth/refresh", refused);

    QCoro::Task<ApiAnswer> request = f->api->get("/api/v1/x");
    QVERIFY(f->server.waitForRequests("POST", "/api/v1/auth/refresh"));
    runSync(f->tokens->addAccount(StoredAccount("u2", "+15550111", std::nullopt, "b1", "s1")));
    const auto error = ApiFixture::failure(std::move(request));
    QVERIFY(error);

    const QList<StoredAccount> left = runSync(f->tokens->accounts());
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().userId(), QStringLiteral("u2"));
    QCOMPARE(*runSync(f->tokens->activeUserId()), QStringLiteral("u2"));
}

void TstApiService::badAnswers_data()
{
    QTest::addColumn<FakeResponse>("response");
    QTest::addColumn<int>("status"); // of the raised error; -1: no error, the data is none
    QTest::addColumn<QString>("code");
    QTest::addColumn<qint64>("retryAfter"); // -1: none
    QTest::newRow("html error page") << FakeResponse::raw(502, "<html>Bad gateway</html>", "text/html") << 502
                                     << "unknown_error" << qint64(-1);
    QTest::newRow("500 without body")
        << FakeResponse::raw(500, QByteArray()) << 500 << "unknown_error" << qint64(-1);
    QTest::newRow("truncated json success")
        << FakeResponse::raw(200, "{\"data\": {\"id\"") << -1 << "" << qint64(-1);
    QTest::newRow("success not an object") << FakeResponse::raw(200, "[1,2]") << -1 << "" << qint64(-1);
    QTest::newRow("error envelope wrongly typed") << FakeResponse::raw(400, R"({"error":{"message":["x"]}})")
                                                  << 400 << "invalid_response" << qint64(-1);
    QTest::newRow("retry-after seconds") << FakeResponse::error(429, "slow_down", "Slow down.", {}, {}, 30)
                                         << 429 << "slow_down" << qint64(30);
    QTest::newRow("retry-after date")
        << FakeResponse::error(429, "slow_down").withHeader("retry-after", "Wed, 21 Oct 2026 07:28:00 GMT")
        << 429 << "slow_down" << qint64(-1);
    QTest::newRow("closed mid-body")
        << FakeResponse::data(QJsonObject{{"x", QString(4000, 'x')}}).withFault(FakeFault::cutBody()) << 0
        << "network_unavailable" << qint64(-1);
    QTest::newRow("dropped connection")
        << FakeResponse::data(1).withFault(FakeFault::drop()) << 0 << "network_unavailable" << qint64(-1);
    QTest::newRow("chunked success") << FakeResponse::data(7).withFault(FakeFault::chunkedEncoding(3)) << -1
                                     << "" << qint64(-1);
}

void TstApiService::badAnswers()
{
    QFETCH(FakeResponse, response);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(qint64, retryAfter);
    f->server.route("GET", "/api/v1/bad", response);
    if (status < 0) {
        const ApiAnswer answer = runSync(f->api->get("/api/v1/bad"));
        if (response.fault.chunked)
            QCOMPARE(answer.data.toInteger(), 7);
        else
            QVERIFY(answer.data.isUndefined());
        return;
    }
    const auto error = ApiFixture::failure(f->api->get("/api/v1/bad"));
    QVERIFY(error);
    QCOMPARE(error->status(), status);
    QCOMPARE(error->code(), code);
    QCOMPARE(error->retryAfter().has_value(), retryAfter >= 0);
    if (retryAfter >= 0)
        QCOMPARE(error->retryAfter()->count(), retryAfter);
}

void TstApiService::answerThatNeverComes()
{
    f->api->setRequestTimeout(300ms);
    f->server.setRouteFault("GET", "/api/v1/slow", FakeFault::hang());
    QElapsedTimer clock;
    clock.start();
    const auto error = ApiFixture::failure(f->api->get("/api/v1/slow"));
    QVERIFY(error);
    QCOMPARE(error->code(), QStringLiteral("network_unavailable"));
    QVERIFY(clock.elapsed() >= 250);
    // The set limit, not the default 30 seconds, ended it.
    QVERIFY(clock.elapsed() < 20000);
}

void TstApiService::queuedRequestsAreTimedFromWhenTheyLeave()
{
    // Qt opens at most six connections to one host: of 18 requests answered
    // a second after they arrive, the last ones leave two seconds after they
    // were made, and one made with them leaves later still. Each gets its
    // whole limit from when it goes out.
    f->api->setRequestTimeout(2500ms);
    f->server.route("GET", "/api/v1/slow", FakeResponse::data(true));
    f->server.setRouteFault("GET", "/api/v1/slow", FakeFault::delay(1000));
    f->server.route("GET", "/api/v1/last", FakeResponse::data(true));
    QStringList codes;
    const auto recorded = [&codes](QCoro::Task<ApiAnswer> request) {
        return recordCode(codes, std::move(request));
    };
    std::vector<QCoro::Task<>> running;
    for (int i = 0; i < 18; ++i)
        running.push_back(recorded(f->api->get("/api/v1/slow")));
    running.push_back(recorded(f->api->get("/api/v1/last")));
    for (auto &request : running)
        runSync(std::move(request));
    QCOMPARE(codes, QStringList(running.size(), QStringLiteral("no error")));
    QCOMPARE(f->server.requestCount("GET", "/api/v1/last"), 1);
}

void TstApiService::silentServerGetsTheWholeLimit_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("before"); // how the connection came to be
    const QList<QPair<QByteArray, QString>> cases = {
        {"GET", "fresh"},
        {"POST", "reused"},
        {"GET", "dropped"},
        // Qt opens a new socket to repeat a GET whose first try was cut.
        {"GET", "repeated"},
        // More requests than Qt opens connections to one host: Qt tells one
        // request that a socket starts connecting and sends another on it.
        {"GET", "crowded"},
        {"POST", "crowded"},
        // Qt repeats the dropped ones first; the sockets it opens for them are
        // told to the requests still queued.
        {"GET", "crowded and dropped"}};
    for (const bool tls : {false, true}) {
        for (const auto &[method, before] : cases)
            QTest::addRow("%s %s, %s connection", tls ? "https" : "http", method.constData(),
                          qPrintable(before))
                << tls << method << before;
    }
}

void TstApiService::silentServerGetsTheWholeLimit()
{
    // The connection time-out covers opening a connection only: a server that
    // accepted it and stays silent gets the request's whole limit, whatever
    // way the connection was opened. The connection time-out is let pass at
    // once (every opening still timed ends as its timer would), so the test
    // does not depend on how fast the machine opens connections.
    QFETCH(bool, tls);
    QFETCH(QByteArray, method);
    QFETCH(QString, before);
    f = std::make_unique<ApiFixture>();
    QVERIFY(f->server.listen(tls ? FakeServer::Scheme::Https : FakeServer::Scheme::Http));
    NetworkFactory::instance().addTrustedCa({f->server.caCertificate()});
    const auto clearCas = qScopeGuard([] { NetworkFactory::instance().clearTrustedCas(); });
    QVERIFY(f->start());
    auto *client = qobject_cast<ProxyAccessManager *>(f->api->client());
    QVERIFY(client);
    f->server.route("*", "/api/v1/ping", FakeResponse::data(true));
    f->server.setRouteFault("*", "/api/v1/silent", FakeFault::hang());
    const auto body = ApiService::encodeBody(QJsonObject{{"a", 1}});
    if (before != "fresh")
        runSync(f->api->request(method, "/api/v1/ping", body));
    // The kept connection is cut: the request goes on it before the client
    // noticed (Qt repeats the GET on a new one) or on a new one right away.
    if (before == "dropped")
        f->server.closeAllConnections();
    if (before == "repeated")
        f->server.failNextOn("GET", "/api/v1/silent", FakeFault::drop());
    QStringList codes;
    const auto recorded = [&codes](QCoro::Task<ApiAnswer> request) {
        return recordCode(codes, std::move(request));
    };
    // Crowded: more requests than Qt opens connections to one host; the last
    // ones wait for a connection of their own.
    const bool crowded = before.startsWith("crowded");
    std::vector<QCoro::Task<>> running;
    for (int i = 0; i < (crowded ? 8 : 1); ++i)
        running.push_back(recorded(f->api->request(method, "/api/v1/silent", body)));
    // Qt opens at most six connections to one host.
    int arrived = crowded ? 6 : before == "repeated" ? 2 : 1;
    QVERIFY(f->server.waitForRequests(method, "/api/v1/silent", arrived));
    if (before == "crowded and dropped") {
        f->server.closeAllConnections();
        // The cut GETs are repeated on new connections.
        arrived += 6;
        QVERIFY(f->server.waitForRequests(method, "/api/v1/silent", arrived));
    }
    // Every connection that carries a request is up: none is timed any more,
    // and letting the connection time-out pass ends no request.
    QTRY_COMPARE(client->openingsTimed(), 0);
    client->expireOpenings();
    QCoreApplication::processEvents();
    QCOMPARE(f->server.requestCount(method, "/api/v1/silent"), arrived);
    QCOMPARE(codes, QStringList());
    // Cut them, so they end before this test does.
    f->api->resetConnections();
    for (auto &request : running)
        runSync(std::move(request));
    QCOMPARE(codes, QStringList(running.size(), QStringLiteral("network_unavailable")));
}

void TstApiService::silentServerEndsTheRequestOneLimitAfterItLeft_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("withBody");
    QTest::addColumn<int>("count");
    for (const bool tls : {false, true}) {
        const char *scheme = tls ? "https" : "http";
        QTest::addRow("%s GET", scheme) << tls << QByteArray("GET") << false << 1;
        // Qt sends a write with an empty body without telling its reply.
        QTest::addRow("%s POST without body", scheme) << tls << QByteArray("POST") << false << 1;
        QTest::addRow("%s DELETE without body", scheme) << tls << QByteArray("DELETE") << false << 1;
        QTest::addRow("%s POST with body", scheme) << tls << QByteArray("POST") << true << 1;
    }
    // More than Qt carries at once: the last two leave when the first end.
    QTest::addRow("http 8 POSTs without body") << false << QByteArray("POST") << false << 8;
}

void TstApiService::silentServerEndsTheRequestOneLimitAfterItLeft()
{
    // A server that took the request and stays silent: the request is given
    // up one limit after it left, through the app's own client (its proxy
    // choice, trust and connection time-out), not after the longer bound of
    // a request never seen to leave.
    QFETCH(bool, tls);
    QFETCH(QByteArray, method);
    QFETCH(bool, withBody);
    QFETCH(int, count);
    // The app never sets another limit: this is the one it runs with.
    QCOMPARE(f->api->requestTimeout(), 30000ms);
    f = std::make_unique<ApiFixture>();
    QVERIFY(f->server.listen(tls ? FakeServer::Scheme::Https : FakeServer::Scheme::Http));
    NetworkFactory::instance().install();
    NetworkFactory::instance().addTrustedCa({f->server.caCertificate()});
    const auto clearCas = qScopeGuard([] { NetworkFactory::instance().clearTrustedCas(); });
    QVERIFY(f->start());
    QVERIFY(qobject_cast<ProxyAccessManager *>(f->api->client()));
    constexpr auto limit = 2000ms;
    f->api->setRequestTimeout(limit);
    f->server.setRouteFault("*", "/api/v1/silent", FakeFault::hang());
    const auto body = withBody ? ApiService::encodeBody(QJsonObject{{"a", 1}}) : std::nullopt;
    QElapsedTimer clock;
    clock.start();
    QList<qint64> endedAt; // -1: it succeeded; -2: another error
    auto timed = [&](QCoro::Task<ApiAnswer> request) -> QCoro::Task<> {
        try {
            co_await std::move(request);
            endedAt << -1;
        } catch (const ApiException &e) {
            endedAt << (e.code() == QStringLiteral("network_unavailable") ? clock.elapsed() : -2);
        }
    };
    std::vector<QCoro::Task<>> running;
    for (int i = 0; i < count; ++i)
        running.push_back(timed(f->api->request(method, "/api/v1/silent", body)));
    for (auto &request : running)
        runSync(std::move(request));
    // Every one went out: none was merely waiting for a connection.
    QCOMPARE(f->server.requestCount(method, "/api/v1/silent"), count);
    QCOMPARE(endedAt.size(), count);
    std::sort(endedAt.begin(), endedAt.end());
    // (A timer may fire a little early.)
    QVERIFY2(endedAt.front() >= limit.count() * 9 / 10, qPrintable(QString::number(endedAt.front())));
    // The first ones Qt carries at once end one limit after they were made
    // (the bound of a request never seen to leave is four).
    const qint64 firstEnds = endedAt.at(std::min<qsizetype>(count, 6) - 1);
    QVERIFY2(firstEnds < 2.5 * limit.count(), qPrintable(QString::number(firstEnds)));
    // The waiting ones leave as the first ones end, and get one limit more.
    QVERIFY2(endedAt.back() - firstEnds < 2 * limit.count(), qPrintable(QString::number(endedAt.back())));
}

void TstApiService::connectionSetUpIsNotCountedInTheLimit_data()
{
    QTest::addColumn<bool>("http2");
    QTest::addColumn<QByteArray>("method");
    for (const bool http2 : {false, true}) {
        const char *protocol = http2 ? "http/2" : "http/1.1";
        QTest::addRow("%s GET", protocol) << http2 << QByteArray("GET");
        // Qt sends a write with an empty body without telling its reply.
        QTest::addRow("%s POST without body", protocol) << http2 << QByteArray("POST");
    }
}

void TstApiService::connectionSetUpIsNotCountedInTheLimit()
{
    // Every connection takes twice the request limit to open (its handshake
    // is held), then the server answers at once: each request gets its whole
    // limit from when it is written to its connection, and none is cut
    // while its connection is still being opened. More requests than Qt
    // carries at once over HTTP/1.1, so some also wait their turn.
    QFETCH(bool, http2);
    QFETCH(QByteArray, method);
    constexpr auto limit = 2000ms;
    FakeHttp2Server multiplexing;
    QVERIFY(multiplexing.listen());
    f = std::make_unique<ApiFixture>();
    QVERIFY(f->server.listen(FakeServer::Scheme::Https));
    f->server.route("*", "/api/v1/ping", FakeResponse::data(true));
    FakeSlowDoor door(http2 ? multiplexing.port() : f->server.port(), 2 * limit);
    QVERIFY(door.listen());
    NetworkFactory::instance().addTrustedCa({FakeTlsIdentity::shared().caCertificate});
    const auto clearCas = qScopeGuard([] { NetworkFactory::instance().clearTrustedCas(); });
    QVERIFY(f->start());
    f->api->setBaseUrl(QStringLiteral("https://127.0.0.1:%1").arg(door.port()));
    f->api->setRequestTimeout(limit);
    auto *client = qobject_cast<ProxyAccessManager *>(f->api->client());
    QVERIFY(client);
    // Only the request limit may end a request here.
    client->setConnectTimeout(10 * limit);
    QStringList codes;
    const auto recorded = [&codes](QCoro::Task<ApiAnswer> request) {
        return recordCode(codes, std::move(request));
    };
    std::vector<QCoro::Task<>> running;
    for (int i = 0; i < 8; ++i)
        running.push_back(recorded(f->api->request(method, "/api/v1/ping")));
    for (auto &request : running)
        runSync(std::move(request));
    QCOMPARE(codes, QStringList(running.size(), QStringLiteral("no error")));
    QVERIFY(door.joinedCount() > 0);
}

void TstApiService::sharedConnectionCarriesEveryRequestAtOnce()
{
    // Over HTTP/2 one connection carries every request to the origin at
    // once: a request made while six others (downloads without a limit of
    // their own) are running has left as well, and a server that stays
    // silent cuts it one limit after it left, not after the longer bound of
    // a request that waits for a connection.
    constexpr auto limit = 1500ms;
    FakeHttp2Server server;
    QVERIFY(server.listen());
    server.setHolding(true);
    NetworkFactory::instance().addTrustedCa({FakeTlsIdentity::shared().caCertificate});
    const auto clearCas = qScopeGuard([] { NetworkFactory::instance().clearTrustedCas(); });
    f->api->setBaseUrl(server.origin());
    f->api->setRequestTimeout(limit);
    QNetworkAccessManager *client = f->api->client();
    std::vector<std::unique_ptr<QNetworkReply>> downloads;
    for (int i = 0; i < OriginQueue::kCarriedAtOnce + 1; ++i)
        downloads.emplace_back(client->get(QNetworkRequest(QUrl(server.origin() + "/api/v1/file"))));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), int(downloads.size()), 60000);
    // The last one made went out on the same connection and counts as left.
    QTRY_VERIFY(ProxyAccessManager::hasLeft(downloads.back().get()));
    QCOMPARE(server.connectionCount(), 1);

    QElapsedTimer clock;
    clock.start();
    const auto error = ApiFixture::failure(f->api->get("/api/v1/silent"));
    QVERIFY(error);
    QCOMPARE(error->code(), QStringLiteral("network_unavailable"));
    QCOMPARE(server.requestCount(), int(downloads.size()) + 1);
    // The bound of a request never seen to leave is four limits; a timer may
    // fire a little early.
    QVERIFY2(clock.elapsed() < 4 * limit.count() * 9 / 10, qPrintable(QString::number(clock.elapsed())));
    for (const auto &download : downloads)
        QVERIFY(download->isRunning());
}

void TstApiService::aConnectionOpenedAgainIsWaitedFor()
{
    // What was seen of an origin's earlier connection says nothing of the
    // next one (an idle server closes kept connections unseen, and Qt opens
    // new ones as it needs): a request made after the origin went idle
    // leaves only once a connection is seen up again, so opening it is not
    // counted in the request's limit; and a shared (HTTP/2) connection
    // opened again as one that is not carries six requests at once, not all.
    const QUrl url(QStringLiteral("https://example.test/api/v1/ping"));
    OriginQueue queue;
    QueuedReply first(url);
    queue.add(&first);
    queue.openingStarted(url);
    queue.openingEnded(url);
    QVERIFY(!OriginQueue::hasLeft(&first));
    queue.connectionUp(&first, true);
    QVERIFY(OriginQueue::hasLeft(&first));
    first.end();

    std::vector<std::unique_ptr<QueuedReply>> running;
    for (int i = 0; i < OriginQueue::kCarriedAtOnce + 1; ++i) {
        running.push_back(std::make_unique<QueuedReply>(url));
        queue.add(running.back().get());
        QVERIFY(!OriginQueue::hasLeft(running.back().get()));
    }
    queue.openingStarted(url);
    queue.openingEnded(url);
    queue.connectionUp(running.front().get(), false);
    QCOMPARE(std::count_if(running.cbegin(), running.cend(),
                           [](const auto &reply) { return OriginQueue::hasLeft(reply.get()); }),
             OriginQueue::kCarriedAtOnce);
    // One ends: the one that waited leaves.
    running.front()->end();
    QVERIFY(OriginQueue::hasLeft(running.back().get()));
}

void TstApiService::replyEndsAsTransportFailure_data()
{
    using Op = QNetworkAccessManager::Operation;
    QTest::addColumn<Op>("operation");
    QTest::addColumn<int>("status");       // 0: no answer head came
    QTest::addColumn<qint64>("announced"); // Content-Length; -1: none (chunked, or unpacked by Qt)
    QTest::addColumn<qint64>("received");  // body bytes counted; -1: no progress at all
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<bool>("failed");
    const auto none = QNetworkReply::NoError;
    QTest::newRow("complete") << Op::PostOperation << 200 << qint64(70) << qint64(70) << none << false;
    // Qt may end a reply whose connection closed mid-body without an error.
    QTest::newRow("cut mid-body, no error")
        << Op::PostOperation << 200 << qint64(70) << qint64(35) << none << true;
    QTest::newRow("head only, no error")
        << Op::GetOperation << 200 << qint64(70) << qint64(-1) << none << true;
    // The head came, then the connection dropped and the body could not be sent again.
    QTest::newRow("resend refused after the head")
        << Op::PostOperation << 200 << qint64(70) << qint64(35) << QNetworkReply::ContentReSendError << true;
    QTest::newRow("refused without head") << Op::PostOperation << 0 << qint64(-1) << qint64(-1)
                                          << QNetworkReply::ConnectionRefusedError << true;
    QTest::newRow("refusal with its whole body") << Op::GetOperation << 404 << qint64(40) << qint64(40)
                                                 << QNetworkReply::ContentNotFoundError << false;
    QTest::newRow("no length announced")
        << Op::GetOperation << 200 << qint64(-1) << qint64(35) << none << false;
    QTest::newRow("HEAD has no body")
        << Op::HeadOperation << 200 << qint64(70) << qint64(-1) << none << false;
    QTest::newRow("no content") << Op::DeleteOperation << 204 << qint64(70) << qint64(-1) << none << false;
}

void TstApiService::replyEndsAsTransportFailure()
{
    QFETCH(QNetworkAccessManager::Operation, operation);
    QFETCH(int, status);
    QFETCH(qint64, announced);
    QFETCH(qint64, received);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(bool, failed);
    QObject owner;
    auto *reply = new EndedReply(operation, status, announced, &owner);
    ApiReplyGuard guard(reply);
    reply->end(received, error);
    QCOMPARE(ApiReplyGuard::transportFailed(reply), failed);
}

void TstApiService::droppedKeptAliveConnectionIsNotResentForWrites_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("sent"); // how often the server sees the request
    QTest::newRow("GET is repeated") << QByteArray("GET") << 2;
    for (const QByteArray method : {"POST", "PUT", "PATCH", "DELETE"})
        QTest::newRow(method.constData()) << method << 1;
}

void TstApiService::droppedKeptAliveConnectionIsNotResentForWrites()
{
    // A write the server may have carried out must never go out twice: the
    // caller decides (a send retries with its client message id).
    QFETCH(QByteArray, method);
    QFETCH(int, sent);
    f->server.route("*", "/api/v1/ping", FakeResponse::data(true));
    f->server.route("*", "/api/v1/write", FakeResponse::data(QJsonObject{{"done", true}}));
    runSync(f->api->get("/api/v1/ping"));
    QCOMPARE(f->server.connectionCount(), 1);
    f->server.failNextOn(method, "/api/v1/write", FakeFault::drop());
    const auto body = method == "GET" ? std::nullopt : ApiService::encodeBody(QJsonObject{{"text", "hi"}});
    const auto error = ApiFixture::failure(f->api->request(method, "/api/v1/write", body));
    QCOMPARE(f->server.requestCount(method, "/api/v1/write"), sent);
    if (sent == 1) {
        QVERIFY(error);
        QCOMPARE(error->code(), QStringLiteral("network_unavailable"));
    } else {
        QVERIFY(!error);
    }
    // The connection stays usable for the next request.
    QVERIFY(runSync(f->api->get("/api/v1/ping")).data.toBool());
}

void TstApiService::noContent()
{
    for (const QByteArray method : {"GET", "DELETE", "POST"}) {
        f->server.route(method, "/api/v1/empty", FakeResponse::noContent());
        QVERIFY(runSync(f->api->request(method, "/api/v1/empty")).data.isUndefined());
    }
}

void TstApiService::largeIntegersStayExact()
{
    f->server.route("GET", "/api/v1/big", FakeResponse::raw(200, R"({"data":{"size":9007199254740993}})"));
    const ApiAnswer answer = runSync(f->api->get("/api/v1/big"));
    QCOMPARE(answer.data.toObject().value("size").toInteger(), Q_INT64_C(9007199254740993));
}

void TstApiService::idsCannotReachAnotherEndpoint()
{
    f->server.route("GET", "/api/v1/chats/{id}",
                    [](const FakeRequest &r) { return FakeResponse::data(r.param("id")); });
    for (const QString id : {"../users/me", "a?b=1", "x#y", "a/b", "%2E%2E"}) {
        const ApiAnswer answer = runSync(f->api->get("/api/v1/chats/" + ApiPath::segment(id)));
        QCOMPARE(answer.data.toString(), id);
        QVERIFY(f->server.lastRequest().query.isEmpty());
    }
    QCOMPARE(f->server.requestCount("GET", "/api/v1/users/me"), 0);
}

void TstApiService::installIdIsStable()
{
    const QString id = ApiService::installId();
    QCOMPARE(id.size(), 32);
    QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch());
    QCOMPARE(ApiService::installId(), id);
}

void TstApiService::resetConnectionsKeepsWorking()
{
    f->server.route("GET", "/api/v1/ping", FakeResponse::data(true));
    QNetworkAccessManager *before = f->api->client();
    runSync(f->api->get("/api/v1/ping"));
    f->api->resetConnections();
    QVERIFY(f->api->client() != before);
    QVERIFY(runSync(f->api->get("/api/v1/ping")).data.toBool());
    QCOMPARE(f->server.connectionCount(), 2);
}

QTEST_GUILESS_MAIN(TstApiService)
#include "tst_api_service.moc"
