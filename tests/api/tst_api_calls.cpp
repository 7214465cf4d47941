// Round trips of the call endpoints against the fake server: what goes on the
// wire for each operation, what comes back, and answers we refuse.
#include "ApiWireTable.h"
#include "core/api/ApiCalls.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <functional>

using ApiCall = ApiWire::Call;
using ApiWire::call;
using ApiWire::codeOf;
// Qt's meta-type system carries values through addColumn and QFETCH, so FakeResponse is declared
// to it for the "answer" column. The macro has to stand at global scope, ahead of the first such
// use.
Q_DECLARE_METATYPE(FakeResponse)

namespace {

// Rows for broken answers take one field away from this object, so the rest must stay valid. The
// "group" mode and "video" type are what isGroup() and isVideo() are checked against.
const QJsonObject kCall{{"id", "k1"},
                        {"chat_id", "c1"},
                        {"initiator_id", "u2"},
                        {"type", "video"},
                        {"mode", "group"},
                        {"status", "ringing"},
                        {"started_at", "2026-01-01T00:00:00Z"},
                        {"sfu_url", "wss://room.example/r1"},
                        {"access_token", "room-token"}};
const QJsonObject kLogEntry{{"id", "k9"}, {"chat_id", "c1"}, {"started_at", "2026-01-01T00:00:00Z"}};

// The object comes by value, so the shared constants stay whole. Removing a key that isn't there
// changes nothing: a misspelt key would yield an intact answer and its row would end in "no
// error".
QJsonObject without(QJsonObject object, const QString &key)
{
    object.remove(key);
    return object;
}

} // namespace

// QtTest runs init() and cleanup() around each row, not just each function, so routes and recorded
// requests don't carry over. A test routes its answer first, runs the operation through runSync or
// failure, then looks at the result or at the requests the server recorded.
class TestApiCalls : public QObject {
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
        // The columns must exist before the first row, and the values of a row are matched to them
        // by position and type. That is why paths and bodies are wrapped in QByteArray and answers
        // in QJsonValue.
        ApiWire::addColumns();
        const QJsonValue none = QJsonValue::Undefined;

        QTest::newRow("startCall video")
            << call<Call>([](ApiService &a) { return ApiCalls::startCall(a, "c1", "video"); })
            << QByteArray("POST") << QByteArray("/api/v1/calls")
            << QByteArray(R"({"chat_id":"c1","type":"video"})") << QJsonValue(kCall);
        QTest::newRow("getCall") << call<Call>([](ApiService &a) { return ApiCalls::getCall(a, "k1"); })
                                 << QByteArray("GET") << QByteArray("/api/v1/calls/k1") << QByteArray()
                                 << QJsonValue(kCall);
        // Left raw, "k1/join?x" would address the join endpoint with a query. Escaped, the slash
        // becomes %2F and the question mark %3F, and the id remains one segment.
        QTest::newRow("getCall id stays one segment")
            << call<Call>([](ApiService &a) { return ApiCalls::getCall(a, "k1/join?x"); })
            << QByteArray("GET") << QByteArray("/api/v1/calls/k1%2Fjoin%3Fx") << QByteArray()
            << QJsonValue(kCall);
        QTest::newRow("listCalls sends no cursor")
            << call<Page<CallLogEntry>>([](ApiService &a) { return ApiCalls::listCalls(a); })
            << QByteArray("GET") << QByteArray("/api/v1/calls") << QByteArray()
            << QJsonValue(QJsonArray{kLogEntry});
        QTest::newRow("joinCall") << call<Call>([](ApiService &a) { return ApiCalls::joinCall(a, "k1"); })
                                  << QByteArray("POST") << QByteArray("/api/v1/calls/k1/join") << QByteArray()
                                  << QJsonValue(kCall);
        // Leaving, declining and ending return nothing: they post an empty body and take an answer
        // without data as success. startCall refuses such an answer further down.
        QTest::newRow("leaveCall") << call<void>([](ApiService &a) { return ApiCalls::leaveCall(a, "k1"); })
                                   << QByteArray("POST") << QByteArray("/api/v1/calls/k1/leave")
                                   << QByteArray() << none;
        QTest::newRow("declineCall") << call<void>([](ApiService &a) {
            return ApiCalls::declineCall(a, "k1");
        }) << QByteArray("POST") << QByteArray("/api/v1/calls/k1/decline")
                                     << QByteArray() << none;
        QTest::newRow("endCallForAll")
            << call<void>([](ApiService &a) { return ApiCalls::endCallForAll(a, "k1"); })
            << QByteArray("POST") << QByteArray("/api/v1/calls/k1/end") << QByteArray() << none;
        QTest::newRow("iceServers") << call<QList<QJsonObject>>([](ApiService &a) {
            return ApiCalls::iceServers(a);
        }) << QByteArray("GET") << QByteArray("/api/v1/calls/ice-servers")
                                    << QByteArray() << QJsonValue(QJsonObject{{"ice_servers", QJsonArray{}}});
    }
    void requestsOnTheWire() { ApiWire::verifyRow(*f); }

    void callAnswersAreDecoded()
    {
        f->server.route("POST", "/api/v1/calls/k1/join", FakeResponse::data(kCall));
        const Call joined = runSync(ApiCalls::joinCall(*f->api, "k1"));
        QCOMPARE(joined.id, "k1");
        QCOMPARE(joined.initiatorId, "u2");
        QVERIFY(joined.isGroup() && joined.isVideo());
        QCOMPARE(joined.sfuUrl, QString("wss://room.example/r1"));
        QCOMPARE(joined.accessToken, QString("room-token"));

        // The same entry twice must give two items, so nothing is merged by id. "n2" has to come
        // out as the next cursor.
        f->server.route("GET", "/api/v1/calls", FakeResponse::page(QJsonArray{kLogEntry, kLogEntry}, "n2"));
        const Page<CallLogEntry> log = runSync(ApiCalls::listCalls(*f->api));
        QCOMPARE(log.data.size(), 2);
        QCOMPARE(log.data.first().id, "k9");
        QCOMPARE(log.nextCursor, QString("n2"));
    }

    void iceServersAreHandedOnUnchanged()
    {
        // "urls" is a list here and a plain string in the stun entry; both forms must come back
        // untouched.
        const QJsonObject turn{{"urls", QJsonArray{"turn:relay.example:3478", "turns:relay.example:5349"}},
                               {"username", "u"},
                               {"credential", "secret"}};
        const QJsonObject stun{{"urls", "stun:stun.example:3478"}};
        f->server.route("GET", "/api/v1/calls/ice-servers",
                        FakeResponse::data(QJsonObject{{"ice_servers", QJsonArray{stun, turn}}}));
        // The extra parentheses keep the macro from splitting the list at its comma. The
        // comparison covers order as well: stun first, turn second.
        QCOMPARE(runSync(ApiCalls::iceServers(*f->api)), (QList<QJsonObject>{stun, turn}));
        // The empty list is an answer, not a failure: the fallback is the caller's.
        f->server.route("GET", "/api/v1/calls/ice-servers",
                        FakeResponse::data(QJsonObject{{"ice_servers", QJsonArray{}}}));
        // This can pass only if the second route replaces the first, which held two servers.
        QVERIFY(runSync(ApiCalls::iceServers(*f->api)).isEmpty());
    }

    void brokenAnswersAreFormatErrors_data()
    {
        QTest::addColumn<ApiCall>("operation");
        QTest::addColumn<QString>("route");
        QTest::addColumn<FakeResponse>("answer");
        // call<> wraps operations with different result types into the one type the "operation"
        // column holds.
        const ApiCall ice = call<QList<QJsonObject>>([](ApiService &a) { return ApiCalls::iceServers(a); });
        const ApiCall get = call<Call>([](ApiService &a) { return ApiCalls::getCall(a, "k1"); });
        const ApiCall start = call<Call>([](ApiService &a) { return ApiCalls::startCall(a, "c1", "audio"); });
        const ApiCall list = call<Page<CallLogEntry>>([](ApiService &a) { return ApiCalls::listCalls(a); });
        const QString icePath = "/api/v1/calls/ice-servers";

        // A missing list and a null list are both refused, while an empty list is accepted in
        // iceServersAreHandedOnUnchanged().
        QTest::newRow("ice: no list") << ice << icePath << FakeResponse::data(QJsonObject{});
        QTest::newRow("ice: list is null")
            << ice << icePath << FakeResponse::data(QJsonObject{{"ice_servers", QJsonValue::Null}});
        QTest::newRow("ice: entry not an object")
            << ice << icePath << FakeResponse::data(QJsonObject{{"ice_servers", QJsonArray{"stun:x"}}});
        QTest::newRow("ice: no data") << ice << icePath << FakeResponse::noContent();
        QTest::newRow("call: data is a list")
            << get << "/api/v1/calls/k1" << FakeResponse::data(QJsonArray{kCall});
        QTest::newRow("call: no id") << get << "/api/v1/calls/k1" << FakeResponse::data(without(kCall, "id"));
        QTest::newRow("start: no data") << start << "/api/v1/calls" << FakeResponse::noContent();
        QTest::newRow("start: no initiator")
            << start << "/api/v1/calls" << FakeResponse::data(without(kCall, "initiator_id"));
        // One bad entry refuses the whole page; it isn't skipped.
        QTest::newRow("log: entry without start")
            << list << "/api/v1/calls" << FakeResponse::page(QJsonArray{without(kLogEntry, "started_at")});
    }
    void brokenAnswersAreFormatErrors()
    {
        QFETCH(ApiCall, operation);
        QFETCH(QString, route);
        QFETCH(FakeResponse, answer);
        // "*" takes GET and POST alike, so a row needs to name just the path.
        f->server.route("*", route, answer);
        // This value stays if the operation returns normally, and the comparison below then fails
        // with a readable text. Other exception types aren't caught here.
        QString code = "no error";
        try {
            operation(*f->api);
        } catch (const ApiException &e) {
            code = e.code();
        }
        QCOMPARE(code, ApiException::kInvalidResponse);
    }

    void refusalsReachTheCallerUnchanged()
    {
        f->server.route("POST", "/api/v1/calls",
                        FakeResponse::error(409, "busy", "The user is in another call."));
        const auto error = ApiFixture::failure(ApiCalls::startCall(*f->api, "c1", "audio"));
        QVERIFY(error);
        QCOMPARE(error->status(), 409);
        QCOMPARE(error->code(), "busy");
        QCOMPARE(error->message(), "The user is in another call.");
        // Exactly one request shows that the 409 was passed on and not tried again.
        QCOMPARE(f->server.requestCount("POST", "/api/v1/calls"), 1);
    }

    void unusableIdsSendNothing_data()
    {
        QTest::addColumn<QString>("callId");
        QTest::newRow("empty") << QString();
        // Escaping can't help with "." and "..": dots are ordinary characters in a path, and URL
        // handling resolves a segment made of just these away.
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
    }
    void unusableIdsSendNothing()
    {
        // "/api/v1/calls/.." would reach the call log instead of one call.
        QFETCH(QString, callId);
        // Whatever gets sent is answered with 204, which leaveCall takes as success, so its
        // failure must come before sending. getCall could fail on that answer too; for it the
        // empty request list is what proves the point.
        f->server.route("*", "/api/v1/*", FakeResponse::noContent());
        QVERIFY(ApiFixture::failure(ApiCalls::getCall(*f->api, callId)));
        QVERIFY(ApiFixture::failure(ApiCalls::leaveCall(*f->api, callId)));
        QVERIFY(f->server.requests().isEmpty());
    }
};

// Provides a main() with an event loop but no GUI. The moc file is included after it because a
// Q_OBJECT class declared in a .cpp needs its generated code in the same unit.
QTEST_GUILESS_MAIN(TestApiCalls)
#include "tst_api_calls.moc"
