// Round trips of the endpoints on existing media objects against the fake
// server: method, path, body, and what the answers become.
#include "core/api/ApiMedia.h"
#include "core/net/ApiCache.h"
#include "net/tst_api_fixture.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <functional>

namespace {

using Call = std::function<QCoro::Task<>(ApiService &)>;

// Reduces a task of any result type to a plain QCoro::Task<>, so that operations yielding a Media,
// an optional or a list all fit the single Call type. The task is taken by value, which keeps it
// alive in this coroutine's frame until it has finished.
template <typename T> QCoro::Task<> discard(QCoro::Task<T> task)
{
    // Only the result is dropped. An exception from the task still passes through here to whoever
    // waits for it.
    co_await std::move(task);
}

// Wraps the lambda of one endpoint into a Call, because the "op" column of requestsOnTheWire_data
// needs one type while the endpoints return different ones.
template <typename Op> Call call(Op op)
{
    // The lambda is copied in, since a row runs it only after requestsOnTheWire_data has returned.
    return [op](ApiService &api) { return discard(op(api)); };
}

// A record that getMedia accepts. Only the id varies; cases add fields to it or nest it in a
// larger answer.
QJsonObject media(const QString &id)
{
    return {{"id", id},
            {"mime_type", "video/mp4"},
            {"file_size", 10},
            {"status", "ready"},
            {"created_at", "2026-01-01T00:00:00Z"}};
}

} // namespace

// Makes the types usable in data columns and QFETCH. The macro specialises a Qt template, so it
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestApiMedia : public QObject {
    Q_OBJECT

private:
    // Lives from init() to cleanup(), which QtTest runs around each data row as well, so routes
    // and recorded requests do not carry over from one row to the next.
    ApiFixture *f = nullptr;

    // Gives the server one answer for the media record and returns what mediaProgress makes of it.
    // An ApiException is not caught here, so this suits answers that should be readable.
    std::optional<qint64> progressFrom(const FakeResponse &answer)
    {
        f->server.route("GET", "/api/v1/media/{id}", answer);
        return runSync(ApiMedia::mediaProgress(*f->api, "m1"));
    }

private slots:
    void init()
    {
        f = new ApiFixture;
        // A failure here marks the test as failed and QtTest skips the test function, so the cases
        // can rely on a started fixture.
        QVERIFY(f->start());
    }
    void cleanup()
    {
        delete f;
        f = nullptr;
    }

    // Each row pairs an operation with the exact request it must cause. An empty body column means
    // that nothing may be sent as body.
    void requestsOnTheWire_data()
    {
        // The values of a row are streamed in the order in which the columns are added here.
        QTest::addColumn<Call>("op");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("get") << call([](ApiService &a) { return ApiMedia::getMedia(a, "m1"); })
                             << QByteArray("GET") << QByteArray("/api/v1/media/m1") << QByteArray();
        // Progress is read from the media record itself, hence the same request as "get"; only
        // saving has a path of its own.
        QTest::newRow("progress") << call([](ApiService &a) { return ApiMedia::mediaProgress(a, "m1"); })
                                  << QByteArray("GET") << QByteArray("/api/v1/media/m1") << QByteArray();
        // What the player hands over is cut to whole milliseconds first.
        const auto position =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(1.2345));
        // 1.2345 s is 1234.5 ms, cut to 1234 ms and sent as 1.234 seconds; 90000 ms goes out as 90
        // without a fraction. The position is captured by value because the row runs later.
        QTest::newRow("save progress") << call([position](ApiService &a) {
            return ApiMedia::putMediaProgress(a, "m1", position, std::chrono::milliseconds(90000));
        }) << QByteArray("PUT") << QByteArray("/api/v1/media/m1/progress")
                                       << QByteArray(R"({"position_seconds":1.234,"duration_seconds":90})");
        QTest::newRow("delete for good")
            << call([](ApiService &a) { return ApiMedia::deleteMedia(a, "m1", "for_good"); })
            << QByteArray("DELETE") << QByteArray("/api/v1/media/m1?mode=for_good") << QByteArray();
        QTest::newRow("delete, allow requests")
            << call([](ApiService &a) { return ApiMedia::deleteMedia(a, "m1", "allow_requests"); })
            << QByteArray("DELETE") << QByteArray("/api/v1/media/m1?mode=allow_requests") << QByteArray();
        // "requests" stands where other paths carry the media id, so the test function gives this
        // path its own answer.
        QTest::newRow("removed files")
            << call([](ApiService &a) { return ApiMedia::listRemovedFiles(a); }) << QByteArray("GET")
            << QByteArray("/api/v1/media/requests") << QByteArray();
        QTest::newRow("ask for file")
            << call([](ApiService &a) { return ApiMedia::requestRemovedFile(a, "m1"); }) << QByteArray("POST")
            << QByteArray("/api/v1/media/m1/requests") << QByteArray();
        QTest::newRow("withdraw ask")
            << call([](ApiService &a) { return ApiMedia::withdrawFileRequest(a, "m1"); })
            << QByteArray("DELETE") << QByteArray("/api/v1/media/m1/requests") << QByteArray();
        QTest::newRow("stop requests")
            << call([](ApiService &a) { return ApiMedia::closeFileRequests(a, "m1"); }) << QByteArray("POST")
            << QByteArray("/api/v1/media/m1/requests/close") << QByteArray();
        // The first id goes into the path and the second into the body; two different ids make a
        // mix-up visible.
        QTest::newRow("put back") << call([](ApiService &a) {
            return ApiMedia::restoreRemovedFile(a, "m1", "m2");
        }) << QByteArray("POST") << QByteArray("/api/v1/media/m1/restore")
                                  << QByteArray(R"({"source_media_id":"m2"})");
        QTest::newRow("secret file arrived")
            << call([](ApiService &a) { return ApiMedia::secretMediaReceived(a, "m1"); })
            << QByteArray("POST") << QByteArray("/api/v1/media/m1/received") << QByteArray();
        // An id that could climb out of "/media/" stays one segment.
        QTest::newRow("id with a slash")
            << call([](ApiService &a) { return ApiMedia::getMedia(a, "../users/me"); }) << QByteArray("GET")
            << QByteArray("/api/v1/media/..%2Fusers%2Fme") << QByteArray();
    }
    void requestsOnTheWire()
    {
        QFETCH(Call, op);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        // The catch-all answers with a media record, which suits the operations that read one
        // back.
        f->server.route("*", "/api/v1/*", FakeResponse::data(media("m1")));
        // An empty object is read as a list without files, see removedFiles().
        f->server.route("GET", "/api/v1/media/requests", FakeResponse::data(QJsonObject{}));
        // Waits for the answer, so the request is already recorded when it is looked up below.
        runSync(op(*f->api));
        const FakeRequest sent = f->server.lastRequest();
        QCOMPARE(sent.method, method);
        QCOMPARE(sent.target, target);
        // Bodies are compared byte for byte, so key order and number format count too.
        QCOMPARE(sent.body, body);
    }

    void mediaRecordsAndFetcher()
    {
        QJsonObject stored = media("m1");
        stored.insert("url", "https://files.example/m1");
        f->server.route("GET", "/api/v1/media/{id}", FakeResponse::data(stored));
        const Media got = runSync(ApiMedia::getMedia(*f->api, "m1"));
        QCOMPARE(got.url, QString("https://files.example/m1"));

        // Made while the client still exists and called again after it is gone.
        const ApiMedia::Fetcher fetch = ApiMedia::mediaFetcher(*f->api);
        QCOMPARE(runSync(fetch("m1")).id, "m1");

        // An id alone is not a media record, so the restore must be refused instead of yielding a
        // half-filled Media.
        f->server.route("POST", "/api/v1/media/{id}/restore", FakeResponse::data(QJsonObject{{"id", "m1"}}));
        QCOMPARE(ApiFixture::failureCode(ApiMedia::restoreRemovedFile(*f->api, "m1", "m2")),
                 ApiException::kInvalidResponse);
        f->server.route("GET", "/api/v1/media/{id}", FakeResponse::data(QJsonArray{}));
        QCOMPARE(ApiFixture::failureCode(ApiMedia::getMedia(*f->api, "m1")), ApiException::kInvalidResponse);

        // Once the client is gone the fetcher fails instead of touching it.
        f->api.reset();
        // Stays false both when nothing is thrown and when the code is a different one, so either
        // case fails the check at the end.
        bool unreachable = false;
        try {
            runSync(fetch("m1"));
        } catch (const ApiException &e) {
            unreachable = e.code() == ApiException::kNetworkUnavailable;
        }
        QVERIFY(unreachable);
    }

    void progressReadsAnyNumberOrNothing_data()
    {
        // The column holds the whole data value and not just the number, so that a list or a
        // missing value can be a row as well.
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<std::optional<qint64>>("expected");
        QTest::newRow("fraction cut")
            << QJsonValue(QJsonObject{{"progress_seconds", 12.9}}) << std::optional<qint64>(12);
        // Cutting goes toward zero: -3.7 gives -3, where rounding down would give -4.
        QTest::newRow("negative toward zero")
            << QJsonValue(QJsonObject{{"progress_seconds", -3.7}}) << std::optional<qint64>(-3);
        QTest::newRow("integer") << QJsonValue(QJsonObject{{"progress_seconds", 300}})
                                 << std::optional<qint64>(300);
        QTest::newRow("null") << QJsonValue(QJsonObject{{"progress_seconds", QJsonValue::Null}})
                              << std::optional<qint64>();
        QTest::newRow("absent") << QJsonValue(QJsonObject{{"id", "m1"}}) << std::optional<qint64>();
        QTest::newRow("text") << QJsonValue(QJsonObject{{"progress_seconds", "12"}})
                              << std::optional<qint64>();
        // A qint64 ends near 9.2e18, so 1e300 has no valid conversion and must count as no
        // progress.
        QTest::newRow("beyond 64 bits")
            << QJsonValue(QJsonObject{{"progress_seconds", 1e300}}) << std::optional<qint64>();
        // mediaProgress takes a list as no progress, whereas getMedia refuses one as an invalid
        // response.
        QTest::newRow("data a list") << QJsonValue(QJsonArray{1}) << std::optional<qint64>();
        QTest::newRow("no data") << QJsonValue(QJsonValue::Undefined) << std::optional<qint64>();
    }
    void progressReadsAnyNumberOrNothing()
    {
        QFETCH(QJsonValue, data);
        QFETCH(std::optional<qint64>, expected);
        // Undefined cannot be sent as JSON; it marks the row that is answered without content.
        const FakeResponse answer = data.isUndefined() ? FakeResponse::noContent() : FakeResponse::data(data);
        QCOMPARE(progressFrom(answer), expected);
    }

    // Leniency covers only the content of a successful answer. An error status still throws, with
    // the server's code.
    void progressRefusalStillFails()
    {
        f->server.route("GET", "/api/v1/media/{id}", FakeResponse::error(404, "media_not_found"));
        QCOMPARE(ApiFixture::failureCode(ApiMedia::mediaProgress(*f->api, "m1")), "media_not_found");
    }

    void neverAnsweredOffline()
    {
        auto cache = std::make_shared<ApiCache>(QStringLiteral("u1"));
        f->api->setCache(cache);
        f->server.route("GET", "/api/v1/media/{id}", FakeResponse::data(media("m1")));
        f->server.route("GET", "/api/v1/media/requests", FakeResponse::data(QJsonObject{}));
        // Both calls succeed online first, so an answer would have had its chance to be kept.
        runSync(ApiMedia::getMedia(*f->api, "m1"));
        runSync(ApiMedia::listRemovedFiles(*f->api));
        runSync(ApiCache::settle());
        // New connections are refused and open ones closed; a connection left alive could still
        // carry the next request.
        f->server.stopListening();
        f->server.closeAllConnections();
        // A network error instead of the earlier record shows that no kept answer was used.
        QCOMPARE(ApiFixture::failureCode(ApiMedia::getMedia(*f->api, "m1")),
                 ApiException::kNetworkUnavailable);
        QCOMPARE(ApiFixture::failureCode(ApiMedia::listRemovedFiles(*f->api)),
                 ApiException::kNetworkUnavailable);
        runSync(cache->clear());
    }

    void removedFiles()
    {
        // The first entry is complete. The second lacks its count and time and has text where a
        // boolean belongs, so it must fall back to 0, an empty string and false.
        const QJsonArray files{
            QJsonObject{{"media", media("m1")},
                        {"request_count", 4.0},
                        {"requests_open", true},
                        {"removed_at", "2026-03-01T00:00:00Z"}},
            QJsonObject{{"media", media("m2")}, {"requests_open", "true"}},
        };
        f->server.route("GET", "/api/v1/media/requests", FakeResponse::data(QJsonObject{{"files", files}}));
        const QList<RemovedFile> got = runSync(ApiMedia::listRemovedFiles(*f->api));
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0].media.id, "m1");
        QCOMPARE(got[0].requestCount, 4);
        QVERIFY(got[0].requestsOpen);
        QCOMPARE(got[0].removedAt, "2026-03-01T00:00:00Z");
        QCOMPARE(got[1].requestCount, 0);
        QVERIFY(!got[1].requestsOpen);
        QCOMPARE(got[1].removedAt, QString());

        f->server.route("GET", "/api/v1/media/requests", FakeResponse::data(QJsonObject{}));
        QVERIFY(runSync(ApiMedia::listRemovedFiles(*f->api)).isEmpty());

        // Missing side fields are tolerated, but an entry without its media record makes the whole
        // list invalid.
        f->server.route(
            "GET", "/api/v1/media/requests",
            FakeResponse::data(QJsonObject{{"files", QJsonArray{QJsonObject{{"request_count", 1}}}}}));
        QCOMPARE(ApiFixture::failureCode(ApiMedia::listRemovedFiles(*f->api)),
                 ApiException::kInvalidResponse);
    }
};

// Runs on a QCoreApplication, which gives the network code an event loop without needing a
// display. The moc include follows because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestApiMedia)
#include "tst_api_media.moc"
