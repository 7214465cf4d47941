// Request and event throughput on loopback: GETs through ApiService against a
// bare QNetworkAccessManager loop, and event frames through WebSocketService.
// Run on demand: bench_api [requests] [events]
#include "FakeServer.h"
#include "TestUtil.h"
#include "core/net/ApiService.h"
#include "core/net/NetworkFactory.h"
#include "core/net/WebSocketService.h"
#include "core/storage/SecureMemoryBackend.h"
#include "core/storage/SecureStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QCoro/QCoroNetworkReply>

#include <cstdio>
#include <vector>

namespace {

// A signed-in account whose token never changes.
class FixedTokens : public ApiTokenSource {
public:
    // The answers are constants and store() and removeAccount() drop what they are given, so the
    // account and its tokens stay the same for the whole run.
    QCoro::Task<std::optional<QString>> activeUserId() override { co_return QStringLiteral("u1"); }
    QCoro::Task<std::optional<QString>> accessToken() override { co_return QStringLiteral("bench-token"); }
    QCoro::Task<std::optional<QString>> refreshToken() override { co_return QStringLiteral("bench-refresh"); }
    QCoro::Task<> store(QString, QString, QString) override { co_return; }
    QCoro::Task<> removeAccount(std::optional<QString>) override { co_return; }
};

constexpr int kInFlight = 6; // what one host gets from QNetworkAccessManager at once

// Sends the GETs in batches and starts the next batch only when the whole one is answered. A count
// of 50 makes eight batches of 6 and a last one of 2.
QCoro::Task<> apiLoop(ApiService *api, int count)
{
    int started = 0;
    while (started < count) {
        std::vector<QCoro::Task<ApiAnswer>> batch;
        // A QCoro task starts running when it is called, so the requests of a batch are under way
        // together before the first of them is awaited.
        for (int i = 0; i < kInFlight && started < count; ++i, ++started)
            batch.push_back(api->get(QStringLiteral("/api/v1/ping")));
        // Awaiting in order costs nothing extra, as the slowest request ends the batch either way.
        // The answers are not looked at, so the rate counts completed calls whatever they
        // returned.
        for (auto &task : batch)
            co_await std::move(task);
    }
}

// The same batching as apiLoop(), so the two rates differ by what ApiService adds. The url is
// taken by value, which keeps it in the coroutine's own frame across suspensions.
QCoro::Task<> bareLoop(QNetworkAccessManager *client, QUrl url, int count)
{
    int started = 0;
    while (started < count) {
        QList<QNetworkReply *> batch;
        for (int i = 0; i < kInFlight && started < count; ++i, ++started) {
            QNetworkRequest request(url);
            request.setRawHeader("Content-Type", "application/json");
            // The same token that FixedTokens hands out.
            request.setRawHeader("Authorization", "Bearer bench-token");
            batch.append(client->get(request));
        }
        for (QNetworkReply *reply : batch) {
            co_await reply;
            reply->readAll();
            // The replies belong to the caller. deleteLater() rather than delete, because the
            // coroutine may be resumed from within the reply's own finished signal.
            reply->deleteLater();
        }
    }
}

// 5000 requests in 2,000,000,000 ns give 5000 * 1e9 / 2e9 = 2500 per second; a time of zero gives
// 0 instead of a division by zero.
double perSecond(int count, qint64 ns)
{
    return ns > 0 ? count * 1e9 / static_cast<double>(ns) : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int requests = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int events = argc > 2 ? std::atoi(argv[2]) : 100000;

    SecureStore::setBackend(std::make_shared<SecureMemoryBackend>());
    FakeServer server;
    if (!server.listen()) {
        std::fprintf(stderr, "bench_api: fake server did not start\n");
        return 1;
    }
    server.route("GET", "/api/v1/ping", FakeResponse::data(QJsonObject{{"id", "x"}, {"n", 1}}));
    server.route("POST", "/api/v1/ws/ticket", FakeResponse::data(QJsonObject{{"ticket", "t"}}));

    ApiService api(std::make_shared<FixedTokens>());
    api.setBaseUrl(server.origin());
    runSync(apiLoop(&api, 50)); // warm the connections
    QElapsedTimer clock;
    clock.start();
    runSync(apiLoop(&api, requests));
    const qint64 apiNs = clock.nsecsElapsed();

    QNetworkAccessManager *bare = NetworkFactory::instance().createManager(&app);
    // This manager has connections of its own, so it gets the same 50 warm-up requests before the
    // clock restarts.
    runSync(bareLoop(bare, server.url("/api/v1/ping"), 50));
    clock.restart();
    runSync(bareLoop(bare, server.url("/api/v1/ping"), requests));
    const qint64 bareNs = clock.nsecsElapsed();

    const double apiRate = perSecond(requests, apiNs);
    const double bareRate = perSecond(requests, bareNs);
    std::printf("GET through ApiService:        %8.0f requests/s (%d requests)\n", apiRate, requests);
    std::printf("GET through bare QNAM:         %8.0f requests/s\n", bareRate);
    // Below 1 the service is slower than the bare loop: 0.80 means it reaches 80% of the bare
    // rate.
    std::printf("ApiService / bare:             %8.2f\n", bareRate > 0 ? apiRate / bareRate : 0);

    WebSocketService socket(&api);
    socket.setBaseUrl(server.wsOrigin());
    int delivered = 0;
    // The counter is what the wait below watches; it is captured by reference and must outlive the
    // connection.
    QObject::connect(&socket, &WebSocketService::eventReceived, &app, [&delivered](const WsEvent &) { ++delivered; });
    runSync(socket.start());
    FakeWebSocket *peer = server.lastWebSocket();
    if (!peer) {
        std::fprintf(stderr, "bench_api: the socket did not open\n");
        return 1;
    }
    const QString frame = QStringLiteral(R"({"event":"message.new","data":{"id":"m1","chat_id":"c1","sequence":12345,)"
                                         R"("text":"hello there","created_at":"2026-01-01T10:00:00Z"},"v":3})");
    // The clock starts before the first send, so the figure covers queueing the frames as well as
    // their delivery.
    clock.restart();
    for (int i = 0; i < events; ++i)
        peer->sendText(frame);
    // Sleeps until something arrives rather than spinning. It relies on one eventReceived for each
    // frame sent, as the count is the only way out of the loop.
    while (delivered < events)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 socketNs = clock.nsecsElapsed();

    clock.restart();
    int decoded = 0;
    // Decodes the very text sent above, to show how much of the socket time decoding accounts for.
    // Adding up has_value() uses each result and counts only frames that decoded.
    for (int i = 0; i < events; ++i)
        decoded += WsEvent::fromFrame(frame).has_value();
    const qint64 decodeNs = clock.nsecsElapsed();

    std::printf("events over the socket:        %8.0f events/s (%d events)\n", perSecond(delivered, socketNs), delivered);
    std::printf("frame decoding alone:          %8.0f events/s\n", perSecond(decoded, decodeNs));
    socket.stop();
    SecureStore::setBackend(nullptr);
    return 0;
}
