// Cached images: one file per host and path, no bearer token on any fetch,
// bounded answers, a fresh address after a refusal, and the bounded disk cache.
#include "FakeServer.h"
#include "HomeHarness.h"
#include "PngBytes.h"
#include "features/home/ChatListScreen.h"
#include "features/home/ChatListView.h"
#include "features/home/ChatRowDelegate.h"
#include "services/media/CachedImage.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>

using namespace std::chrono_literals;

class TestHomeImages : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QStandardPaths::setTestModeEnabled(true);
        runSync(CachedImage::clear());
    }
    void keysShareOneFilePerHostAndPath();
    void fetchesCarryNoTokenAndFollowRedirects();
    void oversizedAnswersFail();
    void refusedAddressesAreRefreshed();
    void rowThumbnailsTakeTheChatsNewAddress();
    void previewLineIsCutAtItsEnd();
    void pruneDropsTheOldestFiles();
    void failedPicturesAreAskedForAgain();
    void picturesFitTheirBox_data();
    void picturesFitTheirBox();
    void decodedPicturesAreBounded();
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

// Image addresses are signed: a fetch carries no token, so a redirect to
// another host (followed as any other) has nothing to hand on.
void TestHomeImages::fetchesCarryNoTokenAndFollowRedirects()
{
    FakeServer apiServer;
    FakeServer elsewhere;
    QVERIFY(apiServer.listen());
    QVERIFY(elsewhere.listen());
    const QByteArray png = pngBytes(QSize(40, 40), Qt::red, QImage::Format_ARGB32);
    for (FakeServer *s : {&apiServer, &elsewhere})
        s->route("GET", "/img/{name}", FakeResponse::raw(200, png, "image/png"));
    apiServer.route("GET", "/hop/{name}",
                    FakeResponse::raw(302, {}, "text/plain")
                        .withHeader("location", (elsewhere.origin() + "/img/moved.png").toUtf8()));
    const QImage own = runSync(CachedImage::load(apiServer.origin() + "/img/a.png", 20));
    QCOMPARE(own.width(), 20);
    QVERIFY(!apiServer.lastRequest().hasHeader("Authorization"));
    const QImage moved = runSync(CachedImage::load(apiServer.origin() + "/hop/b.png"));
    QCOMPARE(moved.width(), 40);
    QCOMPARE(elsewhere.lastRequest().path, QStringLiteral("/img/moved.png"));
    QVERIFY(!elsewhere.lastRequest().hasHeader("Authorization"));
    // Fetched once: another signature of the same file comes from the sealed copy.
    const int asked = apiServer.requestCount("GET", "/img/{name}");
    QCOMPARE(runSync(CachedImage::bytes(apiServer.origin() + "/img/a.png?sig=2")), png);
    QCOMPARE(apiServer.requestCount("GET", "/img/{name}"), asked);
}

// An answer longer than any picture is cut off: it fails and nothing is kept.
void TestHomeImages::oversizedAnswersFail()
{
    FakeServer server;
    QVERIFY(server.listen());
    server.route("GET", "/huge.png",
                 FakeResponse::raw(200, QByteArray(CachedImage::kMaxBytes + 1, 'x'), "image/png"));
    try {
        runSync(CachedImage::bytes(server.origin() + "/huge.png"));
        QFAIL("an oversized answer must fail");
    } catch (const CachedImageError &) {
    }
    QVERIFY(
        !QFileInfo::exists(CachedImage::folder() + '/' + CachedImage::keyFor(server.origin() + "/huge.png")));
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
    // A refresh that finds no new address fails with the refusal as it came.
    server.route("GET", "/withdrawn.png", FakeResponse::error(410, "gone", "Withdrawn."));
    try {
        runSync(CachedImage::load(server.origin() + "/withdrawn.png", 0,
                                  []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }));
        QFAIL("a 410 without a new address must fail");
    } catch (const CachedImageError &e) {
        QCOMPARE(e.status(), 410);
        QCOMPARE(QString::fromUtf8(e.what()),
                 "HTTP request failed, statusCode: 410, " + server.origin() + "/withdrawn.png");
    }
}

// A chat row's thumbnail whose signed address has expired is fetched again
// from the chat as the server gives it now.
void TestHomeImages::rowThumbnailsTakeTheChatsNewAddress()
{
    HomeHarness h;
    h.server.route("GET", "/thumbs/old.png", FakeResponse::error(403, "expired", "Expired."));
    h.server.route(
        "GET", "/thumbs/new.png",
        FakeResponse::raw(200, pngBytes(QSize(36, 36), Qt::darkCyan, QImage::Format_ARGB32), "image/png"));
    h.conv->addUser({"u2", "Amélie Dubois 🌸", {}, "amelie"});
    h.conv->serveUsers();
    const QString chat = h.conv->addDirectChat("u1", "u2", "pics");
    h.conv->addMessage(chat, "u2", "Beach 🏖️",
                       {{"thumbnail_url", h.server.origin() + "/thumbs/old.png"}});
    QVERIFY(h.start(420, 700));
    QTRY_VERIFY(h.rowOf(chat) >= 0);
    // The server has signed a new address since the list was read.
    h.conv->addMessage(chat, "u2", "Beach 🏖️",
                       {{"thumbnail_url", h.server.origin() + "/thumbs/new.png"}});
    h.list()->view()->viewport()->repaint();
    QVERIFY(h.server.waitForRequests("GET", "/thumbs/old.png"));
    QVERIFY(h.server.waitForRequests("GET", "/api/v1/chats/{id}"));
    QVERIFY(h.server.waitForRequests("GET", "/thumbs/new.png"));
    QTRY_VERIFY(!CachedImage::instance().peek(h.server.origin() + "/thumbs/old.png", 36).isNull());
    // The thumbnail shown is read as a part of its row, where it is drawn.
    const QModelIndex row = h.shown()->index(h.rowOf(chat), 0);
    const auto thumb = [&] {
        for (const RowPart &part : PaintedRows::of(h.list()->view())->partsOf(row))
            if (part.key == QLatin1String("chat-row-thumb"))
                return std::optional<RowPart>(part);
        return std::optional<RowPart>();
    };
    QTRY_VERIFY(thumb());
    QCOMPARE(thumb()->rect.size(), QSize(18, 18));
    QVERIFY(h.list()->view()->visualRect(row).contains(thumb()->rect));
}

// The sender label and the text of a preview read as one line cut at its
// end: a sender wider than half the line keeps its whole name with the
// thumbnail right after it; one longer than the line fills it, and its
// thumbnail, with no room left, is not even fetched.
void TestHomeImages::previewLineIsCutAtItsEnd()
{
    HomeHarness h;
    h.server.route(
        "GET", "/thumbs/{name}",
        FakeResponse::raw(200, pngBytes(QSize(36, 36), Qt::darkCyan, QImage::Format_ARGB32), "image/png"));
    // A name wider than half of a 420 px row's preview line.
    const QFontMetrics metrics(AppTheme::font(14));
    QString fits = QStringLiteral("Jonathan");
    while (metrics.horizontalAdvance(fits + QStringLiteral(": ")) < 200)
        fits += QStringLiteral(" Lee");
    const QString tooLong = fits.repeated(3);
    h.conv->addUser({"u2", fits});
    h.conv->addUser({"u3", tooLong});
    const QString kept = h.conv->addGroupChat("Design", {"u1", "u2"});
    h.conv->addMessage(kept, "u2", "Beach 🏖️",
                       {{"thumbnail_url", h.server.origin() + "/thumbs/kept.png"}});
    const QString filled = h.conv->addGroupChat("Ops", {"u1", "u3"});
    h.conv->addMessage(filled, "u3", "Dunes", {{"thumbnail_url", h.server.origin() + "/thumbs/filled.png"}});
    QVERIFY(h.start(420, 700));
    QTRY_VERIFY(h.rowOf(kept) >= 0 && h.rowOf(filled) >= 0);
    ChatListView *view = h.list()->view();
    const QRect row = view->visualRect(h.shown()->index(h.rowOf(kept), 0));
    const int textLeft = int(h.list()->delegate()->avatarBox(row).right()) + 12;
    const int line = row.right() - 12 - 40 - textLeft; // beside the unread badge
    const int sender = metrics.horizontalAdvance(fits + QStringLiteral(": "));
    QVERIFY2(sender > line / 2 && sender + 18 < line,
             qPrintable(QStringLiteral("%1 of %2").arg(sender).arg(line)));
    const auto thumb = [&](const QString &chat) {
        for (const RowPart &part : PaintedRows::of(view)->partsOf(h.shown()->index(h.rowOf(chat), 0)))
            if (part.key == QLatin1String("chat-row-thumb"))
                return std::optional<QRect>(part.rect);
        return std::optional<QRect>();
    };
    QTRY_VERIFY(thumb(kept));
    QCOMPARE(thumb(kept)->left() - textLeft, sender);
    view->viewport()->repaint();
    QVERIFY(!thumb(filled));
    QCOMPARE(h.server.requestCount("GET", "/thumbs/filled.png"), 0);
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

// A picture that failed is not asked for again at every repaint, but it is
// not given up for the run either: it is tried again once an answer shows
// the connection is back, and after a wait that grows with each failure.
void TestHomeImages::failedPicturesAreAskedForAgain()
{
    FakeServer server;
    QVERIFY(server.listen());
    const QByteArray png = pngBytes(QSize(40, 40), Qt::green, QImage::Format_ARGB32);
    CachedImage &images = CachedImage::instance();
    QSignalSpy told(&images, &CachedImage::loaded);
    const auto restore = qScopeGuard([] { CachedImage::setFirstRetryDelay(CachedImage::kFirstRetryDelay); });

    // Refused: its wait runs, and looking again asks nothing.
    server.route("GET", "/busy.png", FakeResponse::error(500, "busy"));
    const QString busy = server.origin() + "/busy.png";
    QVERIFY(images.peek(busy, 0).isNull());
    QTRY_VERIFY(images.failed(busy, 0));
    const int asked = server.requestCount("GET", "/busy.png");
    QVERIFY(images.peek(busy, 0).isNull());
    QCoreApplication::processEvents();
    QCOMPARE(server.requestCount("GET", "/busy.png"), asked);

    // Offline: no answer at all. Once another picture gets an answer, the
    // views are told and the next look loads it.
    server.route("GET", "/img/{name}", FakeResponse::raw(200, png, "image/png"));
    const QString away = server.origin() + "/img/away.png";
    server.stopListening();
    server.closeAllConnections();
    QVERIFY(images.peek(away, 0).isNull());
    QTRY_VERIFY(images.failed(away, 0));
    QVERIFY(server.resumeListening());
    QVERIFY(!runSync(CachedImage::load(server.origin() + "/img/other.png")).isNull());
    QTRY_VERIFY(told.contains(QVariantList{away}));
    QVERIFY(!images.failed(away, 0));
    QTRY_VERIFY(!images.peek(away, 0).isNull());
    QVERIFY(images.failed(busy, 0));

    // Once the wait is over, the views are told as well.
    CachedImage::setFirstRetryDelay(200ms);
    server.route("GET", "/late.png", FakeResponse::error(503, "later"));
    const QString late = server.origin() + "/late.png";
    QVERIFY(images.peek(late, 0).isNull());
    QTRY_VERIFY(images.failed(late, 0));
    server.route("GET", "/late.png", FakeResponse::raw(200, png, "image/png"));
    QTRY_VERIFY(told.contains(QVariantList{late}));
    QTRY_VERIFY(!images.peek(late, 0).isNull());
}

void TestHomeImages::picturesFitTheirBox_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QSize>("fitted");
    QTest::newRow("fits as it is") << QSize(300, 200) << QSize(400, 8192) << QSize(300, 200);
    QTest::newRow("wider than the box") << QSize(800, 600) << QSize(400, 8192) << QSize(400, 300);
    QTest::newRow("taller than the box") << QSize(1000, 50000) << QSize(400, 8192) << QSize(163, 8192);
    // Height times width passes 2^31: an int product would wrap.
    QTest::newRow("declared height overflows")
        << QSize(1001, 3'000'000) << QSize(1000, 8192) << QSize(2, 8192);
    QTest::newRow("largest declared sides") << QSize(INT_MAX, INT_MAX) << QSize(400, 8192) << QSize(400, 400);
    QTest::newRow("a thin strip keeps a pixel") << QSize(100000, 10) << QSize(400, 8192) << QSize(400, 1);
    QTest::newRow("no size") << QSize(0, 10) << QSize(400, 8192) << QSize();
}

void TestHomeImages::picturesFitTheirBox()
{
    QFETCH(QSize, stored);
    QFETCH(QSize, box);
    QFETCH(QSize, fitted);
    QCOMPARE(CachedImage::fittedSize(stored, box), fitted);
}

// A picture read at its own width is still fitted into the tallest side, and
// one that takes more memory than the whole memory cache is handed to who
// asked for it but not kept: it would push every other picture out.
void TestHomeImages::decodedPicturesAreBounded()
{
    FakeServer server;
    QVERIFY(server.listen());
    server.route("GET", "/tall.png", FakeResponse::raw(200, pngBytes(QSize(10, 20000)), "image/png"));
    QCOMPARE(runSync(CachedImage::load(server.origin() + "/tall.png")).size(),
             QSize(4, CachedImage::kMaxSide));

    CachedImage &images = CachedImage::instance();
    server.route("GET", "/small.png", FakeResponse::raw(200, pngBytes(QSize(40, 40)), "image/png"));
    const QString small = server.origin() + "/small.png";
    (void)images.peek(small, 0);
    QTRY_VERIFY(!images.peek(small, 0).isNull());

    // 4200 x 3100 x 4 bytes is more than the 48 MiB the memory cache holds.
    server.route("GET", "/vast.png", FakeResponse::raw(200, pngBytes(QSize(4200, 3100)), "image/png"));
    const QString vast = server.origin() + "/vast.png";
    QImage handed;
    images.request(vast, 0, this, [&handed](QImage image) { handed = std::move(image); });
    QTRY_VERIFY_WITH_TIMEOUT(!handed.isNull(), 30000);
    QCOMPARE(handed.size(), QSize(4200, 3100));
    QVERIFY(images.peek(vast, 0).isNull());
    QVERIFY(images.failed(vast, 0));
    QVERIFY(!images.peek(small, 0).isNull());
}

QTEST_MAIN(TestHomeImages)
#include "tst_home_images.moc"
