// Cached images: one file per host and path, the bearer token only for the
// API origin, a fresh address after a refusal, and the bounded disk cache.
#include "FakeServer.h"
#include "HomeHarness.h"
#include "PngBytes.h"
#include "services/media/CachedImage.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>

class TestHomeImages : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QStandardPaths::setTestModeEnabled(true);
        runSync(CachedImage::clear());
    }
    void keysShareOneFilePerHostAndPath();
    void tokenGoesOnlyToTheApiOrigin();
    void refusedAddressesAreRefreshed();
    void pruneDropsTheOldestFiles();
};

void TestHomeImages::keysShareOneFilePerHostAndPath()
{
    const QString signedA = CachedImage::keyFor("https://cdn.example/a/pic.jpg?sig=1");
    QCOMPARE(CachedImage::keyFor("https://cdn.example/a/pic.jpg?sig=2"), signedA);
    QCOMPARE(signedA.size(), 40);
    QVERIFY(CachedImage::keyFor("https://other.example/a/pic.jpg") != signedA);
    QVERIFY(CachedImage::keyFor("https://cdn.example/b/pic.jpg") != signedA);
    // A relative address is keyed by its path alone.
    QCOMPARE(CachedImage::keyFor("/media/1.jpg"), CachedImage::keyFor("https:///media/1.jpg"));
}

void TestHomeImages::tokenGoesOnlyToTheApiOrigin()
{
    FakeServer apiServer;
    FakeServer elsewhere;
    QVERIFY(apiServer.listen());
    QVERIFY(elsewhere.listen());
    const QByteArray png = pngBytes(QSize(40, 40), Qt::red, QImage::Format_ARGB32);
    for (FakeServer *s : {&apiServer, &elsewhere})
        s->route("GET", "/img/{name}", FakeResponse::raw(200, png, "image/png"));
    ApiService api(std::make_shared<FixedTokens>("u1", "secret-token"));
    api.setBaseUrl(apiServer.origin());
    CachedImage::setApi(&api);
    const QImage own = runSync(CachedImage::load(apiServer.origin() + "/img/a.png", 20));
    QCOMPARE(own.width(), 20);
    QCOMPARE(apiServer.lastRequest().header("Authorization"), QByteArray("Bearer secret-token"));
    const QImage other = runSync(CachedImage::load(elsewhere.origin() + "/img/b.png"));
    QCOMPARE(other.width(), 40);
    QVERIFY(!elsewhere.lastRequest().hasHeader("Authorization"));
    // Fetched once: another signature of the same file comes from the sealed copy.
    const int asked = apiServer.requestCount("GET", "/img/{name}");
    QCOMPARE(runSync(CachedImage::bytes(apiServer.origin() + "/img/a.png?sig=2")), png);
    QCOMPARE(apiServer.requestCount("GET", "/img/{name}"), asked);
    CachedImage::setApi(nullptr);
}

void TestHomeImages::refusedAddressesAreRefreshed()
{
    FakeServer server;
    QVERIFY(server.listen());
    server.route("GET", "/old.png", FakeResponse::error(403, "expired", "Expired."));
    server.route("GET", "/gone.png", FakeResponse::error(404, "not_found", "Gone."));
    server.route(
        "GET", "/new.png",
        FakeResponse::raw(200, pngBytes(QSize(40, 40), Qt::blue, QImage::Format_ARGB32), "image/png"));
    int refreshed = 0;
    const auto refresh = [&]() -> QCoro::Task<std::optional<QString>> {
        ++refreshed;
        co_return server.origin() + "/new.png";
    };
    const QImage image = runSync(CachedImage::load(server.origin() + "/old.png", 0, refresh));
    QCOMPARE(image.width(), 40);
    QCOMPARE(refreshed, 1);
    try {
        runSync(CachedImage::load(server.origin() + "/gone.png", 0, refresh));
        QFAIL("a 404 must fail");
    } catch (const CachedImageError &e) {
        QCOMPARE(e.status(), 404);
        QCOMPARE(QString::fromUtf8(e.what()),
                 "HTTP request failed, statusCode: 404, " + server.origin() + "/gone.png");
    }
    QCOMPARE(refreshed, 1);
}

void TestHomeImages::pruneDropsTheOldestFiles()
{
    const QString dir = CachedImage::folder();
    QVERIFY(QDir().mkpath(dir));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 5; ++i) {
        QFile file(dir + QStringLiteral("/f%1").arg(i));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1000, 'x'));
        file.setFileTime(now.addSecs(-1000 + i * 100), QFileDevice::FileModificationTime);
    }
    runSync(CachedImage::prune(5000));
    QCOMPARE(QDir(dir).entryList(QDir::Files).size(), 5);
    runSync(CachedImage::prune(3000));
    QCOMPARE(QDir(dir).entryList(QDir::Files, QDir::Name), (QStringList{"f2", "f3", "f4"}));
}

QTEST_MAIN(TestHomeImages)
#include "tst_home_images.moc"
