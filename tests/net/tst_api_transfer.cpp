// Upload and download transport against the fake server: the sliced PUT with
// its cancel check and stall watchdog, the upload endpoints and downloads.
#include "tst_api_fixture.h"

#include "core/net/TransferErrors.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(FakeResponse)

class TstApiTransfer : public QObject {
    Q_OBJECT
private slots:
    // QTest runs this before each test function and each data row, so routes, request counts and
    // the stall timeout set by one test do not reach the next. A failed QVERIFY here keeps the
    // test itself from running.
    void init()
    {
        f = std::make_unique<ApiFixture>();
        QVERIFY(f->start());
    }
    void cleanup() { f.reset(); }

    void bodyGoesInSlices();
    void cancelBetweenSlicesStopsTheBody();
    void partFromFileWindow();
    void stalledConnectionFails();
    void partAnswers_data();
    void partAnswers();
    void addressesAndHeaders();
    void uploadEndpoints();
    void downloadMedia();
    void downloadGifNamesAndErrors();
    void refusalWithEndlessBodyIsNotRead();

private:
    std::unique_ptr<ApiFixture> f;
};

// The callback gets a running total, not the size of a slice. With slices of 64 KiB, 150000 bytes
// give 65536, then 131072, and the last 18928 bytes bring it to 150000.
void TstApiTransfer::bodyGoesInSlices()
{
    f->server.route("PUT", "/up/1", FakeResponse::raw(200, {}));
    QList<qint64> offsets;
    QSignalSpy uploaded(f->api.get(), &ApiService::bytesUploaded);
    runSync(f->api->putUploadBytes("/up/1", QByteArray(150000, 'x'), "image/jpeg", {},
                                   [&](qint64 sent) { offsets << sent; }));
    QCOMPARE(offsets, (QList<qint64>{65536, 131072, 150000}));
    QCOMPARE(f->server.lastRequest().body.size(), 150000);
    // The signal comes once for the whole body, with its full size, while the callback runs for
    // each slice.
    QCOMPARE(uploaded.count(), 1);
    QCOMPARE(uploaded.first().first().toLongLong(), 150000);
}

void TstApiTransfer::cancelBetweenSlicesStopsTheBody()
{
    f->server.route("PUT", "/up/1", FakeResponse::raw(200, {}));
    QList<qint64> offsets;
    bool cancelled = false;
    bool raised = false;
    // The coroutine reaches its captures through this lambda object, so the lambda sits in a
    // variable that lives until runSync returns.
    auto upload = [&]() -> QCoro::Task<> {
        try {
            co_await f->api->putUploadPart(
                "/up/1", QByteArray(400000, 'x'), [&] { return cancelled; },
                [&](qint64 sent) {
                    offsets << sent;
                    // Set from inside the first progress report, so the next cancel check already
                    // sees it and the remaining 334464 bytes are not reported as sent.
                    cancelled = true;
                });
        } catch (const UploadCancelled &) {
            raised = true;
        }
    };
    runSync(upload());
    QVERIFY(raised);
    QCOMPARE(offsets, QList<qint64>{65536});
}

void TstApiTransfer::partFromFileWindow()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("source.bin");
    QByteArray bytes(300000, Qt::Uninitialized);
    // i * 7 alone repeats after 256 bytes; i / 251 shifts the pattern, so byte 0 is 0 but byte 256
    // is 1. A window read 256 bytes off, or two full slices swapped, would not compare equal.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 251);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    f->server.route("PUT", "/part", FakeResponse::raw(200, {}).withHeader("ETag", "\"w\""));

    // The window's bytes and nothing else, handed over slice by slice.
    QList<qint64> offsets;
    // The window starts at byte 100000 and is 150000 bytes long. The ETag comes back as the server
    // sent it, quotes included.
    QCOMPARE(runSync(f->api->putUploadPart("/part", ApiService::FileWindow{path, 100000, 150000}, {},
                                           [&](qint64 sent) { offsets << sent; })),
             QStringLiteral("\"w\""));
    QCOMPARE(f->server.lastRequest().body, bytes.mid(100000, 150000));
    QCOMPARE(offsets, (QList<qint64>{65536, 131072, 150000}));

    // A window the file cannot supply fails before anything is sent.
    const int puts = f->server.requestCount("PUT", "/part");
    // The first window would end at 300001, one byte past the 300000-byte file; the second names a
    // file that does not exist.
    for (const ApiService::FileWindow &window :
         {ApiService::FileWindow{path, 200000, 100001}, ApiService::FileWindow{dir.filePath("gone"), 0, 1}}) {
        bool failed = false;
        try {
            runSync(f->api->putUploadPart("/part", window));
        } catch (const std::runtime_error &) {
            failed = true;
        }
        QVERIFY(failed);
    }
    QCOMPARE(f->server.requestCount("PUT", "/part"), puts);
}

void TstApiTransfer::stalledConnectionFails()
{
    f->api->setUploadStallTimeout(400ms);
    f->server.setRouteFault("PUT", "/up/stall", FakeFault::stallBody(0));
    std::optional<std::chrono::milliseconds> stalled;
    QString text;
    auto upload = [&]() -> QCoro::Task<> {
        try {
            // Far more than the socket buffers take, so the body must wait for a reader.
            co_await f->api->putUploadBytes("/up/stall", QByteArray(64 << 20, 'x'),
                                            "application/octet-stream");
        } catch (const TransferTimeout &e) {
            stalled = e.duration();
            text = QString::fromUtf8(e.what());
        }
    };
    QElapsedTimer clock;
    clock.start();
    runSync(upload());
    QVERIFY(stalled);
    // The exception carries the configured limit, not a measured time.
    QCOMPARE(*stalled, 400ms);
    QCOMPARE(text, QStringLiteral("Upload stalled"));
    QVERIFY(clock.elapsed() < 60000);
}

void TstApiTransfer::partAnswers_data()
{
    QTest::addColumn<FakeResponse>("response");
    QTest::addColumn<QString>("etag"); // empty: "upload_failed"
    // The status expected inside the error. The "no etag" row has 200 because a successful answer
    // without the header still counts as a failed part.
    QTest::addColumn<int>("status");
    QTest::newRow("etag") << FakeResponse::raw(200, {}).withHeader("ETag", "\"abc\"") << "\"abc\"" << 200;
    QTest::newRow("no etag") << FakeResponse::raw(200, {}) << "" << 200;
    // The refusal carries an ETag too: the header alone must not make the part a success.
    QTest::newRow("refused") << FakeResponse::raw(403, "<Error/>").withHeader("ETag", "x") << "" << 403;
}

void TstApiTransfer::partAnswers()
{
    QFETCH(FakeResponse, response);
    QFETCH(QString, etag);
    QFETCH(int, status);
    f->server.route("PUT", "/part", response);
    QSignalSpy uploaded(f->api.get(), &ApiService::bytesUploaded);
    if (!etag.isEmpty()) {
        QCOMPARE(runSync(f->api->putUploadPart("/part", "abc")), etag);
    } else {
        const auto error = ApiFixture::failure(f->api->putUploadPart("/part", "abc"));
        QVERIFY(error);
        QCOMPARE(error->code(), QStringLiteral("upload_failed"));
        QCOMPARE(error->status(), status);
        QCOMPARE(error->message(), QStringLiteral("Upload failed. Please try again."));
    }
    QCOMPARE(uploaded.count(), 0); // parts are not counted
}

// An absolute address works as well as the plain paths of the other tests, and 204 counts as
// success like 200. The request takes the caller's content type but must carry no Authorization
// header, because an upload address can lie on another host.
void TstApiTransfer::addressesAndHeaders()
{
    f->server.route("PUT", "/up/abs", FakeResponse::raw(204, {}));
    runSync(f->api->putUploadBytes(f->server.origin() + "/up/abs", "1", "text/plain"));
    const FakeRequest put = f->server.lastRequest();
    QCOMPARE(put.path, QStringLiteral("/up/abs"));
    QCOMPARE(put.header("Content-Type"), QByteArray("text/plain"));
    QVERIFY(!put.hasHeader("Authorization"));

    f->server.route("PUT", "/up/no", FakeResponse::raw(500, {}));
    const auto refused = ApiFixture::failure(f->api->putUploadBytes("/up/no", "1", "text/plain"));
    QVERIFY(refused);
    QCOMPARE(refused->status(), 500);
}

void TstApiTransfer::uploadEndpoints()
{
    f->server.route("POST", "/api/v1/media/uploads", FakeResponse::data(QJsonObject{{"media_id", "m1"}}));
    // Sends the part number from the path back as the address, so the result of multipartPartUrl
    // shows which number was requested.
    f->server.route("POST", "/api/v1/media/{id}/multipart/parts/{n}", [](const FakeRequest &r) {
        return FakeResponse::data(QJsonObject{{"upload_url", r.param("n")}});
    });
    // Echoes the request's JSON, so the return value of completeMultipartUpload shows what was
    // sent.
    f->server.route("POST", "/api/v1/media/{id}/multipart/complete",
                    [](const FakeRequest &r) { return FakeResponse::data(r.jsonObject()); });

    ApiService::UploadRequest upload;
    upload.mimeType = "video/mp4";
    // 2^53 + 1, the first whole number a double cannot hold: passing through one would give
    // 9007199254740992. The check below therefore reads it with toInteger().
    upload.fileSize = Q_INT64_C(9007199254740993);
    upload.fileName = "a.mp4";
    upload.purpose = "sticker";
    // With a secret chat id set, the request goes out with the purpose "secret" in place of
    // "sticker" and is marked encrypted.
    upload.secretChatId = "s1";
    QCOMPARE(runSync(f->api->requestUpload(upload)).value("media_id").toString(), QStringLiteral("m1"));
    const QJsonObject sent = f->server.lastRequest().jsonObject();
    QCOMPARE(sent.value("file_size").toInteger(), Q_INT64_C(9007199254740993));
    QCOMPARE(sent.value("purpose").toString(), QStringLiteral("secret"));
    QCOMPARE(sent.value("secret_chat_id").toString(), QStringLiteral("s1"));
    QVERIFY(sent.value("encrypted").toBool());
    QVERIFY(!sent.contains("as_file") && !sent.contains("audio_kind") && !sent.contains("duration_seconds"));

    // The slash in the id must travel as %2F to keep the id a single path segment; a plain slash
    // would split it in two and miss the route. rawPath shows the path before decoding.
    QCOMPARE(runSync(f->api->multipartPartUrl("m/1", 3)), QStringLiteral("3"));
    QVERIFY(f->server.lastRequest().rawPath.startsWith("/api/v1/media/m%2F1/"));
    const QJsonObject done = runSync(f->api->completeMultipartUpload("m1", {{1, "e1"}, {2, "e2"}}));
    QCOMPARE(done.value("parts").toArray().at(1).toObject(),
             (QJsonObject{{"part_number", 2}, {"etag", "e2"}}));
}

// A media download takes two requests: the record gives the url, then the file is fetched from
// there. The last request seen is thus the file's, and it carries no Authorization header.
void TstApiTransfer::downloadMedia()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("out.bin");
    const QByteArray content(300000, 'z');
    f->server.route("GET", "/api/v1/media/m1", FakeResponse::data(QJsonObject{{"url", "/files/m1"}}));
    f->server.route("GET", "/files/m1", FakeResponse::raw(200, content, "application/octet-stream"));
    runSync(f->api->downloadMediaTo("m1", file));
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), content);
    QVERIFY(!f->server.lastRequest().hasHeader("Authorization"));

    // A record without a url is reported as missing media, with status 404, and no second request
    // follows.
    f->server.route("GET", "/api/v1/media/m2", FakeResponse::data(QJsonObject{{"id", "m2"}}));
    const int before = f->server.requests().size();
    const auto missing = ApiFixture::failure(f->api->downloadMediaTo("m2", file));
    QVERIFY(missing);
    QCOMPARE(missing->code(), QStringLiteral("media_not_found"));
    QCOMPARE(missing->status(), 404);
    QCOMPARE(f->server.requests().size(), before + 1); // only the record was read

    // Takes the place of the file's earlier answer while the record stays as it was, so the second
    // step fails and its own 410 reaches the caller.
    f->server.route("GET", "/files/m1", FakeResponse::raw(410, "gone"));
    const auto gone = ApiFixture::failure(f->api->downloadMediaTo("m1", file));
    QVERIFY(gone);
    QCOMPARE(gone->code(), QStringLiteral("download_failed"));
    QCOMPARE(gone->status(), 410);
}

void TstApiTransfer::downloadGifNamesAndErrors()
{
    QTemporaryDir dir;
    f->server.route("GET", "/gifs/a.gif", FakeResponse::raw(200, "GIF89a", "image/gif"));
    f->server.route("GET", "/gifs/empty.mp4", FakeResponse::raw(200, {}, "video/mp4"));
    // The two dots, the slash and the space of the id each become an underscore: "../a b" ends up
    // as "___a_b" and cannot lead out of the directory.
    const QString path =
        runSync(f->api->downloadGif("../a b", "/gifs/a.gif", "/gifs/empty.mp4", dir.path(), false));
    QCOMPARE(path, QDir(dir.path()).filePath("gif-___a_b.gif"));
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("GIF89a"));

    // With true as the last argument the download takes the second address, whose empty body
    // counts as a failure despite its status 200.
    QCOMPARE(
        ApiFixture::failureCode(f->api->downloadGif("g", "/gifs/a.gif", "/gifs/empty.mp4", dir.path(), true)),
        QStringLiteral("gif_download_failed"));
    // An answer past the limit, with or without its length announced, is cut
    // off and leaves no file.
    // The largest taken is 40 MiB.
    const QByteArray huge(40 * 1024 * 1024 + 1, 'g');
    f->server.route("GET", "/gifs/long.gif", FakeResponse::raw(200, huge, "image/gif"));
    // Chunked encoding sends no Content-Length, so the limit has to be checked against the bytes
    // as they arrive.
    f->server.route("GET", "/gifs/endless.gif",
                    FakeResponse::raw(200, huge, "image/gif").withFault(FakeFault::chunkedEncoding(1 << 20)));
    for (const QString &address : {QStringLiteral("/gifs/long.gif"), QStringLiteral("/gifs/endless.gif")})
        QCOMPARE(ApiFixture::failureCode(f->api->downloadGif("big", address, {}, dir.path(), false)),
                 QStringLiteral("gif_download_failed"));
    QVERIFY(!QFileInfo::exists(QDir(dir.path()).filePath("gif-big.gif")));
    // Lists the whole directory, so a partial file left under another name would show as well.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"gif-___a_b.gif"});
    // Open connections have to go too: a kept-alive one could still carry the next request, which
    // must find no server.
    f->server.stopListening();
    f->server.closeAllConnections();
    QCOMPARE(ApiFixture::failureCode(f->api->downloadGif("g", "/gifs/a.gif", {}, dir.path(), false)),
             QStringLiteral("network_unavailable"));
}

void TstApiTransfer::refusalWithEndlessBodyIsNotRead()
{
    // A storage or GIF host that refuses with an endless body: the download
    // stops at its first bytes, so memory stays bounded, and the caller gets
    // the refusal, not a connection error.
    QTemporaryDir dir;
    constexpr qint64 cap = 128LL * 1024 * 1024; // what a client reading it all would take in
    const FakeResponse endless =
        FakeResponse::raw(500, {}, "text/plain").withFault(FakeFault::endlessBody(cap));
    f->server.route("GET", "/api/v1/media/m1", FakeResponse::data(QJsonObject{{"url", "/files/m1"}}));
    f->server.route("GET", "/files/m1", endless);
    f->server.route("GET", "/gifs/g.gif", endless);
    const auto media = ApiFixture::failure(f->api->downloadMediaTo("m1", dir.filePath("out.bin")));
    QVERIFY(media);
    QCOMPARE(media->status(), 500);
    QCOMPARE(media->code(), QStringLiteral("download_failed"));
    const auto gif = ApiFixture::failure(f->api->downloadGif("g", "/gifs/g.gif", {}, dir.path(), false));
    QVERIFY(gif);
    QCOMPARE(gif->status(), 500);
    QCOMPARE(gif->code(), QStringLiteral("gif_download_failed"));
    // Both answers together: no more than the sockets' buffers held when
    // the client closed them.
    const qint64 sent = f->server.endlessBodyBytesSent();
    // The bound is 32 MiB for both downloads together, a quarter of one full endless body. The
    // number sent is printed on failure.
    QVERIFY2(sent < cap / 4, qPrintable(QString::number(sent)));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TstApiTransfer)
#include "tst_api_transfer.moc"
