// Server errors, paths, pages, chat sync and event frames: the parts of the
// request core that need no server.
#include "core/net/ApiException.h"
#include "core/net/ApiPath.h"
#include "core/net/ChatSync.h"
#include "core/net/Page.h"
#include "core/net/WsEvent.h"

#include <QtCore/QJsonDocument>
#include <QtTest/QTest>

// Feeds literal input to the parsing and formatting functions and compares the results, so there
// is no fixture and no state shared between tests. Each function with a _data partner runs once
// per row of that table. Two kinds of failure appear: ApiException for what the user is told, and
// ApiDecodeError for a body whose fields have the wrong type.
class TstApiErrors : public QObject {
    Q_OBJECT
private slots:
    void rateLimitSentences_data();
    void rateLimitSentences();
    void retryWording();
    void retryAfterHeader_data();
    void retryAfterHeader();
    void errorAnswers_data();
    void errorAnswers();
    void pageDefaultsAndNoRetryAfter();
    void textForm();
    void pathSegments_data();
    void pathSegments();
    void queryStrings();
    void pageCursors();
    void chatSyncReading();
    void chatSyncWrongTypes_data();
    void chatSyncWrongTypes();
    void eventFrames_data();
    void eventFrames();
    void outgoingFrameOrder();
};

// The sentence is chosen by the code and the action, and the waiting time is added from
// retry_after: 7200 seconds become "in 2 hours". Without details the report code still has its own
// sentence, ending in "later".
void TstApiErrors::rateLimitSentences_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QJsonObject>("details");
    QTest::addColumn<QString>("message");
    QTest::newRow("group_add 2h") << "action_rate_limited"
                                  << QJsonObject{{"action", "group_add"}, {"retry_after", 7200}}
                                  << "You've added a lot of people recently. Please try again in 2 hours.";
    QTest::newRow("report no details") << "report_rate_limited" << QJsonObject()
                                       << "You've sent a lot of reports recently. Please try again later.";
    // An action without a sentence of its own falls back to the general one, and still names the
    // time.
    QTest::newRow("unknown action 30s") << "action_rate_limited"
                                        << QJsonObject{{"action", "poke"}, {"retry_after", 30}}
                                        << "You're doing that too often. Please try again in a minute.";
    QTest::newRow("new_chat 90s") << "action_rate_limited" << QJsonObject{{"action", "new_chat"}, {"retry_after", 90}}
                                  << "You've started a lot of new chats recently. Please try again in 2 minutes.";
    // The fraction is cut before rounding: 60.9 becomes 60 and gives 1 minute. Rounding up
    // straight away would say 2 minutes, as 90 seconds do above.
    QTest::newRow("fraction cut") << "action_rate_limited"
                                  << QJsonObject{{"action", "invite_link"}, {"retry_after", 60.9}}
                                  << "You've created a lot of invite links recently. Please try again in 1 minute.";
    // The action is a known one, but the code is not a rate limit code the sentences cover, so the
    // server's own text stays.
    QTest::newRow("other code keeps server text") << "flood" << QJsonObject{{"action", "new_chat"}}
                                                  << "server says";
}

void TstApiErrors::rateLimitSentences()
{
    QFETCH(QString, code);
    QFETCH(QJsonObject, details);
    QFETCH(QString, message);
    // An empty object in the table stands for no details at all, so it is passed as nullopt and
    // not as an empty set of details.
    const ApiException e(429, code, QStringLiteral("server says"), std::nullopt,
                         details.isEmpty() ? std::nullopt : std::optional<QJsonObject>(details));
    QCOMPARE(e.message(), message);
}

void TstApiErrors::retryWording()
{
    // The values sit on the edges. No time, zero and negative all give "later", and anything below
    // 60 gives "in a minute". From there minutes round up: 3540 is exactly 59, while 3541 would be
    // 60 and is said as 1 hour. Hours round up as well, so 3601 gives 2.
    const QList<QPair<std::optional<qint64>, QString>> cases{
        {std::nullopt, "later"},  {0, "later"},           {-5, "later"},          {59, "in a minute"},
        {60, "in 1 minute"},      {3540, "in 59 minutes"}, {3541, "in 1 hour"},    {3600, "in 1 hour"},
        {3601, "in 2 hours"},
    };
    for (const auto &[seconds, text] : cases)
        QCOMPARE(ApiException::retryIn(seconds), text);
    // Cut to 59 and not rounded to 60, which would read "in 1 minute".
    QCOMPARE(ApiException::retryText(std::chrono::duration<double>(59.9)), QStringLiteral("in a minute"));
    QCOMPARE(ApiException::retryText(std::nullopt), QStringLiteral("later"));
}

void TstApiErrors::retryAfterHeader_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<qint64>("seconds"); // -1: none
    QTest::newRow("plain") << QByteArray("30") << qint64(30);
    QTest::newRow("blanks and sign") << QByteArray("  +12 ") << qint64(12);
    // Zero is a valid waiting time and must come back as a value, different from a header that
    // cannot be used.
    QTest::newRow("zero") << QByteArray("0") << qint64(0);
    QTest::newRow("negative") << QByteArray("-3") << qint64(-1);
    // HTTP allows a date in this header, but only whole seconds are read here, so a date counts as
    // no waiting time.
    QTest::newRow("http date") << QByteArray("Wed, 21 Oct 2026 07:28:00 GMT") << qint64(-1);
    QTest::newRow("fraction") << QByteArray("1.5") << qint64(-1);
    QTest::newRow("absent") << QByteArray() << qint64(-1);
}

void TstApiErrors::retryAfterHeader()
{
    QFETCH(QByteArray, header);
    QFETCH(qint64, seconds);
    const auto parsed = ApiException::parseRetryAfter(header);
    // The table marks "none" with -1, so every row from zero up must give a value.
    QCOMPARE(parsed.has_value(), seconds >= 0);
    if (parsed)
        QCOMPARE(parsed->count(), seconds);
}

// Three outcomes: a body that is not JSON or has no error gives unknown_error, a well-formed error
// gives its own code and text, and an error with fields of the wrong type gives invalid_response.
// The two fixed sentences tell the first case from the last.
void TstApiErrors::errorAnswers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    const QString generic = QStringLiteral("Something went wrong. Please try again.");
    const QString unreadable = QStringLiteral("The server's answer couldn't be read. Please try again.");
    QTest::newRow("html page") << QByteArray("<html><body>Bad gateway</body></html>") << "unknown_error" << generic;
    QTest::newRow("empty body") << QByteArray() << "unknown_error" << generic;
    QTest::newRow("truncated json") << QByteArray("{\"error\": {\"code\": \"x") << "unknown_error" << generic;
    QTest::newRow("full envelope") << QByteArray(R"({"error":{"code":"chat_not_found","message":"No such chat."}})")
                                   << "chat_not_found" << "No such chat.";
    // A missing message is filled with the general sentence, and the server's code is kept.
    QTest::newRow("code only") << QByteArray(R"({"error":{"code":"x"}})") << "x" << generic;
    QTest::newRow("code not text") << QByteArray(R"({"error":{"code":5}})") << "invalid_response" << unreadable;
    // One field of the wrong type discards the whole error, so even the readable code "x" is not
    // passed on.
    QTest::newRow("details a list") << QByteArray(R"({"error":{"code":"x","details":[1]}})") << "invalid_response"
                                    << unreadable;
    QTest::newRow("error a text") << QByteArray(R"({"error":"boom"})") << "invalid_response" << unreadable;
    // Null counts as absent, unlike the text in the row above, which is a wrong type.
    QTest::newRow("error null") << QByteArray(R"({"error":null})") << "unknown_error" << generic;
}

void TstApiErrors::errorAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, code);
    QFETCH(QString, message);
    const ApiException e = ApiException::fromAnswer(502, body, "7");
    // The status comes from the HTTP answer and survives whatever the body holds.
    QCOMPARE(e.status(), 502);
    QCOMPARE(e.code(), code);
    QCOMPARE(e.message(), message);
}

void TstApiErrors::pageDefaultsAndNoRetryAfter()
{
    // The page variant has a shorter default text and is given no Retry-After header, so even a
    // 429 has no waiting time to report.
    const ApiException e = ApiException::fromPageAnswer(429, "{}");
    QCOMPARE(e.message(), QStringLiteral("Something went wrong."));
    QVERIFY(!e.retryAfter());
    const ApiException full = ApiException::fromAnswer(
        400, R"({"error":{"code":"bad","message":"Bad.","field":"name","details":{"max":3}}})", "5");
    QCOMPARE(full.field(), std::optional<QString>(QStringLiteral("name")));
    QCOMPARE(full.details()->value("max").toInteger(), 3);
    // The header is kept for a 400 too; it is not tied to the rate limit status.
    QCOMPARE(full.retryAfter()->count(), 5);
}

void TstApiErrors::textForm()
{
    // No answer was received, so the status is 0. The text form is also what what() returns, as
    // UTF-8, so a log of the plain std::exception shows status and code as well.
    const ApiException e = ApiException::unreachable();
    QCOMPARE(e.toString(), QStringLiteral("ApiException(0, network_unavailable): Can't reach the server. Check your "
                                          "connection and try again."));
    QCOMPARE(QString::fromUtf8(e.what()), e.toString());
}

// An empty expected segment means that the id must be refused with an exception.
void TstApiErrors::pathSegments_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("segment");
    QTest::newRow("plain") << "c_123-x.y~" << "c_123-x.y~";
    // An escaped slash keeps the id within one path segment, so it cannot lead to another
    // endpoint.
    QTest::newRow("slash") << "a/../b" << "a%2F..%2Fb";
    QTest::newRow("query") << "a?x=1#f" << "a%3Fx%3D1%23f";
    // Dots are not changed by percent-encoding, so an id made of one or two dots would still be
    // read as a step in the path. It is refused, while dots within a longer id pass.
    QTest::newRow("dot dot") << ".." << "";
    QTest::newRow("dot") << "." << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("dots inside") << "a..b" << "a..b";
    // The accented letter is two bytes in UTF-8, hence two escapes. A blank becomes %20 here, but
    // a plus in the query strings tested below.
    QTest::newRow("blank and unicode") << "a b\u00e9" << "a%20b%C3%A9";
    // The percent sign is escaped again, so the server decodes exactly the id that was given and
    // not a slash.
    QTest::newRow("percent") << "%2F" << "%252F";
}

void TstApiErrors::pathSegments()
{
    QFETCH(QString, id);
    QFETCH(QString, segment);
    if (segment.isEmpty())
        QVERIFY_THROWS_EXCEPTION(ApiException, ApiPath::segment(id));
    else
        QCOMPARE(ApiPath::segment(id), segment);
}

void TstApiErrors::queryStrings()
{
    // Parameters without a value and with an empty one are both left out, and the others keep
    // their order.
    QCOMPARE(ApiPath::qs({{"q", "a b&c"}, {"limit", std::nullopt}, {"cursor", ""}, {"x", "2026-01-01T10:00:00Z"}}),
             QStringLiteral("?q=a+b%26c&x=2026-01-01T10%3A00%3A00Z"));
    // With nothing left there is no lone question mark, so the result can be appended to a path as
    // it is.
    QCOMPARE(ApiPath::qs({{"a", std::nullopt}}), QString());
}

void TstApiErrors::pageCursors()
{
    const std::function<QString(const QJsonObject &)> id = [](const QJsonObject &o) { return o.value("id").toString(); };
    const Page<QString> empty = buildPage<QString>({}, QJsonObject(), id);
    QVERIFY(empty.data.isEmpty());
    QVERIFY(!empty.nextCursor && !empty.prevCursor);
    const Page<QString> full = buildPage<QString>(QJsonArray{QJsonObject{{"id", "a"}}, QJsonObject{{"id", "b"}}},
                                                  QJsonObject{{"next_cursor", "n"}, {"prev_cursor", "p"}}, id);
    QCOMPARE(full.data, (QList<QString>{"a", "b"}));
    QCOMPARE(*full.nextCursor, QStringLiteral("n"));
    QCOMPARE(*full.prevCursor, QStringLiteral("p"));
}

void TstApiErrors::chatSyncReading()
{
    // The last_sequence is 2^53 + 1, the first whole number a double cannot hold; read as a double
    // it would end in 992. The user u1 appears twice and must end at 7, u2 has no sequence and
    // counts as 0, and the hidden ids 7 and null are skipped because they are not text.
    const QByteArray json = R"({"messages":[{"id":"m1"},{"id":"m2"}],"last_sequence":9007199254740993,
        "read_state":[{"user_id":"u1","last_read_sequence":4},{"user_id":"u2"},{"user_id":"u1","last_read_sequence":7}],
        "synced_at":"2026-01-01T00:00:00Z","hidden_message_ids":["m1",7,null]})";
    const auto sync = ChatSync<QString>::fromJson(QJsonDocument::fromJson(json).object(),
                                                  [](const QJsonObject &o) { return o.value("id").toString(); });
    QCOMPARE(sync.messages, (QList<QString>{"m1", "m2"}));
    QCOMPARE(sync.lastSequence, Q_INT64_C(9007199254740993));
    QCOMPARE(sync.readState.value("u1"), 7);
    QCOMPARE(sync.readState.value("u2"), 0);
    QCOMPARE(sync.syncedAt, QStringLiteral("2026-01-01T00:00:00Z"));
    QCOMPARE(sync.hiddenMessageIds, QStringList{"m1"});

    // Missing fields are allowed and give empty or zero values; only fields of the wrong type
    // raise, as the next test shows.
    const auto empty = ChatSync<QString>::fromJson({}, [](const QJsonObject &) { return QString(); });
    QVERIFY(empty.messages.isEmpty());
    QCOMPARE(empty.lastSequence, 0);
    QCOMPARE(empty.syncedAt, QString());
}

void TstApiErrors::chatSyncWrongTypes_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("messages object") << QByteArray(R"({"messages":{}})");
    QTest::newRow("message not object") << QByteArray(R"({"messages":[1]})");
    QTest::newRow("read_state user id number") << QByteArray(R"({"read_state":[{"user_id":1}]})");
    QTest::newRow("last_sequence text") << QByteArray(R"({"last_sequence":"5"})");
    QTest::newRow("synced_at number") << QByteArray(R"({"synced_at":5})");
}

void TstApiErrors::chatSyncWrongTypes()
{
    QFETCH(QByteArray, json);
    // The builder accepts any object, so the error has to come from the checks in fromJson()
    // itself.
    QVERIFY_THROWS_EXCEPTION(ApiDecodeError, ChatSync<int>::fromJson(QJsonDocument::fromJson(json).object(),
                                                                     [](const QJsonObject &) { return 0; }));
}

// A frame needs a text "event" and an object "data". The "v" may be absent or null, but when
// present it must be a whole number: 3 passes, 3.5 and "3" do not.
void TstApiErrors::eventFrames_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << R"({"event":"message.new","data":{"id":"m"}})" << true;
    QTest::newRow("with v") << R"({"event":"x","data":{},"v":3})" << true;
    QTest::newRow("v null") << R"({"event":"x","data":{},"v":null})" << true;
    QTest::newRow("no data") << R"({"event":"x"})" << false;
    QTest::newRow("data list") << R"({"event":"x","data":[]})" << false;
    QTest::newRow("event number") << R"({"event":1,"data":{}})" << false;
    QTest::newRow("v text") << R"({"event":"x","data":{},"v":"3"})" << false;
    QTest::newRow("v fraction") << R"({"event":"x","data":{},"v":3.5})" << false;
    QTest::newRow("not json") << "hello" << false;
    QTest::newRow("a list") << "[1,2]" << false;
}

void TstApiErrors::eventFrames()
{
    QFETCH(QString, frame);
    QFETCH(bool, valid);
    // A bad frame gives an empty result and does not throw, so the reader of a socket can skip it
    // and go on.
    QCOMPARE(WsEvent::fromFrame(frame).has_value(), valid);
}

void TstApiErrors::outgoingFrameOrder()
{
    // Compared byte by byte because the order matters: QJsonObject sorts its keys, so a frame
    // built as one object would put "data" before "event".
    const QByteArray frame = WsEvent::frame("app.state", QJsonObject{{"state", "background"}});
    QCOMPARE(frame, QByteArray(R"({"event":"app.state","data":{"state":"background"}})"));
    // The quote in the name must be escaped when the frame is put together; reading it back gives
    // the same name only if it was.
    const auto back = WsEvent::fromFrame(QString::fromUtf8(WsEvent::frame("a\"b", {})));
    QVERIFY(back);
    QCOMPARE(back->event(), QStringLiteral("a\"b"));
}

QTEST_GUILESS_MAIN(TstApiErrors)
#include "tst_api_errors.moc"
