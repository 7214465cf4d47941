// Round trips of the secret chat, device key and to-device endpoints against
// the fake server: what goes on the wire for each operation, what comes back,
// and answers we refuse.
#include "ApiWireTable.h"
#include "core/api/ApiKeys.h"
#include "core/api/ApiSecretChats.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <functional>

using ApiCall = ApiWire::Call;
using ApiWire::call;
using ApiWire::codeOf;
// Lets FakeResponse travel in a QVariant, as the answer column of brokenAnswersAreFormatErrors
// needs. The macro has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(FakeResponse)

namespace {

// Beyond 2^53: only exact 64-bit integers keep it.
constexpr qint64 kBigId = 9007199254740993LL;

const QJsonObject kSecretChat{{"id", "s1"}, {"peer_user_id", "u2"}, {"status", "pending"}};
// QJsonObject writes its keys in sorted order, so on the wire content comes before device_id
// whatever the order here. The e2eSendToDevice row expects that text.
const QJsonObject kMessage{
    {"device_id", "d2"}, {"secret_chat_id", "s1"}, {"content", QJsonObject{{"body", "x"}}}};

} // namespace

// The fixture is created anew for each test function and each data row, so a route set in one
// cannot answer in another. Within one test, a later route for the same method and path replaces
// the earlier one.
class TestApiSecretChats : public QObject {
    Q_OBJECT

private:
    ApiFixture *f = nullptr;

private slots:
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

    void requestsOnTheWire_data()
    {
        ApiWire::addColumns();
        // Undefined means there is no JSON value, while empty is an object without members. The
        // key upload rows need the object, since an upload answer must be one.
        const QJsonValue none = QJsonValue::Undefined;
        const QJsonValue empty = QJsonObject{};

        QTest::newRow("listSecretChats")
            << call<QList<QJsonObject>>([](ApiService &a) { return ApiSecretChats::listSecretChats(a); })
            << QByteArray("GET") << QByteArray("/api/v1/secret-chats") << QByteArray()
            << QJsonValue(QJsonArray{});
        QTest::newRow("createSecretChat")
            << call<QJsonObject>([](ApiService &a) { return ApiSecretChats::createSecretChat(a, "u2"); })
            << QByteArray("POST") << QByteArray("/api/v1/secret-chats") << QByteArray(R"({"user_id":"u2"})")
            << QJsonValue(kSecretChat);
        for (const char *action : {"accept", "decline", "close"}) {
            // The lambda runs after this function has returned, so it copies the action pointer.
            // The pointer stays valid because string literals live as long as the program. For
            // accept the expected target is /api/v1/secret-chats/s1/accept.
            QTest::addRow("secretChatAction %s", action)
                << call<std::optional<QJsonObject>>([action](ApiService &a) {
                       return ApiSecretChats::secretChatAction(a, "s1", QString::fromLatin1(action));
                   })
                << QByteArray("POST") << QByteArray("/api/v1/secret-chats/s1/") + action << QByteArray()
                << none;
        }
        // The slashes become %2F while the dots stay as they are, so the id cannot step up to
        // another path. Without the escaping the server would see several segments.
        QTest::newRow("secretChatAction id stays one segment")
            << call<std::optional<QJsonObject>>(
                   [](ApiService &a) { return ApiSecretChats::secretChatAction(a, "s1/../u", "close"); })
            << QByteArray("POST") << QByteArray("/api/v1/secret-chats/s1%2F..%2Fu/close") << QByteArray()
            << none;
        // The spaces in front and the space and newline behind are cut, while the space between
        // the words stays.
        QTest::newRow("report with details trimmed")
            << call<void>([](ApiService &a) {
                   return ApiSecretChats::reportSecretChat(a, "s1", "spam", "  sells things \n",
                                                           QJsonArray{QJsonObject{{"body", "buy"}}});
               })
            << QByteArray("POST") << QByteArray("/api/v1/secret-chats/s1/report")
            << QByteArray(R"({"reason":"spam","details":"sells things","evidence":[{"body":"buy"}]})")
            << none;
        // Details of blanks are empty once trimmed, and the member is then left out, just as with
        // nullopt in the next row. The evidence list is sent even when it is empty.
        QTest::newRow("report with blank details") << call<void>([](ApiService &a) {
            return ApiSecretChats::reportSecretChat(a, "s1", "abuse", "   ", {});
        }) << QByteArray("POST") << QByteArray("/api/v1/secret-chats/s1/report")
                                                   << QByteArray(R"({"reason":"abuse","evidence":[]})")
                                                   << none;
        QTest::newRow("report without details") << call<void>([](ApiService &a) {
            return ApiSecretChats::reportSecretChat(a, "s1", "abuse", std::nullopt, {});
        }) << QByteArray("POST") << QByteArray("/api/v1/secret-chats/s1/report")
                                                << QByteArray(R"({"reason":"abuse","evidence":[]})") << none;

        // An upload without keys still sends an object as its body, not an empty body.
        QTest::newRow("e2eUploadKeys empty")
            << call<QJsonObject>([](ApiService &a) { return ApiKeys::e2eUploadKeys(a, {}); })
            << QByteArray("POST") << QByteArray("/api/v1/keys/upload") << QByteArray("{}") << empty;
        QTest::newRow("e2eUploadKeys device keys") << call<QJsonObject>([](ApiService &a) {
            return ApiKeys::e2eUploadKeys(a, QJsonObject{{"device_keys", QJsonObject{{"device_id", "d1"}}}});
        }) << QByteArray("POST") << QByteArray("/api/v1/keys/upload")
                                                   << QByteArray(R"({"device_keys":{"device_id":"d1"}})")
                                                   << empty;
        QTest::newRow("e2eQueryKeys") << call<QJsonObject>([](ApiService &a) {
            return ApiKeys::e2eQueryKeys(a, {"u2", "u3"});
        }) << QByteArray("POST") << QByteArray("/api/v1/keys/query")
                                      << QByteArray(R"({"user_ids":["u2","u3"]})")
                                      << QJsonValue(QJsonObject{{"users", QJsonObject{}}});
        QTest::newRow("e2eClaimKeys")
            << call<QJsonObject>([](ApiService &a) { return ApiKeys::e2eClaimKeys(a, {"d2"}); })
            << QByteArray("POST") << QByteArray("/api/v1/keys/claim")
            << QByteArray(R"({"device_ids":["d2"]})") << QJsonValue(QJsonObject{{"keys", QJsonObject{}}});
        // Without a push argument the member is left out instead of being sent as null. The raw
        // string is two adjacent literals that the compiler joins; the caller's m1 becomes txn_id.
        QTest::newRow("e2eSendToDevice without push")
            << call<void>(
                   [](ApiService &a) { return ApiKeys::e2eSendToDevice(a, "m1", QJsonArray{kMessage}); })
            << QByteArray("POST") << QByteArray("/api/v1/to-device")
            << QByteArray(R"({"txn_id":"m1","type":"secret.v1","messages":[{"content":{"body":"x"},)"
                          R"("device_id":"d2","secret_chat_id":"s1"}]})")
            << none;
        QTest::newRow("e2eSendToDevice with push")
            << call<void>(
                   [](ApiService &a) { return ApiKeys::e2eSendToDevice(a, "m2", QJsonArray{}, "call_end"); })
            << QByteArray("POST") << QByteArray("/api/v1/to-device")
            << QByteArray(R"({"txn_id":"m2","type":"secret.v1","push":"call_end","messages":[]})") << none;
        // Zero is sent as after=0, not dropped as a default.
        QTest::newRow("e2eToDevice from 0")
            << call<Page<QJsonObject>>([](ApiService &a) { return ApiKeys::e2eToDevice(a, 0); })
            << QByteArray("GET") << QByteArray("/api/v1/to-device?after=0&limit=100") << QByteArray()
            << QJsonValue(QJsonArray{});
        // The id is 2^53 + 1. Passed through a double it would become 9007199254740992, and the
        // client would ask from the wrong position.
        QTest::newRow("e2eToDevice after a big id")
            << call<Page<QJsonObject>>([](ApiService &a) { return ApiKeys::e2eToDevice(a, kBigId); })
            << QByteArray("GET") << QByteArray("/api/v1/to-device?after=9007199254740993&limit=100")
            << QByteArray() << QJsonValue(QJsonArray{});
        // The id must go into the JSON body as an unquoted integer with each digit kept, since a
        // rounded value would acknowledge up to a different event.
        QTest::newRow("e2eAckToDevice big id")
            << call<void>([](ApiService &a) { return ApiKeys::e2eAckToDevice(a, kBigId); })
            << QByteArray("POST") << QByteArray("/api/v1/to-device/ack")
            << QByteArray(R"({"up_to_id":9007199254740993})") << none;
    }
    void requestsOnTheWire() { ApiWire::verifyRow(*f); }

    void secretChatListsAndActions()
    {
        // Null data and a reply without content both read as no chats. An object in place of the
        // list is refused, as the row "list: an object" shows.
        f->server.route("GET", "/api/v1/secret-chats", FakeResponse::data(QJsonValue::Null));
        QVERIFY(runSync(ApiSecretChats::listSecretChats(*f->api)).isEmpty());
        f->server.route("GET", "/api/v1/secret-chats", FakeResponse::noContent());
        QVERIFY(runSync(ApiSecretChats::listSecretChats(*f->api)).isEmpty());
        f->server.route("GET", "/api/v1/secret-chats", FakeResponse::data(QJsonArray{kSecretChat}));
        QCOMPARE(runSync(ApiSecretChats::listSecretChats(*f->api)), QList<QJsonObject>{kSecretChat});

        f->server.route("POST", "/api/v1/secret-chats/{id}/{action}", FakeResponse::noContent());
        // The result is optional because an action may be answered without content: that gives an
        // empty value, whereas data gives the chat object.
        QVERIFY(!runSync(ApiSecretChats::secretChatAction(*f->api, "s1", "decline")));
        f->server.route("POST", "/api/v1/secret-chats/{id}/{action}", FakeResponse::data(kSecretChat));
        QCOMPARE(runSync(ApiSecretChats::secretChatAction(*f->api, "s1", "accept")), kSecretChat);
    }

    void keyAnswersAreTheNamedMembers()
    {
        const QJsonObject users{{"u2", QJsonObject{{"d2", QJsonObject{{"curve25519", "k"}}}}}};
        // The failures member sits beside users to prove that the result is the content of users
        // alone, not the whole answer.
        f->server.route("POST", "/api/v1/keys/query",
                        FakeResponse::data(QJsonObject{{"users", users}, {"failures", 1}}));
        QCOMPARE(runSync(ApiKeys::e2eQueryKeys(*f->api, {"u2"})), users);
        const QJsonObject claimed{{"d2", QJsonObject{{"key", "otk"}}}};
        f->server.route("POST", "/api/v1/keys/claim", FakeResponse::data(QJsonObject{{"keys", claimed}}));
        QCOMPARE(runSync(ApiKeys::e2eClaimKeys(*f->api, {"d2"})), claimed);
        // Upload answers have no wrapping member, so the whole object comes back, counts and flag
        // included.
        const QJsonObject counts{{"one_time_key_count", 12}, {"fallback_key", false}};
        f->server.route("POST", "/api/v1/keys/upload", FakeResponse::data(counts));
        QCOMPARE(runSync(ApiKeys::e2eUploadKeys(*f->api, {})), counts);
    }

    void mailboxEventsTravelUntouched()
    {
        // Unknown keys stay, and ids beyond 2^53 stay exact.
        const QJsonObject event{{"id", kBigId},
                                {"type", "secret.v1"},
                                {"secret_chat_id", "s1"},
                                {"sender_user_id", "u2"},
                                {"sender_device_id", "d2"},
                                {"content", QJsonObject{{"ciphertext", "AAAA"}}},
                                {"extra", QJsonArray{1, 2}}};
        // The next cursor travels as text, so its digits survive regardless of how numbers are
        // parsed. One call returns one page together with this cursor; asking again from there is
        // left to the caller.
        f->server.route("GET", "/api/v1/to-device",
                        FakeResponse::page(QJsonArray{event}, "9007199254740993"));
        const Page<QJsonObject> page = runSync(ApiKeys::e2eToDevice(*f->api, 0));
        QCOMPARE(page.data, QList<QJsonObject>{event});
        QCOMPARE(page.data.first().value("id").toInteger(), kBigId);
        QCOMPARE(page.nextCursor, QString("9007199254740993"));

        // A page without a cursor leaves nextCursor unset, which tells a caller that there is no
        // further page.
        f->server.route("GET", "/api/v1/to-device", FakeResponse::page(QJsonArray{}));
        const Page<QJsonObject> drained = runSync(ApiKeys::e2eToDevice(*f->api, kBigId));
        QVERIFY(drained.data.isEmpty());
        QVERIFY(!drained.nextCursor);
    }

    void brokenAnswersAreFormatErrors_data()
    {
        QTest::addColumn<ApiCall>("operation");
        QTest::addColumn<QString>("route");
        QTest::addColumn<FakeResponse>("answer");
        const ApiCall list =
            call<QList<QJsonObject>>([](ApiService &a) { return ApiSecretChats::listSecretChats(a); });
        const ApiCall create =
            call<QJsonObject>([](ApiService &a) { return ApiSecretChats::createSecretChat(a, "u2"); });
        const ApiCall upload = call<QJsonObject>([](ApiService &a) { return ApiKeys::e2eUploadKeys(a, {}); });
        const ApiCall query =
            call<QJsonObject>([](ApiService &a) { return ApiKeys::e2eQueryKeys(a, {"u2"}); });
        const ApiCall claim =
            call<QJsonObject>([](ApiService &a) { return ApiKeys::e2eClaimKeys(a, {"d2"}); });
        const ApiCall pull =
            call<Page<QJsonObject>>([](ApiService &a) { return ApiKeys::e2eToDevice(a, 0); });

        QTest::newRow("list: an object") << list << "/api/v1/secret-chats" << FakeResponse::data(kSecretChat);
        // One valid chat beside the text shows that a single bad element refuses the whole list
        // instead of being skipped.
        QTest::newRow("list: element not an object")
            << list << "/api/v1/secret-chats" << FakeResponse::data(QJsonArray{kSecretChat, "s2"});
        // The same reply is fine for a list or an action, but creating must return a chat, so here
        // it is an error.
        QTest::newRow("create: no data") << create << "/api/v1/secret-chats" << FakeResponse::noContent();
        QTest::newRow("create: a text") << create << "/api/v1/secret-chats" << FakeResponse::data("s1");
        QTest::newRow("upload: a list")
            << upload << "/api/v1/keys/upload" << FakeResponse::data(QJsonArray{});
        QTest::newRow("query: no users")
            << query << "/api/v1/keys/query" << FakeResponse::data(QJsonObject{});
        QTest::newRow("query: users a list")
            << query << "/api/v1/keys/query" << FakeResponse::data(QJsonObject{{"users", QJsonArray{}}});
        // Null is accepted for the whole chat list, but not for the keys member, which must be an
        // object.
        QTest::newRow("claim: keys null")
            << claim << "/api/v1/keys/claim" << FakeResponse::data(QJsonObject{{"keys", QJsonValue::Null}});
        QTest::newRow("pull: event not an object")
            << pull << "/api/v1/to-device" << FakeResponse::page(QJsonArray{QJsonObject{{"id", 1}}, 2});
    }
    void brokenAnswersAreFormatErrors()
    {
        QFETCH(ApiCall, operation);
        QFETCH(QString, route);
        QFETCH(FakeResponse, answer);
        // The rows mix GET and POST calls, so the route takes any method on the given path.
        f->server.route("*", route, answer);
        QCOMPARE(codeOf(operation, *f->api), ApiException::kInvalidResponse);
    }

    void unusableIdsSendNothing()
    {
        // This reply would count as success for both calls, so an id that slipped through would
        // yield no failure code and leave a request in the log.
        f->server.route("*", "/api/v1/*", FakeResponse::noContent());
        QCOMPARE(codeOf(call<std::optional<QJsonObject>>(
                            [](ApiService &a) { return ApiSecretChats::secretChatAction(a, "..", "close"); }),
                        *f->api),
                 ApiException::kUnknownError);
        // An empty id would leave nothing between secret-chats and report, so the path would no
        // longer name a chat.
        QCOMPARE(codeOf(call<void>([](ApiService &a) {
                            return ApiSecretChats::reportSecretChat(a, "", "spam", {}, {});
                        }),
                        *f->api),
                 ApiException::kUnknownError);
        QVERIFY(f->server.requests().isEmpty());
    }
};

// A QCoreApplication provides the event loop the network calls need, without a GUI.
QTEST_GUILESS_MAIN(TestApiSecretChats)
#include "tst_api_secret_chats.moc"
