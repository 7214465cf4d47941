// Round trips of the sticker and GIF endpoints against the fake server: what
// goes on the wire for each operation, what comes back, and answers we refuse.
#include "ApiWireTable.h"
#include "core/api/ApiStickers.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <functional>

using ApiCall = ApiWire::Call;
using ApiWire::call;
using ApiWire::codeOf;
// Lets a whole canned answer sit in a test table cell: brokenAnswersAreFormatErrors_data adds a
// FakeResponse column, and QtTest stores and fetches cells by meta type. The macro specialises a
// Qt template, so it has to stay at global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(FakeResponse)

namespace {

// Nested in kSticker and also used alone as the answer to gifMedia. The id "m1" and the size 2048
// are asserted in recordAnswersAreDecoded, so change them together.
const QJsonObject kMedia{{"id", "m1"},
                         {"mime_type", "image/webp"},
                         {"file_size", 2048},
                         {"status", "ready"},
                         {"created_at", "2026-01-01T00:00:00Z"}};
// The emoji is padded with spaces on purpose: stickerListsReadAbsentListsAsEmpty expects it back
// without them.
const QJsonObject kSticker{{"id", "s1"}, {"pack_id", "p1"}, {"emoji", " 😀 "}, {"media", kMedia}};
// Built from kSticker, which is built from kMedia. Objects at namespace scope are initialised in
// the order they are defined, so moving this above either of them would copy an object that is not
// filled yet.
const QJsonObject kPack{
    {"id", "p1"}, {"title", "Cats"}, {"short_name", "cats"}, {"stickers", QJsonArray{kSticker}}};
const QJsonObject kGif{
    {"id", "g1"}, {"url", "https://gifs.example/g1.gif"}, {"mp4_url", "https://gifs.example/g1.mp4"}};

// Only the id is set, because the id is all that the expected gifMedia request shows: it goes into
// the path and the body stays empty.
Gif gifWithId(const QString &id)
{
    Gif gif;
    gif.id = id;
    return gif;
}

} // namespace

// QtTest runs the private slots as tests and feeds each slot from the one with the same name plus
// "_data", once per row. Since init and cleanup surround every row, routes registered for one row
// cannot answer the next.
class TestApiStickers : public QObject {
    Q_OBJECT

private:
    // Owned by the init and cleanup pair; valid only while a test body runs.
    ApiFixture *f = nullptr;

private slots:
    // A failed start makes QtTest skip the test body, so the tests can use f->api and f->server
    // without checking them.
    void init()
    {
        f = new ApiFixture;
        QVERIFY(f->start());
    }
    // QVERIFY and QCOMPARE leave a test by returning early, so the fixture is freed here and not
    // at the end of the bodies.
    void cleanup()
    {
        delete f;
        f = nullptr;
    }

    // The cells of a row are the operation, the method, the target with its query, the body and
    // the data the server answers with. They must be streamed in the order and with the exact
    // types of the columns, which is why literals are wrapped in QByteArray and QJsonValue.
    void requestsOnTheWire_data()
    {
        ApiWire::addColumns();
        // Goes with the call<void> rows, whose operations have no value to decode. Undefined
        // differs from a JSON null, which would itself be data.
        const QJsonValue none = QJsonValue::Undefined;
        const QJsonValue gifs = QJsonArray{kGif};
        using Lists = ApiStickers::StickerLists;

        QTest::newRow("getStickers") << call<Lists>([](ApiService &a) { return ApiStickers::getStickers(a); })
                                     << QByteArray("GET") << QByteArray("/api/v1/stickers") << QByteArray()
                                     << QJsonValue(QJsonObject{});
        QTest::newRow("getStickerPack by id")
            << call<StickerPack>([](ApiService &a) { return ApiStickers::getStickerPack(a, "p1"); })
            << QByteArray("GET") << QByteArray("/api/v1/stickers/packs/p1") << QByteArray()
            << QJsonValue(kPack);
        // The name must stay one path segment. The space becomes %20, the slashes %2F and the
        // question mark %3F, while the dots are left alone; unescaped, "/../" could climb out of
        // packs and "?y" would start a query.
        QTest::newRow("getStickerPack name escaped")
            << call<StickerPack>([](ApiService &a) { return ApiStickers::getStickerPack(a, "cat s/../x?y"); })
            << QByteArray("GET") << QByteArray("/api/v1/stickers/packs/cat%20s%2F..%2Fx%3Fy") << QByteArray()
            << QJsonValue(kPack);
        QTest::newRow("createStickerPack")
            << call<StickerPack>([](ApiService &a) { return ApiStickers::createStickerPack(a, "Mine"); })
            << QByteArray("POST") << QByteArray("/api/v1/stickers/packs") << QByteArray(R"({"title":"Mine"})")
            << QJsonValue(kPack);
        // Quotes inside the title have to be escaped in the JSON: New "name" is sent as
        // {"title":"New \"name\""}.
        QTest::newRow("renameStickerPack") << call<StickerPack>([](ApiService &a) {
            return ApiStickers::renameStickerPack(a, "p1", "New \"name\"");
        }) << QByteArray("PATCH") << QByteArray("/api/v1/stickers/packs/p1")
                                           << QByteArray("{\"title\":\"New \\\"name\\\"\"}")
                                           << QJsonValue(kPack);
        QTest::newRow("deleteStickerPack")
            << call<void>([](ApiService &a) { return ApiStickers::deleteStickerPack(a, "p1"); })
            << QByteArray("DELETE") << QByteArray("/api/v1/stickers/packs/p1") << QByteArray() << none;
        QTest::newRow("addSticker with emoji")
            << call<Sticker>([](ApiService &a) { return ApiStickers::addSticker(a, "p1", "m1", "😀"); })
            << QByteArray("POST") << QByteArray("/api/v1/stickers/packs/p1/stickers")
            << QString(R"({"media_id":"m1","emoji":"😀"})").toUtf8() << QJsonValue(kSticker);
        // Without an emoji the key is left out altogether; it is not sent as null.
        QTest::newRow("addSticker without emoji")
            << call<Sticker>([](ApiService &a) { return ApiStickers::addSticker(a, "p1", "m1"); })
            << QByteArray("POST") << QByteArray("/api/v1/stickers/packs/p1/stickers")
            << QByteArray(R"({"media_id":"m1"})") << QJsonValue(kSticker);
        QTest::newRow("removeSticker")
            << call<void>([](ApiService &a) { return ApiStickers::removeSticker(a, "p1", "s1"); })
            << QByteArray("DELETE") << QByteArray("/api/v1/stickers/packs/p1/stickers/s1") << QByteArray()
            << none;
        // The flag selects the method and nothing else: true gives PUT and false gives DELETE on
        // the same path, both without a body. The install and uninstall rows follow the same
        // scheme.
        QTest::newRow("favorite on") << call<void>([](ApiService &a) {
            return ApiStickers::setStickerFavorite(a, "s1", true);
        }) << QByteArray("PUT") << QByteArray("/api/v1/stickers/favorites/s1")
                                     << QByteArray() << none;
        QTest::newRow("favorite off")
            << call<void>([](ApiService &a) { return ApiStickers::setStickerFavorite(a, "s1", false); })
            << QByteArray("DELETE") << QByteArray("/api/v1/stickers/favorites/s1") << QByteArray() << none;
        QTest::newRow("install") << call<void>([](ApiService &a) {
            return ApiStickers::setStickerPackInstalled(a, "p1", true);
        }) << QByteArray("PUT") << QByteArray("/api/v1/stickers/packs/p1/installed")
                                 << QByteArray() << none;
        QTest::newRow("uninstall") << call<void>([](ApiService &a) {
            return ApiStickers::setStickerPackInstalled(a, "p1", false);
        }) << QByteArray("DELETE") << QByteArray("/api/v1/stickers/packs/p1/installed")
                                   << QByteArray() << none;
        // Query values are form encoded, so spaces turn into "+" and the ampersand into %26. With
        // no cursor given, the parameter is missing, not empty.
        QTest::newRow("searchGifs without cursor")
            << call<Page<Gif>>([](ApiService &a) { return ApiStickers::searchGifs(a, "cats & dogs"); })
            << QByteArray("GET") << QByteArray("/api/v1/gifs/search?q=cats+%26+dogs") << QByteArray() << gifs;
        // A literal plus must become %2B, since a bare "+" in a query stands for a space. The
        // cursor is escaped in the same way: "c=1&d 2" is sent as c%3D1%26d+2 and so cannot add
        // parameters of its own.
        QTest::newRow("searchGifs with cursor")
            << call<Page<Gif>>([](ApiService &a) { return ApiStickers::searchGifs(a, "a+b", "c=1&d 2"); })
            << QByteArray("GET") << QByteArray("/api/v1/gifs/search?q=a%2Bb&cursor=c%3D1%26d+2")
            << QByteArray() << gifs;
        QTest::newRow("trendingGifs without cursor")
            << call<Page<Gif>>([](ApiService &a) { return ApiStickers::trendingGifs(a); })
            << QByteArray("GET") << QByteArray("/api/v1/gifs/trending") << QByteArray() << gifs;
        QTest::newRow("trendingGifs with cursor")
            << call<Page<Gif>>([](ApiService &a) { return ApiStickers::trendingGifs(a, "x/y"); })
            << QByteArray("GET") << QByteArray("/api/v1/gifs/trending?cursor=x%2Fy") << QByteArray() << gifs;
        // In a path the space is written %20, unlike the "+" of the search queries above.
        QTest::newRow("gifMedia id escaped")
            << call<Media>([](ApiService &a) { return ApiStickers::gifMedia(a, gifWithId("g/1 x")); })
            << QByteArray("POST") << QByteArray("/api/v1/gifs/g%2F1%20x/media") << QByteArray()
            << QJsonValue(kMedia);
    }
    void requestsOnTheWire() { ApiWire::verifyRow(*f); }

    // Covers two ways for a list to be missing: first the favorites key is absent, then packs is
    // null. Both read as empty, while a value of another type is refused, as the "favorites not a
    // list" row shows.
    void stickerListsReadAbsentListsAsEmpty()
    {
        f->server.route("GET", "/api/v1/stickers",
                        FakeResponse::data(QJsonObject{{"packs", QJsonArray{kPack}}}));
        const auto onlyPacks = runSync(ApiStickers::getStickers(*f->api));
        QVERIFY(onlyPacks.favorites.isEmpty());
        QCOMPARE(onlyPacks.packs.size(), 1);
        QCOMPARE(onlyPacks.packs.first().shortName, "cats");
        QCOMPARE(onlyPacks.packs.first().stickers.first().emoji, QString("😀"));

        // Registers the same method and path again; the new answer has to take the place of the
        // first for the checks below to hold.
        f->server.route("GET", "/api/v1/stickers",
                        FakeResponse::data(
                            QJsonObject{{"favorites", QJsonArray{kSticker}}, {"packs", QJsonValue::Null}}));
        const auto onlyFavorites = runSync(ApiStickers::getStickers(*f->api));
        QCOMPARE(onlyFavorites.favorites.size(), 1);
        QCOMPARE(onlyFavorites.favorites.first().media.id, "m1");
        QVERIFY(onlyFavorites.packs.isEmpty());
    }

    void recordAnswersAreDecoded()
    {
        f->server.route("GET", "/api/v1/stickers/packs/{id}", FakeResponse::data(kPack));
        const StickerPack pack = runSync(ApiStickers::getStickerPack(*f->api, "cats"));
        QCOMPARE(pack.id, "p1");
        QCOMPARE(pack.stickers.size(), 1);
        QCOMPARE(pack.stickers.first().id, "s1");

        // The same GIF is listed twice and both entries are expected back, so the page is not
        // thinned out by id. The route is given without the query string that the search adds.
        f->server.route("GET", "/api/v1/gifs/search", FakeResponse::page(QJsonArray{kGif, kGif}, "n2"));
        const Page<Gif> found = runSync(ApiStickers::searchGifs(*f->api, "cat"));
        QCOMPARE(found.data.size(), 2);
        QCOMPARE(found.data.first().mp4Url, QString("https://gifs.example/g1.mp4"));
        QCOMPARE(found.nextCursor, QString("n2"));

        f->server.route("POST", "/api/v1/gifs/{id}/media", FakeResponse::data(kMedia));
        const Media media = runSync(ApiStickers::gifMedia(*f->api, gifWithId("g1")));
        QCOMPARE(media.id, "m1");
        QCOMPARE(media.fileSize, 2048);
    }

    void brokenAnswersAreFormatErrors_data()
    {
        QTest::addColumn<ApiCall>("operation");
        QTest::addColumn<QString>("route");
        QTest::addColumn<FakeResponse>("answer");
        const ApiCall lists =
            call<ApiStickers::StickerLists>([](ApiService &a) { return ApiStickers::getStickers(a); });
        const ApiCall pack =
            call<StickerPack>([](ApiService &a) { return ApiStickers::getStickerPack(a, "p1"); });
        const ApiCall add =
            call<Sticker>([](ApiService &a) { return ApiStickers::addSticker(a, "p1", "m1"); });
        const ApiCall gifs = call<Page<Gif>>([](ApiService &a) { return ApiStickers::trendingGifs(a); });
        const ApiCall media =
            call<Media>([](ApiService &a) { return ApiStickers::gifMedia(a, gifWithId("g1")); });
        // Removing the key detaches this copy, so kSticker stays whole for the other rows.
        QJsonObject stickerWithoutMedia = kSticker;
        stickerWithoutMedia.remove("media");

        // An answer without data is refused here, although an empty object is accepted by the
        // getStickers row of requestsOnTheWire.
        QTest::newRow("lists: no data") << lists << "/api/v1/stickers" << FakeResponse::noContent();
        QTest::newRow("lists: favorites not a list")
            << lists << "/api/v1/stickers" << FakeResponse::data(QJsonObject{{"favorites", "s1"}});
        // One bad entry fails the whole answer; it is not skipped to return the rest.
        QTest::newRow("lists: broken favorite")
            << lists << "/api/v1/stickers"
            << FakeResponse::data(QJsonObject{{"favorites", QJsonArray{stickerWithoutMedia}}});
        QTest::newRow("pack: no id") << pack << "/api/v1/stickers/packs/p1"
                                     << FakeResponse::data(QJsonObject{{"title", "Cats"}});
        QTest::newRow("sticker: no media")
            << add << "/api/v1/stickers/packs/p1/stickers" << FakeResponse::data(stickerWithoutMedia);
        QTest::newRow("gifs: item without url")
            << gifs << "/api/v1/gifs/trending" << FakeResponse::page(QJsonArray{QJsonObject{{"id", "g1"}}});
        // The media record inside is valid, but an array around it is still refused.
        QTest::newRow("gif media: not an object")
            << media << "/api/v1/gifs/g1/media" << FakeResponse::data(QJsonArray{kMedia});
    }
    void brokenAnswersAreFormatErrors()
    {
        QFETCH(ApiCall, operation);
        QFETCH(QString, route);
        QFETCH(FakeResponse, answer);
        // The rows mix GET and POST operations, so the route takes any method.
        f->server.route("*", route, answer);
        // Stays in place when the operation succeeds, so the comparison then fails with a readable
        // value.
        QString code = "no error";
        try {
            operation(*f->api);
        } catch (const ApiException &e) {
            code = e.code();
        }
        QCOMPARE(code, ApiException::kInvalidResponse);
    }

    // The server's status, code and message must all arrive as sent, not folded into a general
    // error the way unreadable answers become kInvalidResponse.
    void refusalsReachTheCallerUnchanged()
    {
        f->server.route("PUT", "/api/v1/stickers/packs/p1/installed",
                        FakeResponse::error(403, "pack_limit", "Too many packs."));
        const auto error = ApiFixture::failure(ApiStickers::setStickerPackInstalled(*f->api, "p1", true));
        // Has to come before the checks below, which dereference the error.
        QVERIFY(error);
        QCOMPARE(error->status(), 403);
        QCOMPARE(error->code(), "pack_limit");
        QCOMPARE(error->message(), "Too many packs.");
    }
};

// Runs the tests under a QCoreApplication: an event loop for the network calls, but no display.
// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestApiStickers)
#include "tst_api_stickers.moc"
