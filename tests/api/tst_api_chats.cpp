// Round trips of the chat, draft and folder endpoints against the fake server:
// method, path, query, body and the reading of the answers.
#include "ApiWireTable.h"
#include "core/api/ApiChats.h"
#include "core/api/ApiFolders.h"
#include "net/tst_api_fixture.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <functional>

namespace {

// A bare {"id": "c1"} is refused in formatErrors_data(), so tests that need a readable chat build
// it here.
QJsonObject chatJson(const QString &id, const QString &type = "direct")
{
    return {{"id", id},
            {"type", type},
            {"last_sequence", 0},
            {"unread_count", 0},
            {"created_at", "2026-01-01T00:00:00Z"}};
}

const QJsonObject kChat = chatJson("c1");
const QJsonObject kFolder{{"id", "f1"}, {"name", "Work"}, {"chat_ids", QJsonArray{"c1", "c2"}}};

// Each case gives a label, the operation, the expected method, target and body, and the "data" to
// answer with. The lambdas run the operation to its end themselves through runSync and drop the
// result, so operations with different result types fit one list.
QList<ApiWire::Case> wireCases()
{
    using A = ApiService;
    // An empty list is still data. It differs from Undefined, which the cases without an answer
    // body use.
    const QJsonArray noChats;
    // Flags that are off and cursors that are absent leave no trace in the query. In a timestamp
    // "+" and ":" turn into %2B and %3A, since a raw "+" may be read as a space, whereas the "="
    // of a cursor goes out as it is. deleteDirectChat names its scope in both cases, clearHistory
    // just for "me". In the preferences an unset field is left out, while a null QString such as
    // muteUntil sends an explicit null.
    return {
        {"listChats bare", [](A &a) { runSync(ApiChats::listChats(a)); }, "GET", "/api/v1/chats", "",
         noChats},
        {"listChats all", [](A &a) { runSync(ApiChats::listChats(a, QString("Zm9v=="), true, true)); }, "GET",
         "/api/v1/chats?cursor=Zm9v==&archived=true&requests=true", "", noChats},
        {"listChats requests", [](A &a) { runSync(ApiChats::listChats(a, std::nullopt, false, true)); },
         "GET", "/api/v1/chats?requests=true", "", noChats},
        {"getChat", [](A &a) { runSync(ApiChats::getChat(a, "c1")); }, "GET", "/api/v1/chats/c1", "", kChat},
        {"messageRequestCount", [](A &a) { runSync(ApiChats::messageRequestCount(a)); }, "GET",
         "/api/v1/chats/requests/count", "", QJsonObject{}},
        {"removedChats first", [](A &a) { runSync(ApiChats::removedChats(a, std::nullopt)); }, "GET",
         "/api/v1/chats/removed", "", QJsonObject{{"synced_at", "t"}}},
        {"removedChats escaped since",
         [](A &a) { runSync(ApiChats::removedChats(a, QString("2026-01-01T10:00:00+01:00"))); }, "GET",
         "/api/v1/chats/removed?since=2026-01-01T10%3A00%3A00%2B01%3A00", "",
         QJsonObject{{"synced_at", "t"}}},
        {"acceptMessageRequest", [](A &a) { runSync(ApiChats::acceptMessageRequest(a, "c1")); }, "POST",
         "/api/v1/chats/c1/accept", "", kChat},
        {"savedMessages", [](A &a) { runSync(ApiChats::savedMessages(a)); }, "GET", "/api/v1/chats/saved", "",
         kChat},
        {"createDirectChat", [](A &a) { runSync(ApiChats::createDirectChat(a, "u2")); }, "POST",
         "/api/v1/chats", R"({"peer_user_id":"u2"})", kChat},
        {"deleteDirectChat for me", [](A &a) { runSync(ApiChats::deleteDirectChat(a, "c1", false)); },
         "DELETE", "/api/v1/chats/c1?for=me", "", QJsonValue::Undefined},
        {"deleteDirectChat for everyone", [](A &a) { runSync(ApiChats::deleteDirectChat(a, "c1", true)); },
         "DELETE", "/api/v1/chats/c1?for=everyone", "", QJsonValue::Undefined},
        {"clearHistory", [](A &a) { runSync(ApiChats::clearHistory(a, "c1")); }, "DELETE",
         "/api/v1/chats/c1/history", "", QJsonValue::Undefined},
        {"clearHistory for me", [](A &a) { runSync(ApiChats::clearHistory(a, "c1", true)); }, "DELETE",
         "/api/v1/chats/c1/history?for=me", "", QJsonValue::Undefined},
        {"preferences pinned only",
         [](A &a) { runSync(ApiChats::updateChatPreferences(a, "c1", {.pinned = true})); }, "PATCH",
         "/api/v1/chats/c1/preferences", R"({"pinned":true})", QJsonObject{}},
        {"preferences unmute",
         [](A &a) { runSync(ApiChats::updateChatPreferences(a, "c1", {.muteUntil = QString()})); }, "PATCH",
         "/api/v1/chats/c1/preferences", R"({"muted_until":null})", QJsonObject{}},
        {"preferences all in order",
         [](A &a) {
             // The values go by position, in the order of the keys in the expected body. A false
             // is a set value and is sent, unlike a field left unset; the null QString in fourth
             // place becomes "wallpaper":null.
             runSync(ApiChats::updateChatPreferences(
                 a, "c1", {false, false, QString("9999-12-31T00:00:00.000Z"), QString(), QString("m1")}));
         },
         "PATCH", "/api/v1/chats/c1/preferences",
         R"({"archived":false,"pinned":false,"muted_until":"9999-12-31T00:00:00.000Z","wallpaper":null,)"
         R"("wallpaper_media_id":"m1"})",
         QJsonObject{}},
        {"setAutoDelete", [](A &a) { runSync(ApiChats::setAutoDelete(a, "c1", 86400)); }, "PUT",
         "/api/v1/chats/c1/auto-delete", R"({"seconds":86400})", QJsonObject{}},
        {"setAutoDelete off", [](A &a) { runSync(ApiChats::setAutoDelete(a, "c1", std::nullopt)); }, "PUT",
         "/api/v1/chats/c1/auto-delete", R"({"seconds":null})", QJsonObject{}},
        {"openDirectMessages", [](A &a) { runSync(ApiChats::openDirectMessages(a, "ch1")); }, "POST",
         "/api/v1/chats/ch1/direct-messages", "", kChat},
        {"listDirectMessages", [](A &a) { runSync(ApiChats::listDirectMessages(a, "ch1")); }, "GET",
         "/api/v1/chats/ch1/direct-messages", "", QJsonArray{kChat}},
        {"setDirectMessages", [](A &a) { runSync(ApiChats::setDirectMessages(a, "ch1", false)); }, "PUT",
         "/api/v1/chats/ch1/direct-messages", R"({"enabled":false})",
         QJsonObject{{"direct_messages", false}}},
        {"saveDraft", [](A &a) { runSync(ApiChats::saveDraft(a, "c1", "half a thought")); }, "PUT",
         "/api/v1/chats/c1/draft", R"({"body":"half a thought"})", QJsonValue::Undefined},
        {"clearDraft", [](A &a) { runSync(ApiChats::clearDraft(a, "c1")); }, "DELETE",
         "/api/v1/chats/c1/draft", "", QJsonValue::Undefined},
        {"clearAllDrafts", [](A &a) { runSync(ApiChats::clearAllDrafts(a)); }, "DELETE", "/api/v1/drafts", "",
         QJsonObject{{"cleared", 3}}},
        {"listFolders", [](A &a) { runSync(ApiFolders::listFolders(a)); }, "GET", "/api/v1/folders", "",
         QJsonArray{kFolder}},
        {"createFolder", [](A &a) { runSync(ApiFolders::createFolder(a, "Work")); }, "POST",
         "/api/v1/folders", R"({"name":"Work"})", kFolder},
        {"renameFolder", [](A &a) { runSync(ApiFolders::renameFolder(a, "f1", "Job")); }, "PATCH",
         "/api/v1/folders/f1", R"({"name":"Job"})", kFolder},
        {"deleteFolder", [](A &a) { runSync(ApiFolders::deleteFolder(a, "f1")); }, "DELETE",
         "/api/v1/folders/f1", "", QJsonValue::Undefined},
        {"setFolderChats",
         [](A &a) {
             // The ids go out as one list, in the order given.
             runSync(ApiFolders::setFolderChats(a, "f1", {"c1", "c2"}));
         },
         "PUT", "/api/v1/folders/f1/chats", R"({"chat_ids":["c1","c2"]})", kFolder},
    };
}

} // namespace

// The table from wireCases() covers what goes out; the other tests mainly fix an answer and check
// what the operation makes of it, as a value or as an error code. init() and cleanup() run around
// each row, so nothing routed or recorded carries over.
class TestApiChats : public QObject {
    Q_OBJECT

private:
    // Owned by the test object: made in init() and destroyed in cleanup(), so it is valid just
    // while a test runs.
    ApiFixture *f = nullptr;

    // Every request gets this answer ("data"; undefined: 204).
    void answerAll(const QJsonValue &data)
    {
        // Undefined has to be told apart before wrapping: it means there is no value at all,
        // whereas JSON null is a value and is passed on as data.
        f->server.route("*", "/*", data.isUndefined() ? FakeResponse::noContent() : FakeResponse::data(data));
    }

private slots:
    void init()
    {
        f = new ApiFixture;
        // A failure here keeps the test function from running, so the tests can use f->api
        // unchecked.
        QVERIFY(f->start());
    }
    void cleanup()
    {
        delete f;
        f = nullptr;
    }

    void requestsOnTheWire_data() { ApiWire::addRows(wireCases()); }
    void requestsOnTheWire() { ApiWire::verifyRow(*f); }

    void chatPageKeepsOrderAndCursors()
    {
        // The route names the path alone, yet the request below carries "?cursor=c": the query
        // plays no part in the match.
        f->server.route("GET", "/api/v1/chats",
                        FakeResponse::page({kChat, chatJson("c2", "group")}, "n1", "p1"));
        const Page<Chat> page = runSync(ApiChats::listChats(*f->api, QString("c")));
        QCOMPARE(page.data.size(), 2);
        QCOMPARE(page.data[1]->id, "c2");
        QCOMPARE(page.nextCursor, QString("n1"));
        QCOMPARE(page.prevCursor, QString("p1"));
    }

    void countsReadAbsentAsZero_data()
    {
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<qint64>("count");
        // Both keys are in the answer because two operations read it: messageRequestCount() takes
        // "count" and clearAllDrafts() takes "cleared". The null, fraction and big rows follow the
        // same pattern.
        QTest::newRow("given") << QJsonValue(QJsonObject{{"count", 7}, {"cleared", 7}}) << qint64(7);
        QTest::newRow("absent") << QJsonValue(QJsonObject{}) << qint64(0);
        QTest::newRow("null") << QJsonValue(
                                     QJsonObject{{"count", QJsonValue::Null}, {"cleared", QJsonValue::Null}})
                              << qint64(0);
        // 7.9 gives 7, so the fraction is dropped, not rounded. setAutoDelete() is stricter and
        // refuses 1.5 in formatErrors_data().
        QTest::newRow("fraction cut")
            << QJsonValue(QJsonObject{{"count", 7.9}, {"cleared", 7.9}}) << qint64(7);
        QTest::newRow("no content") << QJsonValue(QJsonValue::Undefined) << qint64(0);
        // 1 << 60 is 1152921504606846976, far beyond 32 bits, so a 32-bit int anywhere on the way
        // would spoil it. The cast to qint64 must come before the shift for the same reason.
        QTest::newRow("big") << QJsonValue(
                                    QJsonObject{{"count", qint64(1) << 60}, {"cleared", qint64(1) << 60}})
                             << (qint64(1) << 60);
    }
    void countsReadAbsentAsZero()
    {
        QFETCH(QJsonValue, answer);
        QFETCH(qint64, count);
        answerAll(answer);
        QCOMPARE(runSync(ApiChats::messageRequestCount(*f->api)), count);
        QCOMPARE(runSync(ApiChats::clearAllDrafts(*f->api)), count);
    }

    void removedChatsReadsIdsAndSyncedAt()
    {
        answerAll(
            QJsonObject{{"removed_chat_ids", QJsonArray{"c1", "c9"}}, {"synced_at", "2026-02-01T00:00:00Z"}});
        const RemovedChats removed = runSync(ApiChats::removedChats(*f->api, std::nullopt));
        QCOMPARE(removed.chatIds, QStringList({"c1", "c9"}));
        QCOMPARE(removed.syncedAt, "2026-02-01T00:00:00Z");
        // removed_chat_ids may be missing and then reads as an empty list. synced_at may not, as
        // the row "removed without synced_at" shows.
        answerAll(QJsonObject{{"synced_at", "s"}});
        QVERIFY(runSync(ApiChats::removedChats(*f->api, QString("s0"))).chatIds.isEmpty());
    }

    void answerSettings()
    {
        answerAll(QJsonObject{{"auto_delete_seconds", 3600}});
        QCOMPARE(runSync(ApiChats::setAutoDelete(*f->api, "c1", 3600)), std::optional<qint64>(3600));
        // Null in the answer becomes an empty optional, not 0 seconds.
        answerAll(QJsonObject{{"auto_delete_seconds", QJsonValue::Null}});
        QCOMPARE(runSync(ApiChats::setAutoDelete(*f->api, "c1", std::nullopt)), std::nullopt);
        answerAll(QJsonObject{{"direct_messages", true}});
        QVERIFY(runSync(ApiChats::setDirectMessages(*f->api, "ch1", true)));
        // The preferences answer comes back as the server sent it.
        const QJsonObject prefs{{"archived", true}, {"is_muted", true}, {"wallpaper_url", "https://x/w.jpg"}};
        answerAll(prefs);
        // The request sets just archived, but the whole object is compared, so is_muted and
        // wallpaper_url must come through too.
        QCOMPARE(runSync(ApiChats::updateChatPreferences(*f->api, "c1", {.archived = true})), prefs);
    }

    void formatErrors_data()
    {
        QTest::addColumn<QJsonValue>("answer");
        // The name selects a lambda in formatErrors() and must match a key there exactly.
        QTest::addColumn<QString>("operation");
        QTest::newRow("removed without synced_at")
            << QJsonValue(QJsonObject{{"removed_chat_ids", QJsonArray{}}}) << "removed";
        QTest::newRow("removed id not text")
            << QJsonValue(QJsonObject{{"removed_chat_ids", QJsonArray{1}}, {"synced_at", "s"}}) << "removed";
        QTest::newRow("direct messages absent") << QJsonValue(QJsonObject{}) << "setDirectMessages";
        QTest::newRow("direct messages not bool")
            << QJsonValue(QJsonObject{{"direct_messages", "yes"}}) << "setDirectMessages";
        QTest::newRow("chat without type") << QJsonValue(QJsonObject{{"id", "c1"}}) << "getChat";
        QTest::newRow("chat not an object") << QJsonValue(QJsonArray{kChat}) << "getChat";
        QTest::newRow("no content for a chat") << QJsonValue(QJsonValue::Undefined) << "getChat";
        QTest::newRow("list not a list") << QJsonValue(kChat) << "listDirectMessages";
        // The first item is a good chat; the 5 after it is enough to refuse the whole list.
        QTest::newRow("list item not a chat") << QJsonValue(QJsonArray{kChat, 5}) << "listDirectMessages";
        QTest::newRow("folder without name") << QJsonValue(QJsonObject{{"id", "f1"}}) << "createFolder";
        // Text isn't converted to a number, although a null or missing count reads as 0.
        QTest::newRow("request count not a number")
            << QJsonValue(QJsonObject{{"count", "3"}}) << "messageRequestCount";
        QTest::newRow("cleared drafts not a number")
            << QJsonValue(QJsonObject{{"cleared", true}}) << "clearAllDrafts";
        QTest::newRow("auto delete fraction")
            << QJsonValue(QJsonObject{{"auto_delete_seconds", 1.5}}) << "setAutoDelete";
    }
    void formatErrors()
    {
        QFETCH(QJsonValue, answer);
        QFETCH(QString, operation);
        answerAll(answer);
        ApiService &api = *f->api;
        // failureCode() reduces operations with different result types to a code in text, so they
        // fit one function type. The lambdas capture api by reference, which holds because they
        // are called before this function returns.
        const QHash<QString, std::function<QString()>> calls{
            {"removed", [&] { return ApiFixture::failureCode(ApiChats::removedChats(api, std::nullopt)); }},
            {"setDirectMessages",
             [&] { return ApiFixture::failureCode(ApiChats::setDirectMessages(api, "c", true)); }},
            {"getChat", [&] { return ApiFixture::failureCode(ApiChats::getChat(api, "c")); }},
            {"listDirectMessages",
             [&] { return ApiFixture::failureCode(ApiChats::listDirectMessages(api, "c")); }},
            {"createFolder", [&] { return ApiFixture::failureCode(ApiFolders::createFolder(api, "n")); }},
            {"setAutoDelete", [&] { return ApiFixture::failureCode(ApiChats::setAutoDelete(api, "c", 1)); }},
            {"messageRequestCount",
             [&] { return ApiFixture::failureCode(ApiChats::messageRequestCount(api)); }},
            {"clearAllDrafts", [&] { return ApiFixture::failureCode(ApiChats::clearAllDrafts(api)); }},
        };
        // For a name without an entry, value() gives an empty std::function, and calling that
        // throws std::bad_function_call.
        QCOMPARE(calls.value(operation)(), ApiException::kInvalidResponse);
    }

    void refusalsReachTheCaller()
    {
        // clearHistory() has no result to look at, so the failure is what tells the caller that
        // the server refused.
        f->server.route("*", "/*", FakeResponse::error(403, "forbidden", "Not allowed"));
        const auto error = ApiFixture::failure(ApiChats::clearHistory(*f->api, "c1"));
        QVERIFY(error);
        QCOMPARE(error->status(), 403);
        QCOMPARE(error->code(), "forbidden");
    }

    // An id is one path segment: it can neither climb to another endpoint nor
    // add a query.
    void idsStayInTheirSegment()
    {
        answerAll(kChat);
        // Inside a path segment "/", "?" and "=" are escaped to %2F, %3F and %3D. The dots can
        // stay because they no longer fill a segment by themselves.
        runSync(ApiChats::getChat(*f->api, "c1/../../users/me?x=1"));
        QCOMPARE(f->server.lastRequest().target,
                 QByteArray("/api/v1/chats/c1%2F..%2F..%2Fusers%2Fme%3Fx%3D1"));
        // Without this the getChat() request above would still be in the list checked at the end.
        f->server.clearRequests();
        QCOMPARE(ApiFixture::failureCode(ApiChats::getChat(*f->api, "..")), ApiException::kUnknownError);
        // An empty id would leave the folder path with nothing after its last slash, so it is
        // refused before sending, just like "..".
        QCOMPARE(ApiFixture::failureCode(ApiFolders::deleteFolder(*f->api, "")), ApiException::kUnknownError);
        QVERIFY(f->server.requests().isEmpty());
    }
};

// The operations wait on an event loop, which this main() sets up without needing a display.
QTEST_GUILESS_MAIN(TestApiChats)
#include "tst_api_chats.moc"
