// Round trips of the story endpoints against the fake server: method, path,
// body in its fixed key order, and what the answers become.
#include "core/api/ApiStories.h"
#include "core/net/ApiCache.h"
#include "net/tst_api_fixture.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <functional>

namespace {

using Call = std::function<QCoro::Task<>(ApiService &)>;

// Gives operations with different result types the one type that Call can hold. The task is taken
// by value, so this coroutine keeps it alive until it finishes. The result is dropped, but an
// exception thrown by the operation is rethrown by co_await and still reaches whoever waits on the
// outer task.
template <typename T> QCoro::Task<> discard(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// The operation is captured by copy because the returned callable is stored in a table row and
// runs long after the _data slot has returned. The service is only referenced, so it must outlive
// the task; the tests wait for the task while the fixture is still there.
template <typename Op> Call call(Op op)
{
    return [op](ApiService &api) { return discard(op(api)); };
}

// A text story that decodes as it stands; only the id varies. answersBecomeRecords asserts the
// author "u2" and the body "hi", and also derives its image story from this one.
QJsonObject story(const QString &id)
{
    return {{"id", id},
            {"author", QJsonObject{{"id", "u2"}}},
            {"type", "text"},
            {"body", "hi"},
            {"view_count", 3},
            {"created_at", "2026-01-01T00:00:00Z"},
            {"privacy", "public"},
            {"expires_at", "2026-01-02T00:00:00Z"}};
}

// Belongs to chat "c1" with sequence 7. The sequence is asserted in answersBecomeRecords, and the
// chat matters in replyLeavesTheChatsOfflineCopyAlone, where it must match the cached page.
QJsonObject message(const QString &id)
{
    return {{"id", id},      {"chat_id", "c1"}, {"sender_id", "u1"},
            {"sequence", 7}, {"type", "text"},  {"created_at", "2026-01-01T00:00:00Z"}};
}

} // namespace

// Needed for Call to be a column type. It stands after the anonymous namespace because the macro
// only works at global scope, and the alias must already be visible.
Q_DECLARE_METATYPE(Call)

class TestApiStories : public QObject {
    Q_OBJECT

private:
    // Created by init and deleted by cleanup around every row, so routes and a cache set on the
    // service do not carry over.
    ApiFixture *f = nullptr;

private slots:
    // If the server cannot start, QtTest skips the test body, which would otherwise use a fixture
    // that is not ready.
    void init()
    {
        f = new ApiFixture;
        QVERIFY(f->start());
    }
    void cleanup()
    {
        delete f;
        f = nullptr;
    }

    // The answer of a row has to be one its operation can decode, because requestsOnTheWire waits
    // for the full round trip before it looks at the request. Bodies are compared as bytes, so the
    // key order counts as well as the content.
    void requestsOnTheWire_data()
    {
        QTest::addColumn<Call>("op");
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        const QJsonValue one = story("s1");
        const QJsonValue list = QJsonArray{story("s1")};

        // The arguments after the service are background, body, media id, privacy and type.
        // Missing values are treated differently: without a background the key is left out, while
        // a missing media id is sent as null.
        QTest::newRow("text story without background")
            << call([](ApiService &a) {
                   return ApiStories::postStory(a, std::nullopt, "Hello", std::nullopt, "connections",
                                                "text");
               })
            << one << QByteArray("POST") << QByteArray("/api/v1/stories")
            << QByteArray(R"({"type":"text","body":"Hello","media_id":null,)"
                          R"("privacy":"connections"})");
        // When a background is given, its key goes between media_id and privacy.
        QTest::newRow("text story with background")
            << call([](ApiService &a) {
                   return ApiStories::postStory(a, "sunset", "Hello", std::nullopt, "public", "text");
               })
            << one << QByteArray("POST") << QByteArray("/api/v1/stories")
            << QByteArray(R"({"type":"text","body":"Hello","media_id":null,)"
                          R"("background":"sunset","privacy":"public"})");
        // A missing caption is sent as "body":null, so the body and media_id keys are there in
        // every story request of this table.
        QTest::newRow("photo story without caption")
            << call([](ApiService &a) {
                   return ApiStories::postStory(a, std::nullopt, std::nullopt, "m1", "connections", "image");
               })
            << one << QByteArray("POST") << QByteArray("/api/v1/stories")
            << QByteArray(R"({"type":"image","body":null,"media_id":"m1",)"
                          R"("privacy":"connections"})");
        // The chat id goes into the path and the function takes no privacy argument, so the body
        // ends after the background.
        QTest::newRow("channel story carries no privacy")
            << call([](ApiService &a) {
                   return ApiStories::postChannelStory(a, "c1", "sea", "Hi", std::nullopt, "text");
               })
            << one << QByteArray("POST") << QByteArray("/api/v1/chats/c1/stories")
            << QByteArray(R"({"type":"text","body":"Hi","media_id":null,)"
                          R"("background":"sea"})");
        // With neither background nor privacy, only type, body and media_id remain.
        QTest::newRow("channel video story")
            << call([](ApiService &a) {
                   return ApiStories::postChannelStory(a, "c1", std::nullopt, "cap", "m2", "video");
               })
            << one << QByteArray("POST") << QByteArray("/api/v1/chats/c1/stories")
            << QByteArray(R"({"type":"video","body":"cap","media_id":"m2"})");
        QTest::newRow("feed") << call([](ApiService &a) { return ApiStories::storiesFeed(a); }) << list
                              << QByteArray("GET") << QByteArray("/api/v1/stories/feed") << QByteArray();
        QTest::newRow("one story") << call([](ApiService &a) { return ApiStories::getStory(a, "s1"); }) << one
                                   << QByteArray("GET") << QByteArray("/api/v1/stories/s1") << QByteArray();
        QTest::newRow("delete") << call([](ApiService &a) { return ApiStories::deleteStory(a, "s1"); })
                                << QJsonValue(QJsonValue::Null) << QByteArray("DELETE")
                                << QByteArray("/api/v1/stories/s1") << QByteArray();
        // An empty list is a valid answer: a story may have no viewers yet.
        QTest::newRow("viewers") << call([](ApiService &a) { return ApiStories::storyViewers(a, "s1"); })
                                 << QJsonValue(QJsonArray{}) << QByteArray("GET")
                                 << QByteArray("/api/v1/stories/s1/viewers") << QByteArray();
        // The caller passes only the text; the type and the null media_id are filled in by the
        // operation. The answer is a message, not a story.
        QTest::newRow("reply") << call([](ApiService &a) {
            return ApiStories::replyToStory(a, "s1", "Nice one");
        }) << QJsonValue(message("r1"))
                               << QByteArray("POST") << QByteArray("/api/v1/stories/s1/reply")
                               << QByteArray(R"({"type":"text","body":"Nice one","media_id":null})");
        QTest::newRow("react") << call([](ApiService &a) {
            return ApiStories::setStoryReaction(a, "s1", "🔥");
        }) << QJsonValue(QJsonValue::Null)
                               << QByteArray("POST") << QByteArray("/api/v1/stories/s1/reactions")
                               << QByteArray(R"({"emoji":"🔥"})");
        QTest::newRow("remove reaction")
            << call([](ApiService &a) { return ApiStories::deleteStoryReaction(a, "s1"); })
            << QJsonValue(QJsonValue::Null) << QByteArray("DELETE")
            << QByteArray("/api/v1/stories/s1/reactions") << QByteArray();
        QTest::newRow("archive") << call([](ApiService &a) {
            return ApiStories::channelStoryArchive(a, "c1");
        }) << list << QByteArray("GET")
                                 << QByteArray("/api/v1/chats/c1/stories/archive") << QByteArray();
        // Left unescaped, this id would resolve to /api/v1/users/me: the first ".." cancels "s"
        // and the second cancels "stories". With the slashes sent as %2F it remains a single
        // segment below stories.
        QTest::newRow("story id stays one segment")
            << call([](ApiService &a) { return ApiStories::getStory(a, "s/../../users/me"); }) << one
            << QByteArray("GET") << QByteArray("/api/v1/stories/s%2F..%2F..%2Fusers%2Fme") << QByteArray();
    }
    void requestsOnTheWire()
    {
        QFETCH(Call, op);
        QFETCH(QJsonValue, answer);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        // The route takes any method and any path below /api/v1, so a request sent to the wrong
        // place still gets its answer and shows up as a difference in the comparisons below.
        f->server.route("*", "/api/v1/*", FakeResponse::data(answer));
        // Must complete before lastRequest is read, or there may be no request to look at yet.
        runSync(op(*f->api));
        const FakeRequest sent = f->server.lastRequest();
        QCOMPARE(sent.method, method);
        QCOMPARE(sent.target, target);
        QCOMPARE(sent.body, body);
    }

    void answersBecomeRecords()
    {
        // Starts from the text story: insert overwrites the existing type and adds the chat and
        // the media, so the feed holds one story with these fields and one without.
        QJsonObject withMedia = story("s2");
        withMedia.insert("type", "image");
        withMedia.insert("chat_id", "c1");
        withMedia.insert("media", QJsonObject{{"id", "m1"},
                                              {"mime_type", "image/jpeg"},
                                              {"file_size", 5},
                                              {"status", "ready"},
                                              {"created_at", "2026-01-01T00:00:00Z"}});
        // The positions checked below rely on the feed keeping the order of the answer.
        f->server.route("GET", "/api/v1/stories/feed",
                        FakeResponse::data(QJsonArray{story("s1"), withMedia}));
        const QList<Story> feed = runSync(ApiStories::storiesFeed(*f->api));
        QCOMPARE(feed.size(), 2);
        QCOMPARE(feed[0].id, "s1");
        QCOMPARE(feed[0].author.id, "u2");
        QCOMPARE(feed[0].body, QString("hi"));
        QCOMPARE(feed[1].media->id, "m1");
        QCOMPARE(feed[1].chatId, QString("c1"));

        f->server.route("GET", "/api/v1/stories/{id}/viewers",
                        FakeResponse::data(QJsonArray{QJsonObject{{"user", QJsonObject{{"id", "u3"}}},
                                                                  {"viewed_at", "2026-01-01T01:00:00Z"}}}));
        const QList<StoryViewer> viewers = runSync(ApiStories::storyViewers(*f->api, "s1"));
        QCOMPARE(viewers.size(), 1);
        QCOMPARE(viewers[0].user.id, "u3");
        QCOMPARE(viewers[0].viewedAt, "2026-01-01T01:00:00Z");

        f->server.route("POST", "/api/v1/stories/{id}/reply", FakeResponse::data(message("r1")));
        const Message reply = runSync(ApiStories::replyToStory(*f->api, "s1", "hey"));
        QCOMPARE(reply->id, "r1");
        QCOMPARE(reply->sequence, 7);
    }

    // Reads both lists once while the server answers, then takes the server away and reads them
    // again, so the second results can only come from the cache.
    void feedAndArchiveAreAnsweredOffline()
    {
        auto cache = std::make_shared<ApiCache>(QStringLiteral("u1"));
        f->api->setCache(cache);
        f->server.route("GET", "/api/v1/stories/feed", FakeResponse::data(QJsonArray{story("s1")}));
        // The archive holds "s9" and the feed "s1", so mixing up the two stored copies would be
        // noticed.
        f->server.route("GET", "/api/v1/chats/{id}/stories/archive",
                        FakeResponse::data(QJsonArray{story("s9")}));
        runSync(ApiStories::storiesFeed(*f->api));
        runSync(ApiStories::channelStoryArchive(*f->api, "c1"));
        // Has to come before the server goes away and the lists are read again, so that both
        // copies are in the cache by then.
        runSync(ApiCache::settle());
        f->server.stopListening();
        // Refusing new connections is not enough: one kept open from the first reads could still
        // carry a request.
        f->server.closeAllConnections();
        QCOMPARE(runSync(ApiStories::storiesFeed(*f->api)).first().id, "s1");
        QCOMPARE(runSync(ApiStories::channelStoryArchive(*f->api, "c1")).first().id, "s9");
        // The next test opens a cache under the same "u1", so nothing may be left behind.
        runSync(cache->clear());
    }

    // Only the message endpoints' own sends refresh a chat's offline page: a
    // story reply reaches the author's chat like any message from elsewhere.
    void replyLeavesTheChatsOfflineCopyAlone()
    {
        auto cache = std::make_shared<ApiCache>(QStringLiteral("u1"));
        f->api->setCache(cache);
        // The reply sent below carries chat_id "c1", so this is the page that would change if
        // replies were stored.
        const QString key = ApiCache::messagePageKey("c1");
        // Holds only "m1", while the reply is "r1"; an added or replaced message would make the
        // comparison at the end fail.
        const QJsonObject stored{{"data", QJsonArray{message("m1")}}, {"meta", QJsonValue::Null}};
        runSync(cache->write(key, stored));
        f->server.route("POST", "/api/v1/stories/{id}/reply", FakeResponse::data(message("r1")));
        QCOMPARE(runSync(ApiStories::replyToStory(*f->api, "s1", "hey"))->id, "r1");
        // Without this wait, a write still under way would be missed and the test would pass
        // wrongly.
        runSync(ApiCache::settle());
        QCOMPARE(runSync(cache->read(key)), std::optional<QJsonValue>(stored));
        runSync(cache->clear());
        f->api->setCache(nullptr);
    }

    void malformedAnswersAreFormatErrors_data()
    {
        QTest::addColumn<Call>("op");
        QTest::addColumn<QJsonValue>("data");
        const Call feed = call([](ApiService &a) { return ApiStories::storiesFeed(a); });
        QTest::newRow("feed is an object") << feed << QJsonValue(QJsonObject{{"stories", QJsonArray{}}});
        // The first item is complete and the second is not: a single broken item refuses the whole
        // feed.
        QTest::newRow("feed item without author")
            << feed << QJsonValue(QJsonArray{story("s1"), QJsonObject{{"id", "s2"}, {"type", "text"}}});
        QTest::newRow("feed item not an object") << feed << QJsonValue(QJsonArray{"s1"});
        // The empty braces stand for no background and no media id.
        QTest::newRow("posted story without id")
            << call([](ApiService &a) { return ApiStories::postStory(a, {}, "x", {}, "public", "text"); })
            << QJsonValue(QJsonObject{{"type", "text"}});
        QTest::newRow("viewer without time")
            << call([](ApiService &a) { return ApiStories::storyViewers(a, "s1"); })
            << QJsonValue(QJsonArray{QJsonObject{{"user", QJsonObject{{"id", "u3"}}}}});
        QTest::newRow("reply without sequence")
            << call([](ApiService &a) { return ApiStories::replyToStory(a, "s1", "x"); })
            << QJsonValue(QJsonObject{{"id", "r1"}, {"chat_id", "c1"}});
        // Null is not taken as an empty archive; the list itself has to be there.
        QTest::newRow("archive missing")
            << call([](ApiService &a) { return ApiStories::channelStoryArchive(a, "c1"); })
            << QJsonValue(QJsonValue::Null);
    }
    void malformedAnswersAreFormatErrors()
    {
        QFETCH(Call, op);
        QFETCH(QJsonValue, data);
        // One route serves all rows, since here only the answer matters and not where the request
        // went.
        f->server.route("*", "/api/v1/*", FakeResponse::data(data));
        QCOMPARE(ApiFixture::failureCode(op(*f->api)), ApiException::kInvalidResponse);
    }
};

// A QCoreApplication is enough: the network calls and coroutines need an event loop, but no
// window.
QTEST_GUILESS_MAIN(TestApiStories)
#include "tst_api_stories.moc"
