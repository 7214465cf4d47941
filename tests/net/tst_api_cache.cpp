// Offline copies: which GET answers are stored and served back, and the
// sealed per-account cache with its message-page patches.
#include "tst_api_fixture.h"

#include "core/api/ApiDrive.h"
#include "core/net/ApiCache.h"
#include "records/PublicShare.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QTest>

namespace {
// The chat id is fixed to "c1", so an upsert of this message concerns the page stored under
// messagePageKey("c1"), and a test has to write that page first if it expects a change.
QJsonObject message(const QString &id, qint64 sequence, const QString &text = {})
{
    return QJsonObject{{"id", id}, {"chat_id", "c1"}, {"sequence", sequence}, {"text", text}};
}

// Lists the ids in page order, so comparing the result checks the sorting as well as the content.
// Qt's JSON conversions turn a missing or wrong "data" into an empty list, so callers dereference
// the result of read() first to know that a page was there.
QStringList ids(const QJsonValue &page)
{
    QStringList out;
    for (const QJsonValue &m : page.toObject().value("data").toArray())
        out << m.toObject().value("id").toString();
    return out;
}
} // namespace

// Every test runs with its own fake server and a cache for account u1 that the test and the
// request core share. Tests that store through a request call ApiCache::settle() before they look
// at the cache or go offline, because the copy may still be on its way when the answer arrives.
// Tests that call the cache directly await each call and can read at once.
class TstApiCache : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        f = std::make_unique<ApiFixture>();
        QVERIFY(f->start());
        cache = std::make_shared<ApiCache>(QStringLiteral("u1"));
        f->api->setCache(cache);
    }
    void cleanup()
    {
        // The account id is the same for every test, so copies left on disk would be found by the
        // next one. Clearing has to come before the reset, while the cache object still exists.
        runSync(cache->clear());
        cache.reset();
        f.reset();
    }

    void pathRules_data();
    void pathRules();
    void storedAndServedOffline();
    void secretsAreNeverStored();
    void unlockedShareAnswersAreNeverKept();
    void pagesOfflineKeepNextCursorOnly();
    void upsertsBatchIntoOnePatch();
    void upsertKeepsAtMostHundred();
    void upsertWithoutPageCreatesNothing();
    void dropThroughAndRemove();
    void pruneKeepsNewest();
    void damagedFileReadsAsNone();
    void unsafeUserIdStoresNothing();

private:
    std::unique_ptr<ApiFixture> f;
    std::shared_ptr<ApiCache> cache;
};

// "stored" is the expected worthCaching(), "served" the expected answersOffline(). Rows with true
// and false are copies that are kept, yet not handed out as the answer to a failed request. No row
// is served without being stored.
void TstApiCache::pathRules_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("served");
    QTest::newRow("own user") << "/api/v1/users/me" << true << false;
    QTest::newRow("chat list") << "/api/v1/chats" << true << false;
    QTest::newRow("first message page") << "/api/v1/chats/c1/messages" << true << false;
    QTest::newRow("topic page") << "/api/v1/chats/c1/messages?topic_id=t1" << true << false;
    QTest::newRow("later page") << "/api/v1/chats/c1/messages?cursor=x" << false << false;
    QTest::newRow("contacts") << "/api/v1/contacts" << true << true;
    QTest::newRow("contacts cursor") << "/api/v1/contacts?cursor=abc" << false << false;
    QTest::newRow("search") << "/api/v1/search?q=x" << false << false;
    QTest::newRow("to-device") << "/api/v1/to-device?limit=5" << false << false;
    QTest::newRow("media") << "/api/v1/media/m1" << false << false;
    QTest::newRow("ice servers") << "/api/v1/calls/ice-servers" << false << false;
    QTest::newRow("call record") << "/api/v1/calls/k1" << false << false;
    // The list of calls is kept although a single call record is not: the record's answer can
    // carry a livekit_token, as secretsAreNeverStored() shows.
    QTest::newRow("call log") << "/api/v1/calls" << true << true;
    QTest::newRow("livekit") << "/api/v1/groups/g/livekit" << false << false;
    // The edges of a chat's message pages: an id is needed, and only the
    // first page of the chat or of one topic is kept.
    QTest::newRow("no chat id") << "/api/v1/chats//messages" << true << true;
    QTest::newRow("one message") << "/api/v1/chats/c1/messages/m2" << false << false;
    QTest::newRow("longer segment") << "/api/v1/chats/c1/messagesX" << false << false;
    QTest::newRow("empty topic") << "/api/v1/chats/c1/messages?topic_id=" << false << false;
    QTest::newRow("topic and more") << "/api/v1/chats/c1/messages?topic_id=t1&limit=5" << false << false;
    QTest::newRow("page size only") << "/api/v1/chats/c1/messages?limit=5" << false << false;
    // The chat itself follows the ordinary rule, stored and served, unlike the message page one
    // segment below it, which is stored only.
    QTest::newRow("one chat") << "/api/v1/chats/c1" << true << true;
    // The search text comes second here, so looking only at the first parameter would let a search
    // answer into the cache.
    QTest::newRow("query after another") << "/api/v1/users?limit=1&q=a" << false << false;
    QTest::newRow("qr prefix") << "/api/v1/users/qrcode" << false << false;
}

void TstApiCache::pathRules()
{
    QFETCH(QString, path);
    QFETCH(bool, stored);
    QFETCH(bool, served);
    QCOMPARE(ApiService::worthCaching(path), stored);
    QCOMPARE(ApiService::answersOffline(path), served);
}

void TstApiCache::storedAndServedOffline()
{
    f->server.route("GET", "/api/v1/contacts", FakeResponse::data(QJsonArray{"ann", "bob"}));
    f->server.route("GET", "/api/v1/users/me", FakeResponse::data(QJsonObject{{"id", "u1"}}));
    runSync(f->api->get("/api/v1/contacts"));
    runSync(f->api->get("/api/v1/users/me"));
    runSync(ApiCache::settle());
    QCOMPARE(runSync(cache->read("/api/v1/users/me"))->toObject().value("id").toString(),
             QStringLiteral("u1"));

    // Both calls are needed to be offline: the first stops new connections, the second drops open
    // ones, over which a kept-alive request could still be answered.
    f->server.stopListening();
    f->server.closeAllConnections();
    QCOMPARE(runSync(f->api->get("/api/v1/contacts")).data.toArray(), (QJsonArray{"ann", "bob"}));
    // Stored, but read by the chat store only: offline it raises.
    const auto error = ApiFixture::failure(f->api->get("/api/v1/users/me"));
    QVERIFY(error);
    QCOMPARE(error->code(), QStringLiteral("network_unavailable"));
    // A server error is not an offline case.
    QVERIFY(f->server.resumeListening());
    // A copy of the contacts exists at this point, so getting "boom" proves that a stored copy
    // does not hide an error the server really sent.
    f->server.route("GET", "/api/v1/contacts", FakeResponse::error(500, "boom"));
    QCOMPARE(ApiFixture::failureCode(f->api->get("/api/v1/contacts")), QStringLiteral("boom"));
}

void TstApiCache::secretsAreNeverStored()
{
    const QJsonObject secret{
        {"ice_servers", QJsonArray{QJsonObject{{"urls", "turn:x"}, {"credential", "s3cret"}}}}};
    f->server.route("GET", "/api/v1/calls/ice-servers", FakeResponse::data(secret));
    f->server.route("GET", "/api/v1/calls/k1", FakeResponse::data(QJsonObject{{"livekit_token", "s3cret"}}));
    f->server.route("GET", "/api/v1/to-device", FakeResponse::page({}));
    runSync(f->api->get("/api/v1/calls/ice-servers"));
    runSync(f->api->get("/api/v1/calls/k1"));
    // Pages take another route through the request core than get(), so this one also checks that
    // requestPage() follows the storing rule.
    runSync(f->api->requestPage<QJsonObject>("/api/v1/to-device", [](const QJsonObject &o) { return o; }));
    runSync(ApiCache::settle());
    // Looks at the whole folder instead of reading the three paths back, so a copy under an
    // unexpected key would fail too. The folder may not exist at all when nothing was written.
    QVERIFY(!QDir(cache->folderPath()).exists() || QDir(cache->folderPath()).isEmpty());
}

void TstApiCache::unlockedShareAnswersAreNeverKept()
{
    f->server.route("GET", "/api/v1/s/open", FakeResponse::data(QJsonObject{{"code", "open"}}));
    f->server.route("GET", "/api/v1/s/locked",
                    FakeResponse::data(QJsonObject{{"code", "locked"}, {"children", QJsonArray{}}}));
    // Both shares are fetched by the same call and differ only in the token, so the token is what
    // decides whether the answer is kept.
    const auto visit = [this](const QString &code, std::optional<QString> token) {
        return ApiDrive::getPublicShare(*f->api, code, std::nullopt, std::nullopt, std::move(token));
    };
    QCOMPARE(runSync(visit("open", std::nullopt)).code, QStringLiteral("open"));
    QCOMPARE(runSync(visit("locked", QStringLiteral("unlock-1"))).code, QStringLiteral("locked"));
    runSync(ApiCache::settle());
    // The open share is the control: without it, the missing copy of the locked one could just
    // mean that share answers are not stored at all.
    QVERIFY(runSync(cache->read("/api/v1/s/open")));
    QVERIFY(!runSync(cache->read("/api/v1/s/locked")));

    // Offline, the open share is served from its copy; what the password
    // unlocked is not there for anyone, with the token or without.
    f->server.stopListening();
    f->server.closeAllConnections();
    QCOMPARE(runSync(visit("open", std::nullopt)).code, QStringLiteral("open"));
    QCOMPARE(ApiFixture::failureCode(visit("locked", std::nullopt)), QStringLiteral("network_unavailable"));
    QCOMPARE(ApiFixture::failureCode(visit("locked", QStringLiteral("unlock-1"))),
             QStringLiteral("network_unavailable"));
}

void TstApiCache::pagesOfflineKeepNextCursorOnly()
{
    f->server.route("GET", "/api/v1/folders", FakeResponse::page({QJsonObject{{"id", "f1"}}}, "n1", "p1"));
    const std::function<QString(const QJsonObject &)> build = [](const QJsonObject &o) {
        return o.value("id").toString();
    };
    const Page<QString> online = runSync(f->api->requestPage<QString>("/api/v1/folders", build));
    // Shows that the online page did carry "p1", so its absence further down comes from the
    // offline copy and not from the server's answer.
    QCOMPARE(*online.prevCursor, QStringLiteral("p1"));
    runSync(ApiCache::settle());

    f->server.stopListening();
    f->server.closeAllConnections();
    const Page<QString> offline = runSync(f->api->requestPage<QString>("/api/v1/folders", build));
    QCOMPARE(offline.data, QStringList{"f1"});
    QCOMPARE(*offline.nextCursor, QStringLiteral("n1"));
    QVERIFY(!offline.prevCursor);

    QVERIFY(f->server.resumeListening());
    // A page answer that is not a list of objects is a clear error.
    f->server.route("GET", "/api/v1/folders", FakeResponse::data(QJsonObject{}));
    // The copy written earlier in this test is for the same path, so the error also shows that a
    // malformed answer is reported and not replaced by that copy.
    QCOMPARE(ApiFixture::failureCode(f->api->requestPage<QString>("/api/v1/folders", build)),
             QStringLiteral("invalid_response"));
    // And so is a record its builder cannot read.
    f->server.route("GET", "/api/v1/folders", FakeResponse::page({QJsonObject{}}));
    // The lenient builder above would turn a record without an id into an empty text. This one
    // throws ApiDecodeError, which has to reach the caller as an ApiException with the code
    // invalid_response.
    const std::function<QString(const QJsonObject &)> strict = [](const QJsonObject &o) -> QString {
        if (!o.value("id").isString())
            throw ApiDecodeError("id missing");
        return o.value("id").toString();
    };
    QCOMPARE(ApiFixture::failureCode(f->api->requestPage<QString>("/api/v1/folders", strict)),
             QStringLiteral("invalid_response"));
}

void TstApiCache::upsertsBatchIntoOnePatch()
{
    const QString key = ApiCache::messagePageKey("c1");
    // The page must exist before the upserts, because an upsert patches a stored page and does not
    // create one.
    runSync(
        cache->write(key, QJsonObject{{"data", QJsonArray{message("m1", 1)}}, {"meta", QJsonValue::Null}}));
    // A QCoro task starts when it is created, so all three upserts are under way before the first
    // is awaited. Awaiting each in turn would never let them overlap. The lambda is a named
    // variable because its coroutine uses the captures until runSync() returns.
    auto both = [&]() -> QCoro::Task<> {
        auto first = cache->upsertMessage(message("m2", 2, "old"));
        auto second = cache->upsertMessage(message("m3", 3));
        auto third = cache->upsertMessage(message("m2", 2, "new"));
        co_await std::move(first);
        co_await std::move(second);
        co_await std::move(third);
    };
    runSync(both());
    const QJsonValue page = *runSync(cache->read(key));
    // The highest sequence comes first: m3, m2, m1. The two upserts of m2 leave one entry, and the
    // later text "new" wins over "old".
    QCOMPARE(ids(page), (QStringList{"m3", "m2", "m1"}));
    QCOMPARE(page.toObject().value("data").toArray().at(1).toObject().value("text").toString(),
             QStringLiteral("new"));
    QVERIFY(page.toObject().contains("meta"));
}

void TstApiCache::upsertKeepsAtMostHundred()
{
    const QString key = ApiCache::messagePageKey("c1");
    QJsonArray hundred;
    // Filled from 100 down to 1 because pages are stored newest first. Adding 101 would make 101
    // entries, so the oldest, 1, falls off and the page runs from 101 to 2.
    for (int i = 100; i >= 1; --i)
        hundred.append(message(QString::number(i), i));
    runSync(cache->write(key, QJsonObject{{"data", hundred}}));
    runSync(cache->upsertMessage(message("101", 101)));
    const QStringList stored = ids(*runSync(cache->read(key)));
    QCOMPARE(stored.size(), 100);
    QCOMPARE(stored.first(), QStringLiteral("101"));
    QCOMPARE(stored.last(), QStringLiteral("2"));
}

void TstApiCache::upsertWithoutPageCreatesNothing()
{
    runSync(cache->upsertMessage(message("m1", 1)));
    QJsonObject noId = message("m2", 2);
    // Replaces the text id by a number. Such a message cannot be matched to an entry and has to be
    // ignored without raising.
    noId.insert("id", 5);
    runSync(cache->upsertMessage(noId));
    QVERIFY(!QDir(cache->folderPath()).exists() || QDir(cache->folderPath()).isEmpty());
}

void TstApiCache::dropThroughAndRemove()
{
    const QString chat = ApiCache::messagePageKey("c1");
    const QString topic = ApiCache::messagePageKey("c1", QStringLiteral("t1"));
    // Has no sequence at all. Dropping through 50 removes it together with m50, as the limit is
    // inclusive, and m1; only m51 stays.
    QJsonObject unsequenced{{"id", "m0"}};
    const QJsonObject page{
        {"data", QJsonArray{message("m51", 51), message("m50", 50), message("m1", 1), unsequenced}}};
    runSync(cache->write(chat, page));
    runSync(cache->write(topic, page));
    // The chat's own page is trimmed without being asked for; topic pages are trimmed when their
    // ids are in the list.
    runSync(cache->dropThrough("c1", 50, {"t1"}));
    QCOMPARE(ids(*runSync(cache->read(chat))), QStringList{"m51"});
    QCOMPARE(ids(*runSync(cache->read(topic))), QStringList{"m51"});

    // Puts the four entries back into the topic page, while the chat page still holds just m51.
    // Removing m51 therefore empties the chat page and must leave all four in the topic.
    runSync(cache->write(topic, page));
    runSync(cache->removeMessages("c1", {"m51"}));
    QVERIFY(ids(*runSync(cache->read(chat))).isEmpty());
    QCOMPARE(ids(*runSync(cache->read(topic))).size(), 4); // topic pages are left alone
}

void TstApiCache::pruneKeepsNewest()
{
    QDir().mkpath(cache->folderPath());
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
    // Writes one file more than allowed, each dated a second after the one before, so f0 is the
    // single oldest and the only one that may go.
    for (int i = 0; i < ApiCache::kMaxFiles + 1; ++i) {
        QFile file(cache->folderPath() + QStringLiteral("/f%1.kse").arg(i));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        // Buffered bytes written at close would reset the time set here.
        QVERIFY(file.flush());
        file.setFileTime(base.addSecs(i), QFileDevice::FileModificationTime);
    }
    // A folder among the files must neither be counted nor upset the pruning.
    QDir().mkpath(cache->folderPath() + "/sub");
    runSync(cache->prune());
    QCOMPARE(QDir(cache->folderPath()).entryList(QDir::Files).size(), ApiCache::kMaxFiles);
    QVERIFY(!QFile::exists(cache->folderPath() + "/f0.kse"));
    QVERIFY(QFile::exists(cache->folderPath() + "/f1.kse"));
}

void TstApiCache::damagedFileReadsAsNone()
{
    runSync(cache->write("/api/v1/contacts", QJsonArray{1}));
    QVERIFY(runSync(cache->read("/api/v1/contacts")));
    QFile file(cache->filePath("/api/v1/contacts"));
    // ReadWrite keeps the existing content, where WriteOnly would truncate it. Eight bytes are
    // overwritten from offset 40, so the file is still there but no longer what was sealed, and
    // read() must answer with none instead of raising.
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.seek(40);
    file.write("garbage!");
    file.close();
    QVERIFY(!runSync(cache->read("/api/v1/contacts")));
    // Pins the file name to the SHA-256 of the path in hex plus ".kse". Deriving it differently
    // would leave the copies already on disk unfound.
    QCOMPARE(
        ApiCache::fileName("/api/v1/chats"),
        QString::fromLatin1(QCryptographicHash::hash("/api/v1/chats", QCryptographicHash::Sha256).toHex()) +
            ".kse");
}

void TstApiCache::unsafeUserIdStoresNothing()
{
    // These ids would step out of the account's folder, add a level to it or name no folder. The
    // cache then has an empty folder path, and writing and reading still finish quietly, with
    // nothing stored.
    for (const QString id : {"../u2", "..", "", "a/b"}) {
        ApiCache unsafe(id);
        QVERIFY(unsafe.folderPath().isEmpty());
        runSync(unsafe.write("/api/v1/contacts", QJsonArray{1}));
        QVERIFY(!runSync(unsafe.read("/api/v1/contacts")));
    }
}

// Runs the tests with a QCoreApplication, which gives the network code its event loop without
// needing a display. The moc file is included below because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TstApiCache)
#include "tst_api_cache.moc"
