/*
 * Holds the tape-based JSON reading to the results of Qt's own parser. Documents, single members
 * and whole chat records are read both ways, and the values, or the texts of the errors raised,
 * must match, so those expected results come from Qt at run time and are not written into the
 * rows. Reads that may fail go through a helper that turns a thrown error into text, which lets a
 * failure be compared like a value. Further tests pin nested containers kept as text, a tape that
 * is parsed more than once, and long pages whose rows must keep their order.
 */
#include "records/Chat.h"
#include "records/JsonReader.h"
#include "records/JsonTape.h"
#include "records/TapePage.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtTest/QTest>

using namespace Qt::StringLiterals;

namespace {

// What Qt's parser makes of a document: its value, or none when it refuses it.
std::optional<JsonValue> qtReading(const QByteArray &document)
{
    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson(document, &error);
    // The error code decides, so a refused document gives no value at all rather than an empty
    // one.
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    // The root of a QJsonDocument is an object or an array, so what is not an object is read as an
    // array.
    return parsed.isObject() ? JsonValue::fromQt(parsed.object())
                             : JsonValue::fromQt(QJsonValue(parsed.array()));
}

// Parsing and conversion share one try block, so a JsonTypeError from either step counts as a
// refusal, marked the same way as in qtReading. Other exception types are not caught here.
std::optional<JsonValue> tapeReading(const QByteArray &document)
{
    try {
        const JsonTape tape(document);
        return tape.toJsonValue(tape.root());
    } catch (const JsonTypeError &) {
        return std::nullopt;
    }
}

// A read of a record's member, or the error it raised.
template <typename Read> QString outcome(Read &&read)
{
    // Success and failure both come back as one string, so a single comparison covers whether a
    // read failed and with which text.
    try {
        return read();
    } catch (const JsonTypeError &error) {
        return error.toString();
    }
}

// The quotes keep an absent text apart from an empty one and from the word itself: absent gives
// none, while a text that reads none gives "none" in quotes.
QString textOr(const std::optional<QString> &text)
{
    return text ? u"\""_s + *text + u"\""_s : u"none"_s;
}

// Every field of a chat that the list and the thread header show.
QString describe(const Chat &chat)
{
    // Absent parts leave a word in their slot, such as no activity or no community, so a missing
    // field shows in the comparison and does not shift the ones after it.
    QStringList parts{chat->id,
                      chat->type,
                      chat.title(),
                      textOr(chat.displayAvatarUrl()),
                      chat.rowActivity() ? chat.rowActivity()->toString(Qt::ISODateWithMs) : u"no activity"_s,
                      QString::number(chat->lastSequence),
                      QString::number(chat->unreadCount),
                      QString::number(chat->unreadMentionsCount),
                      chat->pinned ? u"pinned"_s : u"-"_s,
                      chat->isMuted ? u"muted"_s : u"-"_s,
                      textOr(chat->draft),
                      chat.previewLine() ? chat.previewLine()->display() : u"no preview"_s,
                      chat->more().community ? chat->more().community->id : u"no community"_s,
                      chat->more().directMessagesOf ? chat->more().directMessagesOf->id : u"no channel"_s,
                      chat.can(u"send_messages"_s) ? u"can send"_s : u"cannot send"_s};
    // The last message and the peer add entries only when present, so the descriptions differ in
    // length if one side has the record and the other lacks it.
    if (chat->lastMessage)
        parts << chat->lastMessage->id << textOr(chat->lastMessage->body)
              << QString::number(chat->lastMessage->sequence);
    if (chat->peer)
        parts << chat->peer->id << textOr(chat->peer->displayName)
              << (chat->peer->personalChannel ? chat->peer->personalChannel->id : u"-"_s);
    return parts.join(u" | ");
}

} // namespace

// QtTest runs the private slots as tests. A slot whose name ends in _data fills a table, and the
// slot of the same name without the ending runs once for each row.
class TestJsonTape : public QObject {
    Q_OBJECT
private slots:
    void readsDocumentsAsQtDoes_data();
    void readsDocumentsAsQtDoes();
    void keepsDeepContainersAsCheckedText();
    void reusedTapeReadsOnlyItsNewDocument();
    void readerGivesWhatQtsTreeGives_data();
    void readerGivesWhatQtsTreeGives();
    void chatsFromTapeMatchChatsFromQt_data();
    void chatsFromTapeMatchChatsFromQt();
    void longPageKeepsItsOrderAndFirstError_data();
    void longPageKeepsItsOrderAndFirstError();
};

// A row holds only a document. Whether it is read or refused is asked of Qt when the test runs, so
// a new row needs no expected result.
void TestJsonTape::readsDocumentsAsQtDoes_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("nested") << QByteArray(R"({"a":[1,2.5,"x",true,false,null,{}],"b":{"c":[]}})");
    // Whole values written with a point or an exponent. 9007199254740993 is 2^53 + 1, which a
    // double cannot hold exactly, so the row shows whether both sides end at the same number.
    QTest::newRow("whole numbers") << QByteArray("[10.0,1e3,1E2,-1.0e1,-0,-0.0,9007199254740993.0,1e18]");
    // 9223372036854775808 is one more than a signed 64-bit integer can hold, while the negative
    // number of the same digits is exactly its minimum.
    QTest::newRow("other numbers") << QByteArray("[1.5,1e-2,9223372036854775808,1e19,-9223372036854775808]");
    QTest::newRow("number too large") << QByteArray("[1e400]");
    QTest::newRow("leading zero") << QByteArray("[01]");
    QTest::newRow("bare minus") << QByteArray("[-]");
    QTest::newRow("number forms") << QByteArray("[4.]");
    QTest::newRow("exponent without digits") << QByteArray("[1e]");
    QTest::newRow("signed exponent without digits") << QByteArray("[1e+]");
    QTest::newRow("fraction before exponent") << QByteArray("[1.e3]");
    QTest::newRow("no integer part") << QByteArray("[.5]");
    QTest::newRow("minus, no integer part") << QByteArray("[-.5]");
    QTest::newRow("plus sign") << QByteArray("[+1]");
    QTest::newRow("escapes") << QByteArray(R"(["\"\\\/\b\f\n\r\t","a\u00e9","\ud83d\ude00"])");
    QTest::newRow("lone surrogates") << QByteArray(R"(["\ud800","\udc00x","\ud800\u0041","\udc00\ud800"])");
    // A backslash before characters that JSON gives no escape meaning: x, q, a single quote and
    // the raw byte 1.
    QTest::newRow("other escaped characters") << QByteArray("[\"\\x\\q\\'\\\x01\"]");
    QTest::newRow("escaped non-ascii") << QByteArray("[\"\\\xc3\xa9\"]");
    // The literal is split because a hex escape takes in as many hex digits as follow, and the b
    // would otherwise become part of it.
    QTest::newRow("escaped lone continuation byte") << QByteArray("[\"a\\\x97"
                                                                  "b\"]");
    QTest::newRow("short unicode escape") << QByteArray(R"(["\u12"])");
    QTest::newRow("utf-8") << QByteArray("[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"]");
    QTest::newRow("not utf-8") << QByteArray("[\"\xff\"]");
    // C0 80 would spell U+0000 in two bytes where one is enough.
    QTest::newRow("overlong") << QByteArray("[\"\xc0\x80\"]");
    // These three bytes would decode to U+D800, a surrogate, which UTF-8 does not allow.
    QTest::newRow("encoded surrogate") << QByteArray("[\"\xed\xa0\x80\"]");
    // These four bytes would decode to U+110000, one past the last code point.
    QTest::newRow("beyond unicode") << QByteArray("[\"\xf4\x90\x80\x80\"]");
    // E2 opens a three-byte sequence, but the closing quote stands where the third byte belongs.
    QTest::newRow("cut-short sequence") << QByteArray("[\"\xe2\x82\"]");
    QTest::newRow("control character") << QByteArray("[\"a\tb\x01\"]");
    QTest::newRow("empty text") << QByteArray(R"({"":""})");
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF {\"a\":1}");
    // The name a repeats in the outer and in the inner object, on both sides of the nesting, so
    // repeats must be settled within each object on its own.
    QTest::newRow("repeated names") << QByteArray(R"({"b":1,"a":2,"a":3,"c":{"a":4,"a":5},"a":6})");
    QTest::newRow("escaped repeated name") << QByteArray(R"({"a":1,"\u0061":2})");
    QTest::newRow("text after the value") << QByteArray("[1] x");
    QTest::newRow("trailing comma") << QByteArray("[1,]");
    QTest::newRow("missing colon") << QByteArray(R"({"a" 1})");
    QTest::newRow("unterminated") << QByteArray(R"({"a":"b)");
    QTest::newRow("bad word") << QByteArray("[nul]");
    QTest::newRow("empty document") << QByteArray("");
    // Qt's parser allows 1024 nested containers. This row sits on that limit and the next one is a
    // single level past it.
    QTest::newRow("deepest allowed") << QByteArray(1024, '[') + QByteArray(1024, ']');
    QTest::newRow("too deep") << QByteArray(1025, '[') + QByteArray(1025, ']');
}

void TestJsonTape::readsDocumentsAsQtDoes()
{
    QFETCH(QByteArray, document);
    const std::optional<JsonValue> expected = qtReading(document);
    const std::optional<JsonValue> read = tapeReading(document);
    // Agreement on acceptance comes first: QCOMPARE returns from the test on a mismatch, so read
    // holds a value whenever expected does below.
    QCOMPARE(read.has_value(), expected.has_value());
    if (expected)
        QVERIFY(*read == *expected);
}

// With 2 as the second argument, the root object and the data array are laid out as nodes, while
// the rows inside data, one level deeper, are kept as text only.
void TestJsonTape::keepsDeepContainersAsCheckedText()
{
    // The spaces around the second row are there on purpose: the text of a row must run from its
    // opening to its closing bracket and leave them out.
    const QByteArray page = R"({"data":[{"id":"a","n":[1,2]}, {"id":"b"} ,[3]],"meta":{"next":"x"}})";
    const JsonTape tape(page, 2);
    const JsonTape::Node data = *tape.member(tape.root(), u"data"_s);
    QVERIFY(!tape.isTextOnly(data));
    QCOMPARE(tape.size(data), qsizetype(3));
    QStringList texts;
    // The step to the next row needs the container as well as the current row, and an empty
    // optional ends the walk.
    for (std::optional<JsonTape::Node> row = tape.first(data); row; row = tape.next(*row, data)) {
        QVERIFY(tape.isTextOnly(*row));
        texts.append(QString::fromUtf8(tape.textOf(*row).toByteArray()));
    }
    QCOMPARE(texts, QStringList({R"({"id":"a","n":[1,2]})", R"({"id":"b"})", "[3]"}));
    // A container kept as text still reads as its value, and its text as a tape of its own.
    QVERIFY(tape.toJsonValue(tape.root()) == *qtReading(page));
    JsonTape row;
    row.parse(tape.textOf(*tape.first(data)));
    QCOMPARE(JsonReader(row, row.root()).string(u"id"_s), u"a"_s);
    // What is kept as text is checked all the same.
    QVERIFY_THROWS_EXCEPTION(JsonTypeError, JsonTape(R"({"data":[{"id":"a",}]})", 2));
    // The bad byte sits in an inner array on the third level, past the limit of 2, so it is found
    // only if text-only containers are checked while parsing.
    QVERIFY_THROWS_EXCEPTION(JsonTypeError, JsonTape("{\"data\":[[\"\xff\"]]}", 2));
}

// The second document has the names of the first in another order and with other values, so
// anything left over from the first parse would show as a wrong number or a wrong size.
void TestJsonTape::reusedTapeReadsOnlyItsNewDocument()
{
    JsonTape tape;
    tape.parse(R"({"a":1,"b":{"a":2}})");
    tape.parse(R"({"b":3,"a":4})");
    const JsonReader second(tape, tape.root());
    QCOMPARE(second.integer(u"a"_s), qint64(4));
    QCOMPARE(second.integer(u"b"_s), qint64(3));
    QCOMPARE(tape.size(tape.root()), qsizetype(2));
    // Of a repeated name the last value counts, and the pair is counted as one member, so c reads
    // 6 and the size is 1.
    tape.parse(R"({"c":5,"c":6})");
    QCOMPARE(JsonReader(tape, tape.root()).integer(u"c"_s), qint64(6));
    QCOMPARE(tape.size(tape.root()), qsizetype(1));
    tape.parse("[1]");
    // A reader needs an object at the node it is given. The tape accepts an array as its root, so
    // the error comes from building the reader.
    QVERIFY_THROWS_EXCEPTION(JsonTypeError, JsonReader(tape, tape.root()));
}

void TestJsonTape::readerGivesWhatQtsTreeGives_data()
{
    QTest::addColumn<QByteArray>("member");
    // Each entry is the raw JSON text put after the key. The empty entry leaves the member out,
    // which is not the same as the entry holding two quotes, an empty JSON text.
    for (const char *member :
         {"", "null", R"("text")", R"("")", "7", "7.0", "7.9", "-7.9", "1e300", "true", "false",
          R"(["a","b"])", R"(["a",1])", R"({"x":"y"})", R"("2024-03-01T10:00:00Z")", R"("yesterday")", "[]"})
        QTest::newRow(*member ? member : "absent") << QByteArray(member);
}

void TestJsonTape::readerGivesWhatQtsTreeGives()
{
    QFETCH(QByteArray, member);
    // An entry of 7.9 gives the document {"k":7.9}, and the empty entry gives {}.
    const QByteArray document = member.isEmpty() ? QByteArray("{}") : "{\"k\":" + member + "}";
    const JsonTape tape(document);
    // Both readers start from the same path, because error texts and the paths of nested readers
    // are compared too.
    const JsonReader fromTape(tape, tape.root(), u"row"_s);
    const JsonReader fromQt(QJsonDocument::fromJson(document).object(), u"row"_s);
    const QString k = u"k"_s;
    // Each function makes one kind of read and renders it as a string. Absent results get a mark
    // of their own, such as -1 or none, so they can be compared as well.
    const QList<std::function<QString(const JsonReader &)>> reads{
        [&](const JsonReader &in) { return textOr(in.optString(k)); },
        [&](const JsonReader &in) { return in.string(k); },
        [&](const JsonReader &in) { return QString::number(in.integer(k)); },
        [&](const JsonReader &in) { return QString::number(in.optNumber(k).value_or(-1)); },
        [&](const JsonReader &in) { return in.boolOr(k, true) ? u"true"_s : u"false"_s; },
        [&](const JsonReader &in) { return in.trueOnly(k) ? u"true"_s : u"false"_s; },
        [&](const JsonReader &in) { return in.stringList(k).join(u','); },
        [&](const JsonReader &in) {
            const std::optional<QDateTime> at = in.optTime(k);
            return at ? at->toString(Qt::ISODate) : u"none"_s;
        },
        [&](const JsonReader &in) {
            const std::optional<JsonReader> object = in.optObject(k);
            // The path of the nested reader is part of the result, so a wrong key path is noticed
            // even when the value is right.
            return object ? object->path() + u"="_s + object->stringOr(u"x"_s, u"-"_s) : u"none"_s;
        },
        [&](const JsonReader &in) { return in.has(k) ? u"has"_s : u"missing"_s; },
        [&](const JsonReader &in) {
            return QString::fromUtf8(QJsonDocument(in.json().toQtObject()).toJson());
        },
    };
    for (qsizetype i = 0; i < reads.size(); ++i) {
        // Each read has its own outcome call, so an error in one of them does not keep the later
        // ones from being compared.
        const QString expected = outcome([&] { return reads[i](fromQt); });
        QCOMPARE(outcome([&] { return reads[i](fromTape); }), expected);
    }
}

void TestJsonTape::chatsFromTapeMatchChatsFromQt_data()
{
    QTest::addColumn<QByteArray>("chat");
    // The text mixes raw UTF-8 with an escaped letter, has escaped quotes in a body, and gives one
    // time with an offset: 10:00+02:00 is the same moment as 08:00Z.
    QTest::newRow("direct") << QByteArray(R"({"id":"c1","type":"direct","last_sequence":4,"unread_count":2,
        "created_at":"2026-01-01T00:00:00Z","last_message_at":"2026-01-02T10:00:00+02:00",
        "peer":{"id":"u2","display_name":"Zoë \u00c5","avatar_url":"https://a/b.png",
                "personal_channel":{"id":"ch9","name":"News"}},
        "last_message":{"id":"m4","sender_id":"u2","type":"text","body":"Hi \"there\"","sequence":4,
                        "created_at":"2026-01-02T08:00:00Z"},"draft":{"body":"unsent"},"pinned":true})");
    QTest::newRow("group") << QByteArray(R"({"id":"g1","type":"group","name":"Team","last_sequence":0,
        "unread_count":0,"unread_mentions_count":3.7,"created_at":"2026-01-01T00:00:00Z","is_muted":true,
        "community":{"id":"k1","name":"Club"},"my_permissions":{"send_messages":false},
        "reaction_settings":{"mode":"all"},"member_count":12,
        "last_message":{"id":"m1","sender_id":"u3","sender_name":"Bo","type":"service","sequence":1,
                        "service":{"action":"member_joined","actor_id":"u3"},"created_at":"2026-01-01T00:00:00Z"}})");
    QTest::newRow("channel direct messages")
        << QByteArray(R"({"id":"d1","type":"channel_dm","last_sequence":2,
        "unread_count":0,"created_at":"2026-01-01T00:00:00Z",
        "direct_messages_of":{"id":"ch1","name":"Channel","direct_messages":true,"user":{"id":"u5"}},
        "last_message":{"id":"m2","sender_id":"u5","type":"call","sequence":2,
                        "call":{"call_type":"video","outcome":"missed","duration_seconds":0},"created_at":"2026-01-01T00:00:00Z"}})");
    QTest::newRow("whole number as integer") << QByteArray(
        R"({"id":"c2","type":"group","last_sequence":5.0,"unread_count":1e1,"created_at":"x"})");
    QTest::newRow("integer given text")
        << QByteArray(R"({"id":"c3","type":"group","last_sequence":"5","unread_count":0,"created_at":"x"})");
    QTest::newRow("bad nested field") << QByteArray(
        R"({"id":"c4","type":"direct","last_sequence":1,"unread_count":0,"created_at":"x","peer":{"id":7}})");
    QTest::newRow("bad last message time") << QByteArray(R"({"id":"c5","type":"direct","last_sequence":1,
        "unread_count":0,"created_at":"x","last_message":{"id":"m","sender_id":"u","created_at":"soon"}})");
    QTest::newRow("missing id") << QByteArray(R"({"type":"group","last_sequence":1,"unread_count":0})");
}

void TestJsonTape::chatsFromTapeMatchChatsFromQt()
{
    QFETCH(QByteArray, chat);
    const QJsonObject object = QJsonDocument::fromJson(chat).object();
    // A row that Qt cannot parse would give an empty object here, and the comparison below would
    // then say nothing about the chat.
    QVERIFY(!object.isEmpty());
    const QString expected = outcome([&] { return describe(Chat::fromQt(object)); });
    // The tape is parsed outside outcome, so only errors from reading the record are compared, and
    // it lives until the description is built.
    JsonTape tape;
    tape.parse(chat);
    QCOMPARE(outcome([&] { return describe(Chat::fromReader(JsonReader(tape, tape.root()))); }), expected);
}

namespace {

// A chat row of a long page. The first bad row's peer has no id; a later bad
// row's last message has a time that is none: two different errors.
QJsonObject pageRow(int index, int badRank)
{
    // The index goes into the id, the sequence and the peer's id, so a row that lands in the wrong
    // place can be told by its content.
    QJsonObject row{{"id", u"chat-%1"_s.arg(index)},
                    {"type", "direct"},
                    {"last_sequence", index},
                    {"unread_count", 0},
                    {"created_at", "2026-01-01T00:00:00Z"},
                    {"peer", QJsonObject{{"id", u"u%1"_s.arg(index)}}}};
    // The rank is the row's position in the list of bad rows, and -1 marks a good row. Rank 0
    // overwrites the peer inserted above.
    if (badRank == 0)
        row.insert("peer", QJsonObject{{"name", "no id"}});
    else if (badRank > 0)
        row.insert("last_message", QJsonObject{{"id", "m"}, {"sender_id", "u"}, {"created_at", "soon"}});
    return row;
}

// Reads one row by itself, outside a page, to get the error text that reading the whole page has
// to raise. A good row gives its id instead.
QString errorOf(const QJsonObject &row)
{
    const QByteArray text = QJsonDocument(row).toJson(QJsonDocument::Compact);
    JsonTape tape;
    tape.parse(text);
    return outcome([&] { return Chat::fromReader(JsonReader(tape, tape.root()))->id; });
}

} // namespace

void TestJsonTape::longPageKeepsItsOrderAndFirstError_data()
{
    // A long page is read in slices on several threads: every row lands in
    // its place, and of two bad rows the earlier one's error is raised.
    QTest::addColumn<int>("rows");
    // The indexes must be in rising order, since the test takes the first one as the earliest bad
    // row.
    QTest::addColumn<QList<int>>("bad");
    QTest::newRow("short page") << 5 << QList<int>{};
    // An odd count cannot be cut into an even number of equal slices, so a remainder has to be
    // handled; 1024 below can be halved evenly.
    QTest::newRow("long page") << 1001 << QList<int>{};
    QTest::newRow("slice edges") << 1024 << QList<int>{};
    QTest::newRow("two bad rows") << 1000 << QList<int>{300, 900};
    QTest::newRow("bad rows at both ends") << 1000 << QList<int>{0, 999};
    QTest::newRow("last row bad") << 1000 << QList<int>{999};
}

void TestJsonTape::longPageKeepsItsOrderAndFirstError()
{
    QFETCH(int, rows);
    QFETCH(QList<int>, bad);
    QJsonArray data;
    // With bad rows 300 and 900, row 300 gets rank 0, row 900 gets rank 1, and the others get -1
    // because indexOf does not find them.
    for (int i = 0; i < rows; ++i)
        data.append(pageRow(i, int(bad.indexOf(i))));
    const QByteArray page =
        QJsonDocument(QJsonObject{{"data", data}, {"meta", QJsonObject{{"next_cursor", "next"}}}}).toJson();
    const QString read = outcome([&] {
        const std::optional<TapePage::Rows<Chat>> chats = TapePage::read(page, &Chat::fromReader);
        QStringList ids;
        for (const Chat &chat : chats->rows)
            ids << chat->id + u"@"_s + QString::number(chat->lastSequence);
        return ids.join(u',') + u" next="_s + chats->nextCursor.value_or(u"none"_s);
    });
    if (!bad.isEmpty()) {
        const QString first = errorOf(pageRow(bad.first(), 0));
        // Makes sure the error is the one about the peer. The check after it shows that the last
        // bad row fails with another text, without which the final comparison could not tell the
        // two apart.
        QVERIFY(first.contains(u"peer"_s));
        if (bad.size() > 1)
            QVERIFY(errorOf(pageRow(bad.last(), 1)) != first);
        QCOMPARE(read, first);
        return;
    }
    QStringList expected;
    // The marker %1 stands twice and arg fills both places, so the list runs chat-0@0, chat-1@1
    // and so on.
    for (int i = 0; i < rows; ++i)
        expected << u"chat-%1@%1"_s.arg(i);
    QCOMPARE(read, expected.join(u',') + u" next=next"_s);
}

// Runs the tests with a QCoreApplication and no GUI. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestJsonTape)
#include "tst_json_tape.moc"
