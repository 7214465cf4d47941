/*
 * Runs a StickersStore against a fake server and checks what it holds after loads, refused writes,
 * an account change and an upload, then checks picture preparation by itself. The store tests
 * build a Harness, whose start() installs the sticker route and creates the services in dependency
 * order; a test then swaps routes or holds answers back and drives the store's coroutines with
 * runSync. The recent list is kept through Preferences and so outlives a Harness, which is why the
 * entry of user u1 is erased before each test. The preparation rows need no server: they pair
 * bytes and a file name with a result or a refusal text.
 */
#include "FakeMedia.h"
#include "FakeServer.h"
#include "FixedTokens.h"
#include "TestUtil.h"
#include "core/config/AppSettings.h"
#include "core/config/Preferences.h"
#include "core/net/ApiException.h"
#include "core/net/ApiService.h"
#include "core/net/WebSocketService.h"
#include "services/chats/AccountChanged.h"
#include "services/chats/ChatsStore.h"
#include "services/stickers/StickerFileError.h"
#include "services/stickers/StickerPreparation.h"
#include "services/stickers/StickersStore.h"

#include <QtCore/QBuffer>
#include <QtCore/QSettings>
#include <QtGui/QImage>
#include <QtTest/QTest>

#include <memory>

namespace {

// The emoji has a blank on each side, while the recent-list test expects the bare fox back, so
// this fixture exercises trimming too.
QJsonObject stickerJson(const QString &id, const QString &packId = QStringLiteral("p1"))
{
    return QJsonObject{{"id", id},
                       {"pack_id", packId},
                       {"emoji", " 🦊 "},
                       {"media", QJsonObject{{"id", "m-" + id},
                                             {"mime_type", "image/webp"},
                                             {"file_size", 2048},
                                             {"status", "ready"},
                                             {"url", "https://cdn.example/" + id + ".webp"},
                                             {"width", 512},
                                             {"height", 512},
                                             {"created_at", "2026-12-01T10:00:00Z"}}}};
}

// Built by parsing the JSON fixture, so it carries the same fields as a sticker that the fake
// server lists.
Sticker sticker(const QString &id)
{
    return Sticker::fromJson(JsonValue::fromQt(stickerJson(id)));
}

// Sticker ids derive from the pack's id: pack "p1" holds "p1-a" and "p1-b", both with pack_id
// "p1".
QJsonObject packJson(const QString &id, const QString &title)
{
    return QJsonObject{{"id", id},
                       {"title", title},
                       {"short_name", id + "_pack"},
                       {"is_mine", false},
                       {"installed", true},
                       {"stickers", QJsonArray{stickerJson(id + "-a", id), stickerJson(id + "-b", id)}}};
}

// Keeps the order and any repeats, so comparing the result also checks position and duplicates.
QStringList idsOf(const QList<Sticker> &stickers)
{
    QStringList ids;
    for (const Sticker &s : stickers)
        ids << s.id;
    return ids;
}

QStringList packIdsOf(const QList<StickerPack> &packs)
{
    QStringList ids;
    for (const StickerPack &p : packs)
        ids << p.id;
    return ids;
}

// format is a Qt image writer's name. WEBP needs Qt's WebP plugin at run time; with no writer for
// a format the returned array stays empty.
QByteArray encoded(int width, int height, const char *format)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(200, 80, 40, 180));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Decodes by content, not by name. Bytes that no reader accepts give a null image, whose size is 0
// by 0.
QSize sizeOf(const QByteArray &bytes)
{
    return QImage::fromData(bytes).size();
}

// Owns the server and the services built on it. Later members get raw pointers to earlier ones, so
// the declaration order is also the order in which they must be created.
struct Harness {
    FakeServer server;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<WebSocketService> ws;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<ChatsStore> store;
    std::unique_ptr<StickersStore> stickers;
    // The packs and favourites the server answers with.
    QJsonArray packs{packJson("p1", "Forest friends 🌲"),
                     packJson("p2", "Ünïcödé Ölçü and a very long pack name")};
    // Read anew for each request, so assigning to it changes what the next load returns.
    QJsonArray favorites{stickerJson("f1"), stickerJson("f2")};
    // Counted only by the handler that start() installs. A test that replaces the route has to
    // count through server.requests().
    int loads = 0;

    // Returns false when the server cannot listen, with the service pointers still null. me is the
    // user id given to the chats store; nullopt leaves it unset, while the token stays that of u1.
    bool start(const std::optional<QString> &me = QStringLiteral("u1"))
    {
        if (!server.listen())
            return false;
        // The handler captures the Harness by pointer, so the object must stay in place once
        // started.
        server.route("GET", "/api/v1/stickers", [this](const FakeRequest &) {
            ++loads;
            return FakeResponse::data(QJsonObject{{"packs", packs}, {"favorites", favorites}});
        });
        api = std::make_unique<ApiService>(std::make_shared<FixedTokens>("u1", "a1"));
        api->setBaseUrl(server.origin());
        ws = std::make_unique<WebSocketService>(api.get());
        settings = std::make_unique<AppSettings>();
        store = std::make_unique<ChatsStore>(api.get(), ws.get(), settings.get());
        if (me)
            store->setMe(QJsonObject{{"id", *me}});
        stickers = std::make_unique<StickersStore>(api.get(), store.get());
        return true;
    }

    // Users go before what they use: the stickers store was given the chats store, which was given
    // the socket. The null check covers a start() that stopped at listen(); settings, api and
    // server follow by member order.
    ~Harness()
    {
        stickers.reset();
        if (store)
            store->dispose();
        store.reset();
        ws.reset();
    }
};

// Touches the key of u1 only, the Harness's default user. sync() writes the change out, so a
// QSettings opened later reads it.
void clearStoredRecent()
{
    std::unique_ptr<QSettings> prefs = Preferences::open();
    prefs->remove(QStringLiteral("recent_stickers_u1"));
    prefs->sync();
}

// Stores the text as it is, valid or not. Call it before the Harness is built, so that the store
// finds it at its start.
void storeRecent(const QString &text)
{
    std::unique_ptr<QSettings> prefs = Preferences::open();
    prefs->setValue(QStringLiteral("recent_stickers_u1"), text);
    prefs->sync();
}

} // namespace

class TestStickersStore : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before each test function and each data row, so a list stored by one test
    // does not reach the next.
    void init() { clearStoredRecent(); }

    void firstUseLoadsOnceAndFollowsServerChanges();
    void askingDuringALoadGivesExactlyOneMoreLoad();
    void failedLoadsKeepWhatIsShown();
    void recentListIsBoundedStoredAndMerged();
    void unreadableOrUnkeyedRecentListIsLeftAlone();
    void favouritesAreOptimisticAndPutBackOnRefusal();
    void installingPutsThePackFirstOnceTheServerAgrees();
    void anAccountChangeDropsTheLateAnswer();
    void uploadGoesThroughTheThreeSteps();

    void preparation_data();
    void preparation();
    void preparationRunsOffTheUiThread();
};

// The load count tells the story: 0 after a signal that comes too early, 1 after two calls of
// ensureLoaded(), 2 after the later signal.
void TestStickersStore::firstUseLoadsOnceAndFollowsServerChanges()
{
    Harness h;
    QVERIFY(h.start());
    // A change announced before anything was loaded is nobody's business.
    emit h.store->stickersUpdated();
    QVERIFY(!h.stickers->loaded());
    QCOMPARE(h.loads, 0);

    runSync(h.stickers->ensureLoaded());
    QCOMPARE(packIdsOf(h.stickers->packs()), (QStringList{"p1", "p2"}));
    QCOMPARE(h.stickers->packs().first().stickers.size(), 2);
    QCOMPARE(idsOf(h.stickers->favorites()), (QStringList{"f1", "f2"}));
    QVERIFY(!h.stickers->loading());
    QVERIFY(!h.stickers->error());
    QVERIFY(h.stickers->isFavorite("f2"));
    QVERIFY(!h.stickers->isFavorite("p1-a"));

    // A later ensureLoaded loads nothing more; a server change does.
    runSync(h.stickers->ensureLoaded());
    QCOMPARE(h.loads, 1);
    h.favorites = QJsonArray{stickerJson("f3")};
    emit h.store->stickersUpdated();
    // The signal merely starts a reload, so the check polls until the answer has been applied.
    QTRY_COMPARE(idsOf(h.stickers->favorites()), QStringList{"f3"});
    QCOMPARE(h.loads, 2);
}

// Four refreshes must make two requests. The route holds its answers until answerPending(), which
// keeps the first load open while the other three calls arrive.
void TestStickersStore::askingDuringALoadGivesExactlyOneMoreLoad()
{
    Harness h;
    QVERIFY(h.start());
    h.server.route("GET", "/api/v1/stickers", FakeResponse::later());
    // A QCoro task starts at once and runs to its first suspension, so the request goes out
    // without anyone waiting on the task.
    QCoro::Task<> first = h.stickers->refresh();
    QVERIFY(h.server.waitForRequests("GET", "/api/v1/stickers"));
    QCoro::Task<> second = h.stickers->refresh();
    QCoro::Task<> third = h.stickers->refresh();
    QCoro::Task<> fourth = h.stickers->refresh();
    QCOMPARE(h.server.requests("GET", "/api/v1/stickers").size(), 1);

    QJsonObject lists{{"packs", QJsonArray{packJson("p9", "Held")}}, {"favorites", QJsonArray{}}};
    QVERIFY(h.server.answerPending(h.server.pendingRequests().last(), FakeResponse::data(lists)));
    // All four tasks end on the first answer. The follow-up request is answered only further down,
    // so the later callers do not wait for it.
    runSync(std::move(first));
    runSync(std::move(second));
    runSync(std::move(third));
    runSync(std::move(fourth));
    QCOMPARE(packIdsOf(h.stickers->packs()), QStringList{"p9"});
    // The three asks during the load made one more load, no more.
    QVERIFY(h.server.waitForRequests("GET", "/api/v1/stickers", 2));
    QVERIFY(h.server.answerPending(h.server.pendingRequests().last(), FakeResponse::data(lists)));
    QTRY_VERIFY(!h.stickers->loading() && h.server.pendingRequests().isEmpty());
    // Leaves time for a stray third request to arrive before the final count.
    QTest::qWait(50);
    QCOMPARE(h.server.requests("GET", "/api/v1/stickers").size(), 2);
}

// With nothing to show, a failed load puts the server's message in error(). With packs already
// shown, a failed reload changes neither the packs nor error().
void TestStickersStore::failedLoadsKeepWhatIsShown()
{
    Harness h;
    QVERIFY(h.start());
    h.server.route("GET", "/api/v1/stickers",
                   FakeResponse::error(503, "unavailable", QStringLiteral("Stickers are resting.")));
    // Set up before the load, so it records both the change to loading and the change to failed.
    QSignalSpy changes(h.stickers.get(), &StickersStore::changed);
    // Returns normally although the server refuses: the store keeps the failure in error() instead
    // of throwing it.
    runSync(h.stickers->ensureLoaded());
    // The first load said it was loading, then failed with the server's words.
    QVERIFY(changes.count() >= 2);
    QVERIFY(!h.stickers->loading());
    QCOMPARE(h.stickers->error(), std::optional<QString>(QStringLiteral("Stickers are resting.")));
    QVERIFY(h.stickers->packs().isEmpty());

    h.server.route("GET", "/api/v1/stickers",
                   FakeResponse::data(QJsonObject{{"packs", h.packs}, {"favorites", h.favorites}}));
    runSync(h.stickers->refresh());
    QVERIFY(!h.stickers->error());
    QCOMPARE(h.stickers->packs().size(), 2);

    // With packs shown, a failed or malformed reload is silent and keeps them.
    for (const FakeResponse &failure : {FakeResponse::error(500, "internal", QStringLiteral("Broken.")),
                                        FakeResponse::raw(200, "{\"data\": [1, 2")}) {
        // The second case answers 200 with JSON cut short, so the failure comes from parsing and
        // not from the status.
        h.server.route("GET", "/api/v1/stickers", failure);
        runSync(h.stickers->refresh());
        QCOMPARE(h.stickers->packs().size(), 2);
        QVERIFY(!h.stickers->error());
        QVERIFY(!h.stickers->loading());
    }
}

// The three blocks share one stored list, as init() clears it only before the whole function. They
// must stay in order: the second reads what the first left, which begins s10, s21, s20.
void TestStickersStore::recentListIsBoundedStoredAndMerged()
{
    {
        Harness h;
        QVERIFY(h.start());
        // One more than the list holds: s21 down to s2 are the 20 entries that remain.
        for (int i = 1; i <= 21; ++i)
            h.stickers->addRecent(sticker(QStringLiteral("s%1").arg(i)));
        QCOMPARE(h.stickers->recent().size(), StickersStore::kMaxRecent);
        QCOMPARE(h.stickers->recent().first().id, QStringLiteral("s21"));
        QCOMPARE(h.stickers->recent().last().id, QStringLiteral("s2")); // s1 fell off
        // Sending one again moves it to the front, without a second entry.
        h.stickers->addRecent(sticker("s10"));
        QCOMPARE(h.stickers->recent().size(), StickersStore::kMaxRecent);
        QCOMPARE(h.stickers->recent().first().id, QStringLiteral("s10"));
        QCOMPARE(idsOf(h.stickers->recent()).count("s10"), 1);
    }
    {
        // A new start reads the list back: stickers sent before the first
        // load stay first, their stored copies are dropped, and sending them
        // did not write over the older ones.
        Harness h;
        QVERIFY(h.start());
        h.stickers->addRecent(sticker("s3"));
        h.stickers->addRecent(sticker("fresh"));
        runSync(h.stickers->ensureLoaded());
        // Two in memory and 20 stored, less the second s3, make 21, and the limit cuts that to 20.
        // Polling avoids relying on the merge being done when ensureLoaded() returns.
        QTRY_COMPARE(h.stickers->recent().size(), StickersStore::kMaxRecent);
        const QStringList ids = idsOf(h.stickers->recent());
        QCOMPARE(ids.mid(0, 4), (QStringList{"fresh", "s3", "s10", "s21"}));
        QCOMPARE(ids.count("s3"), 1);
        // The stored form round-trips a sticker's picture.
        const Sticker first = h.stickers->recent().at(2);
        // Index 2 is s10, the first entry that came from storage and not from this block's own
        // calls.
        QCOMPARE(first.media.width, 512);
        QCOMPARE(first.emoji, std::optional<QString>(QStringLiteral("🦊")));
    }
    {
        // Another account keeps its own list.
        Harness h;
        // The list of u1 is still stored at this point, so an empty result shows that the key
        // follows the user id.
        QVERIFY(h.start(QStringLiteral("u7")));
        runSync(h.stickers->ensureLoaded());
        QTest::qWait(20);
        QVERIFY(h.stickers->recent().isEmpty());
    }
}

// Tries text that is no JSON, an object where an array belongs, and an array whose entries are not
// stickers. In each case just the sticker added in memory remains.
void TestStickersStore::unreadableOrUnkeyedRecentListIsLeftAlone()
{
    for (const QString &stored : {QStringLiteral("not json at all"), QStringLiteral("{\"id\": \"s1\"}"),
                                  QStringLiteral("[1, 2, 3]")}) {
        storeRecent(stored);
        Harness h;
        QVERIFY(h.start());
        h.stickers->addRecent(sticker("kept"));
        runSync(h.stickers->ensureLoaded());
        QTest::qWait(20);
        QCOMPARE(idsOf(h.stickers->recent()), QStringList{"kept"});
    }

    // Without a known user id the list lives in memory only.
    clearStoredRecent();
    Harness h;
    // nullopt skips setMe(), so the store has no id to form a key from.
    QVERIFY(h.start(std::nullopt));
    h.stickers->addRecent(sticker("memory"));
    QCOMPARE(idsOf(h.stickers->recent()), QStringList{"memory"});
    std::unique_ptr<QSettings> prefs = Preferences::open();
    QVERIFY(!prefs->contains(QStringLiteral("recent_stickers_u1")));
    // Looks at all stored keys, so it holds only while no other test leaves a list for another
    // user; the u7 case adds no sticker.
    QVERIFY(prefs->allKeys().filter(QStringLiteral("recent_stickers_")).isEmpty());
}

// The added favourite is checked while the answer is held back, the removed one after a refusal
// has put it back.
void TestStickersStore::favouritesAreOptimisticAndPutBackOnRefusal()
{
    Harness h;
    QVERIFY(h.start());
    runSync(h.stickers->ensureLoaded());
    h.server.route("PUT", "/api/v1/stickers/favorites/{id}", FakeResponse::later());
    QCoro::Task<> adding = h.stickers->setFavorite(sticker("f2"), true);
    // Shown at once, moved to the front without a duplicate.
    QCOMPARE(idsOf(h.stickers->favorites()), (QStringList{"f2", "f1"}));
    QVERIFY(h.server.waitForRequests("PUT", "/api/v1/stickers/favorites/{id}"));
    QVERIFY(h.server.answerPending(h.server.pendingRequests().last(), FakeResponse::noContent()));
    runSync(std::move(adding));
    QCOMPARE(idsOf(h.stickers->favorites()), (QStringList{"f2", "f1"}));

    h.server.route("DELETE", "/api/v1/stickers/favorites/{id}",
                   FakeResponse::error(403, "forbidden", QStringLiteral("Not yours to change.")));
    // runSync rethrows what the coroutine threw, so the refusal arrives here with the server's own
    // text.
    try {
        runSync(h.stickers->setFavorite(sticker("f1"), false));
        QFAIL("a refused removal must fail");
    } catch (const ApiException &refused) {
        QCOMPARE(refused.message(), QStringLiteral("Not yours to change."));
    }
    QCOMPARE(idsOf(h.stickers->favorites()), (QStringList{"f2", "f1"}));
    QCOMPARE(h.server.lastRequest().path, QStringLiteral("/api/v1/stickers/favorites/f1"));
}

void TestStickersStore::installingPutsThePackFirstOnceTheServerAgrees()
{
    Harness h;
    QVERIFY(h.start());
    runSync(h.stickers->ensureLoaded());
    h.server.route("PUT", "/api/v1/stickers/packs/{id}/installed", FakeResponse::noContent());
    h.server.route("DELETE", "/api/v1/stickers/packs/{id}/installed", FakeResponse::noContent());

    // p2 is in the list already. Installing a copy marked as not installed must move it to the
    // front without a second entry and show it as installed.
    StickerPack again = h.stickers->packs().at(1);
    again.installed = false;
    runSync(h.stickers->setInstalled(again, true));
    QCOMPARE(packIdsOf(h.stickers->packs()), (QStringList{"p2", "p1"}));
    QVERIFY(h.stickers->packs().first().installed);

    runSync(h.stickers->setInstalled(h.stickers->packs().at(1), false));
    QCOMPARE(packIdsOf(h.stickers->packs()), QStringList{"p2"});

    h.server.route("PUT", "/api/v1/stickers/packs/{id}/installed",
                   FakeResponse::error(404, "not_found", QStringLiteral("That pack is gone.")));
    // p3 is not in the list, so a refused install must leave no trace of it.
    StickerPack gone = StickerPack::fromJson(JsonValue::fromQt(packJson("p3", "Gone")), {}, {});
    QVERIFY_THROWS_EXCEPTION(ApiException, runSync(h.stickers->setInstalled(gone, true)));
    QCOMPARE(packIdsOf(h.stickers->packs()), QStringList{"p2"});
}

// The load is held open while reset() ends the account. Its task must then end in AccountChanged,
// and the data of the late answer must not be applied.
void TestStickersStore::anAccountChangeDropsTheLateAnswer()
{
    Harness h;
    QVERIFY(h.start());
    h.server.route("GET", "/api/v1/stickers", FakeResponse::later());
    QCoro::Task<> loading = h.stickers->ensureLoaded();
    QVERIFY(h.server.waitForRequests("GET", "/api/v1/stickers"));
    // Kept so that the answer sent after the reset goes to this very request.
    const int held = h.server.pendingRequests().last();
    QVERIFY(h.stickers->loading());

    h.store->reset();
    // Both flags fall at once, while the old request is still unanswered.
    QVERIFY(!h.stickers->loaded());
    QVERIFY(!h.stickers->loading());

    QVERIFY(h.server.answerPending(
        held, FakeResponse::data(QJsonObject{{"packs", h.packs}, {"favorites", h.favorites}})));
    QVERIFY_THROWS_EXCEPTION(AccountChanged, runSync(std::move(loading)));
    // The previous account's packs never reach the next one.
    QVERIFY(h.stickers->packs().isEmpty());
    QVERIFY(h.stickers->favorites().isEmpty());
    QVERIFY(!h.stickers->loading());
}

void TestStickersStore::uploadGoesThroughTheThreeSteps()
{
    Harness h;
    QVERIFY(h.start());
    FakeMedia media(h.server);
    const QByteArray png = encoded(64, 64, "PNG");
    const Media stored = runSync(h.stickers->upload(png, "image/png", "fox.png"));
    QVERIFY(!stored.id.isEmpty());
    QVERIFY(media.has(stored.id));
    // Equal bytes show that upload() neither scales nor re-encodes; preparation is a separate
    // step.
    QCOMPARE(media.stored(stored.id).bytes, png);
    const QJsonObject request = media.uploadRequests().last();
    QCOMPARE(request.value("purpose").toString(), QStringLiteral("sticker"));
    QCOMPARE(request.value("mime_type").toString(), QStringLiteral("image/png"));
    QCOMPARE(request.value("file_size").toInteger(), png.size());
    QCOMPARE(request.value("file_name").toString(), QStringLiteral("fox.png"));
}

// An empty error column means a result is expected. Where it holds text, preparation() expects a
// refusal and does not check mime, size and unchanged.
void TestStickersStore::preparation_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QSize>("size");     // of the result; invalid when not decoded
    QTest::addColumn<bool>("unchanged"); // the bytes pass through
    QTest::addColumn<QString>("error");

    const QByteArray fitsPng = encoded(512, 512, "PNG");
    // The longer side goes to 512 and the shape is kept: 300 * 512 / 600 = 256.
    QTest::newRow("wide png scaled") << encoded(600, 300, "PNG") << "a.png"
                                     << "image/png" << QSize(512, 256) << false << QString();
    // The capitals in "a.PNG" check that the case of the extension does not matter.
    QTest::newRow("512 png passes") << fitsPng << "a.PNG"
                                    << "image/png" << QSize(512, 512) << true << QString();
    // Scaling gives a height of 512 / 10000, about 0.05, so the height has to be held at one
    // pixel.
    QTest::newRow("thin png") << encoded(10000, 1, "PNG") << "line.png"
                              << "image/png" << QSize(512, 1) << false << QString();
    // One pixel over the limit is enough to scale: 10 * 512 / 513 is 9.98, rounded to 10.
    QTest::newRow("513 webp becomes png") << encoded(513, 10, "WEBP") << "w.webp"
                                          << "image/png" << QSize(512, 10) << false << QString();
    QTest::newRow("fitting webp passes") << encoded(400, 400, "WEBP") << "w.webp"
                                         << "image/webp" << QSize(400, 400) << true << QString();
    // This size fits already, so it is the JPEG format that leads to the new PNG.
    QTest::newRow("jpeg re-encoded") << encoded(100, 100, "JPEG") << "photo.jpeg"
                                     << "image/png" << QSize(100, 100) << false << QString();
    // The extension decides the path; the content decides the decoder.
    QTest::newRow("png named jpg") << fitsPng + "trailing"
                                   << "x.jpg"
                                   << "image/png" << QSize(512, 512) << false << QString();

    // Only the signature is GIF and the rest is filler, so the row fails if anything tries to
    // decode it.
    QByteArray bigGif("GIF89a");
    bigGif.append(QByteArray(200, 'x'));
    QTest::newRow("gif passes undecoded") << bigGif << "huge.gif"
                                          << "image/gif" << QSize() << true << QString();
    // The length of 16 is given because the literal contains zero bytes, at the first of which it
    // would otherwise end.
    QByteArray animatedWebp("RIFF\0\0\0\0WEBPVP8X", 16);
    animatedWebp.append(char(0x02)).append(QByteArray(40, '\0'));
    // In an extended WebP file the flags byte follows 12 bytes of RIFF header and 8 of chunk
    // header, at offset 20; bit 0x02 marks an animation.
    animatedWebp[20] = char(0x02);
    QTest::newRow("animated webp passes") << animatedWebp << "a.webp"
                                          << "image/webp" << QSize() << true << QString();

    QTest::newRow("empty") << QByteArray() << "a.png" << QString() << QSize() << false
                           << QStringLiteral("That file is empty.");
    QTest::newRow("no extension") << fitsPng << "sticker" << QString() << QSize() << false
                                  << QStringLiteral("A sticker has to be a PNG, WebP, GIF or JPEG picture.");
    QTest::newRow("bmp") << encoded(10, 10, "BMP") << "a.bmp" << QString() << QSize() << false
                         << QStringLiteral("A sticker has to be a PNG, WebP, GIF or JPEG picture.");
    // The extension is accepted here, so the refusal comes from decoding.
    QTest::newRow("not a picture") << QByteArray("hello there") << "a.png" << QString() << QSize() << false
                                   << QStringLiteral("Couldn't read this picture.");
    // 6 signature bytes and 1048571 of filler make 1048577, one byte over the limit, which the
    // message still rounds to 1.0 MB.
    QByteArray tooBig("GIF89a");
    tooBig.append(QByteArray(1048577 - 6, 'x'));
    QTest::newRow("gif over 1 MB") << tooBig << "big.gif" << QString() << QSize() << false
                                   << QStringLiteral(
                                          "This sticker is 1.0 MB. Stickers can be at most 1 MB — try a "
                                          "smaller or shorter picture.");
    // One byte fewer than the row above: the limit itself is allowed.
    QByteArray limit("GIF89a");
    limit.append(QByteArray(1048576 - 6, 'x'));
    QTest::newRow("gif of exactly 1 MB") << limit << "big.gif"
                                         << "image/gif" << QSize() << true << QString();
}

// A missing refusal fails at QVERIFY2, and an unexpected one fails in the catch branch, where its
// message is compared with an empty text.
void TestStickersStore::preparation()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QString, mime);
    QFETCH(QSize, size);
    QFETCH(bool, unchanged);
    QFETCH(QString, error);
    try {
        const PreparedSticker prepared = prepareStickerBytes(bytes, name);
        QVERIFY2(error.isEmpty(), qPrintable("expected: " + error));
        QCOMPARE(prepared.mimeType, mime);
        // Compared with the flag, so bytes that come back untouched when they should have changed
        // fail as well.
        QCOMPARE(prepared.bytes == bytes, unchanged);
        if (size.isValid())
            QCOMPARE(sizeOf(prepared.bytes), size);
    } catch (const StickerFileError &refused) {
        QCOMPARE(refused.message(), error);
    }
}

// Here a refusal comes back as a value and not as an exception: either sticker or error is set.
// 900 by 450 scales to 512 by 256.
void TestStickersStore::preparationRunsOffTheUiThread()
{
    const StickerPreparation done = runSync(prepareStickerInBackground(encoded(900, 450, "PNG"), "big.png"));
    QVERIFY(done.sticker);
    QVERIFY(!done.error);
    QCOMPARE(sizeOf(done.sticker->bytes), QSize(512, 256));

    const StickerPreparation refused = runSync(prepareStickerInBackground(QByteArray(), "a.gif"));
    QVERIFY(!refused.sticker);
    QCOMPARE(refused.error, std::optional<QString>(QStringLiteral("That file is empty.")));
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included below.
QTEST_MAIN(TestStickersStore)
#include "tst_stickers_store.moc"
