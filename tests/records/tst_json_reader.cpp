/*
 * Exercises JSON parsing, typed reading of object members and ISO time parsing, pinning down both
 * the accepted input and the way bad input is refused. Text goes through JsonValue::parse to a
 * tree, and a JsonReader laid over that tree applies stricter rules per key, reporting violations
 * as JsonTypeError. The table-driven tests come in pairs, where a slot ending in _data supplies
 * rows and its namesake runs once per row. The class has no fields and each test builds its own
 * values, so the tests can run singly or in any order.
 */
#include "records/IsoTime.h"
#include "records/JsonReader.h"
#include "records/JsonTypeError.h"
#include "records/JsonValue.h"

#include <QtCore/QJsonDocument>
#include <QtTest/QTest>

using namespace Qt::StringLiterals;

// QTest finds the tests through the meta-object, so a new one must be declared under private slots
// to run. A data slot is matched to its test by name alone, and renaming one of the pair breaks
// the link.
class TestJsonReader : public QObject {
    Q_OBJECT
private slots:
    void parsesValidDocuments_data();
    void parsesValidDocuments();
    void rejectsInvalidDocuments_data();
    void rejectsInvalidDocuments();
    void keepsIntegersApartFromFractions();
    void capsNestingDepth();
    void decodesStringsAndEscapes();
    void convertsQtTreesWithoutLosingIntegers();
    void objectsKeepOneMemberPerName();
    void readerAppliesRecordRules_data();
    void readerAppliesRecordRules();
    void readerNamesKeyPathsInErrors();
    void parsesIsoTimes_data();
    void parsesIsoTimes();
};

void TestJsonReader::parsesValidDocuments_data()
{
    QTest::addColumn<QByteArray>("text");
    // The enum is stored as an int, a type QTest can already hold and print in a failure message.
    QTest::addColumn<int>("type");
    QTest::newRow("object") << QByteArray(R"( {"a": [1, 2.5, "x", true, null], "b": {}} )") << int(JsonValue::Type::Object);
    QTest::newRow("empty array") << QByteArray("[]") << int(JsonValue::Type::Array);
    QTest::newRow("bare string") << QByteArray(R"("hi")") << int(JsonValue::Type::String);
    // The spelling of a number decides its type, not its value: -0 has neither fraction nor
    // exponent and is an Integer, while 1E+2 equals the whole number 100 and is still a Double.
    QTest::newRow("negative zero") << QByteArray("-0") << int(JsonValue::Type::Integer);
    QTest::newRow("exponent") << QByteArray("1E+2") << int(JsonValue::Type::Double);
    QTest::newRow("null") << QByteArray("null") << int(JsonValue::Type::Null);
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{}") << int(JsonValue::Type::Object);
    QTest::newRow("all whitespace kinds") << QByteArray("\t\r\n [ 1 ]\n") << int(JsonValue::Type::Array);
}

void TestJsonReader::parsesValidDocuments()
{
    QFETCH(QByteArray, text);
    QFETCH(int, type);
    QCOMPARE(int(JsonValue::parse(text).type()), type);
}

void TestJsonReader::rejectsInvalidDocuments_data()
{
    QTest::addColumn<QByteArray>("text");
    // Each text doubles as its row name, so a failure shows the offending input. The list covers
    // cut-off input, trailing commas, missing separators, malformed numbers and escapes, text
    // after the value, comments and a raw tab inside a string.
    for (const char *bad : {"", "   ", "{", "[1,]", "{\"a\":1,}", "{'a':1}", "01", "1.", ".5", "-", "1e", "+1",
                            "tru", "nul", "[1 2]", "{\"a\" 1}", "{1:2}", "\"abc", "\"a\\x\"", "\"\\u12G4\"",
                            "[1]x", "// c\n1", "NaN", "Infinity", "\"tab\there\""})
        QTest::newRow(bad) << QByteArray(bad);
    // The length counts the two quotes, the letter and the control byte.
    QTest::newRow("control char") << QByteArray("\"a\x01\"", 4);
    // The explicit length keeps the final nul byte in the array; without it the text would end at
    // the nul and be the valid document [1].
    QTest::newRow("nul byte") << QByteArray("[1]\0", 4);
}

void TestJsonReader::rejectsInvalidDocuments()
{
    QFETCH(QByteArray, text);
    QVERIFY_THROWS_EXCEPTION(JsonTypeError, JsonValue::parse(text));
}

void TestJsonReader::keepsIntegersApartFromFractions()
{
    // The value of big is 2^53 + 1, the first positive integer a double cannot hold: a detour
    // through double would give 9007199254740992. The values of min and over sit at the lowest
    // qint64 and one past the highest.
    const JsonValue v = JsonValue::parse(
        R"({"big": 9007199254740993, "min": -9223372036854775808, "ten": 10.0, "over": 9223372036854775808})");
    QVERIFY(v["big"].isInteger());
    QCOMPARE(v["big"].toInteger(), Q_INT64_C(9007199254740993));
    QCOMPARE(v["min"].toInteger(), std::numeric_limits<qint64>::min());
    QVERIFY(v["ten"].isDouble());
    QVERIFY(v["over"].isDouble()); // beyond 64 bits: a number, but no integer

    const JsonReader in(v);
    QCOMPARE(in.integer(u"big"_s), Q_INT64_C(9007199254740993));
    // integer() goes by the stored type, so 10.0 is refused although it is whole. number() accepts
    // it and gives 10, but still throws for 2^63, which does not fit the 64-bit result.
    QVERIFY_THROWS_EXCEPTION(JsonTypeError, in.integer(u"ten"_s));
    QCOMPARE(in.number(u"ten"_s), 10);
    QVERIFY_THROWS_EXCEPTION(JsonTypeError, in.integer(u"over"_s));
    QVERIFY_THROWS_EXCEPTION(JsonTypeError, in.number(u"over"_s));
}

void TestJsonReader::capsNestingDepth()
{
    // Exactly maxDepth nested arrays must parse and one more must throw, which fixes the limit as
    // inclusive.
    const QByteArray ok = QByteArray(JsonValue::maxDepth, '[') + QByteArray(JsonValue::maxDepth, ']');
    QVERIFY(JsonValue::parse(ok).isArray());
    const QByteArray deep = QByteArray(JsonValue::maxDepth + 1, '[') + QByteArray(JsonValue::maxDepth + 1, ']');
    QVERIFY_THROWS_EXCEPTION(JsonTypeError, JsonValue::parse(deep));
    // Far deeper than any stack could recurse: refused, not crashed.
    QVERIFY_THROWS_EXCEPTION(JsonTypeError, JsonValue::parse(QByteArray(1'000'000, '[')));
    QVERIFY_THROWS_EXCEPTION(JsonTypeError, JsonValue::parse(QByteArray(1'000'000, '{')));
}

void TestJsonReader::decodesStringsAndEscapes()
{
    // The raw literal passes the backslashes through untouched, so the parser decodes the escapes
    // and not the compiler. The third item is a surrogate pair that must join into one character.
    const JsonValue v = JsonValue::parse(
        R"(["a\"b\\c\/d\b\f\n\r\t", "\u00e9\u20AC", "\ud83d\ude00", "😀 é", "", "\ud800x"])");
    const JsonValue::Array &items = v.toArray();
    QCOMPARE(items[0].toString(), u"a\"b\\c/d\b\f\n\r\t"_s);
    QCOMPARE(items[1].toString(), u"é€"_s);
    QCOMPARE(items[2].toString(), u"😀"_s);
    QCOMPARE(items[3].toString(), u"😀 é"_s);
    QVERIFY(items[4].isString());
    QVERIFY(!items[4].toString().isNull()); // present, unlike a missing text
    QCOMPARE(items[5].toString().size(), 2);  // a lone surrogate is kept, not fatal
    // Invalid UTF-8 is replaced rather than failing the whole answer.
    QCOMPARE(JsonValue::parse("\"a\xFF\"").toString(), u"a\uFFFD"_s);
    // A repeated member keeps the last value.
    QCOMPARE(JsonValue::parse(R"({"a":1,"a":2})")["a"].toInteger(), 2);
}

void TestJsonReader::convertsQtTreesWithoutLosingIntegers()
{
    // The id is again 2^53 + 1, so a conversion that passed through double in either direction
    // would change it.
    const QJsonDocument doc = QJsonDocument::fromJson(R"({"id": 9007199254740993, "f": 1.5, "l": [true, null]})");
    const JsonValue v = JsonValue::fromQt(doc.object());
    QVERIFY(v["id"].isInteger());
    QCOMPARE(v["id"].toInteger(), Q_INT64_C(9007199254740993));
    QVERIFY(v["f"].isDouble());
    QCOMPARE(v["l"].toArray().size(), 2);
    QCOMPARE(v.toQtObject(), doc.object());
}

void TestJsonReader::objectsKeepOneMemberPerName()
{
    // Small objects are walked and large ones indexed: both sides of the
    // switch, with names repeated, removed and added again.
    for (const int count : {3, 15, 16, 40}) {
        // For count 3 the text is {"k0":0,"k1":1,"k2":2,"k0":"last"}: four members written, three
        // kept. The repeat comes last, so it is looked up once the object has reached its full
        // size.
        QByteArray text = "{";
        for (int i = 0; i < count; ++i)
            text += QByteArray(i ? "," : "") + "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i);
        text += ",\"k0\":\"last\"}";
        JsonValue::Object object = JsonValue::parse(text).toObject();
        QCOMPARE(object.size(), count);
        QCOMPARE(object.keys().first(), u"k0"_s); // the first place, the last value
        QCOMPARE(object.value(u"k0"_s).toString(), u"last"_s);
        QCOMPARE(object.value(u"k%1"_s.arg(count - 1)).toInteger(), count - 1);
        QVERIFY(object.constFind(u"k%1"_s.arg(count)) == object.cend());

        QVERIFY(object.remove(u"k1"_s));
        QVERIFY(!object.remove(u"k1"_s));
        QVERIFY(!object.contains(u"k1"_s));
        // Removing k1 moves the later members relative to the start, so the last one is looked up
        // again to show that lookups still lead to the right value.
        QCOMPARE(object.value(u"k%1"_s.arg(count - 1)).toInteger(), count - 1);
        // The first insert adds the removed name again and the second overwrites it, so the size
        // returns to count and not count + 1.
        object.insert(u"k1"_s, JsonValue(u"again"_s));
        object.insert(u"k1"_s, JsonValue(u"replaced"_s));
        QCOMPARE(object.size(), count);
        QCOMPARE(object.value(u"k1"_s).toString(), u"replaced"_s);

        // Equal whatever the order of the members.
        JsonValue::Object reversed;
        const QStringList keys = object.keys();
        for (qsizetype i = keys.size() - 1; i >= 0; --i)
            reversed.insert(keys[i], object.value(keys[i]));
        QVERIFY(JsonValue(reversed) == JsonValue(object));
        // k2 exists for every count used, so this changes a value and leaves the size alone;
        // equality must compare values as well as names.
        reversed.insert(u"k2"_s, JsonValue(u"other"_s));
        QVERIFY(!(JsonValue(reversed) == JsonValue(object)));
    }
}

void TestJsonReader::readerAppliesRecordRules_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("read"); // which reader to call on key "k"
    QTest::addColumn<QString>("expected"); // the value as text, or "error"
    // Null counts as missing: an optional read gives nothing and a required one throws. A value of
    // the wrong type is an error even for an optional read.
    QTest::newRow("missing optional text") << QByteArray("{}") << "optString" << "none";
    QTest::newRow("null optional text") << QByteArray(R"({"k":null})") << "optString" << "none";
    QTest::newRow("required text missing") << QByteArray("{}") << "string" << "error";
    QTest::newRow("required text null") << QByteArray(R"({"k":null})") << "string" << "error";
    QTest::newRow("text given a number") << QByteArray(R"({"k":1})") << "optString" << "error";
    QTest::newRow("integer 7") << QByteArray(R"({"k":7})") << "integer" << "7";
    QTest::newRow("integer 7.0") << QByteArray(R"({"k":7.0})") << "integer" << "error";
    QTest::newRow("integer 7e0") << QByteArray(R"({"k":7e0})") << "integer" << "error";
    QTest::newRow("integer given text") << QByteArray(R"({"k":"7"})") << "integer" << "error";
    // Fractions are cut toward zero, so -7.9 gives -7 where rounding down would give -8.
    QTest::newRow("number 7.9") << QByteArray(R"({"k":7.9})") << "number" << "7";
    QTest::newRow("number -7.9") << QByteArray(R"({"k":-7.9})") << "number" << "-7";
    QTest::newRow("number 1e300") << QByteArray(R"({"k":1e300})") << "number" << "error";
    QTest::newRow("number given bool") << QByteArray(R"({"k":true})") << "number" << "error";
    QTest::newRow("bool default") << QByteArray(R"({"k":null})") << "boolOr" << "true";
    QTest::newRow("bool given 0") << QByteArray(R"({"k":0})") << "boolOr" << "error";
    // trueOnly answers false for the text "true" and does not throw, unlike boolOr, which refuses
    // a 0.
    QTest::newRow("true only, text") << QByteArray(R"({"k":"true"})") << "trueOnly" << "false";
    QTest::newRow("true only, true") << QByteArray(R"({"k":true})") << "trueOnly" << "true";
    QTest::newRow("string list") << QByteArray(R"({"k":["a","b"]})") << "stringList" << "a,b";
    QTest::newRow("string list with number") << QByteArray(R"({"k":["a",1]})") << "stringList" << "error";
    QTest::newRow("string list not a list") << QByteArray(R"({"k":"a"})") << "stringList" << "error";
    QTest::newRow("time") << QByteArray(R"({"k":"2024-03-01T10:00:00Z"})") << "optTime" << "2024-03-01T10:00:00Z";
    QTest::newRow("bad time") << QByteArray(R"({"k":"yesterday"})") << "optTime" << "error";
}

void TestJsonReader::readerAppliesRecordRules()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, read);
    QFETCH(QString, expected);
    // Parsing stays outside the try block, so a malformed row fails the test and cannot pass as an
    // expected "error".
    const JsonReader in(JsonValue::parse(json));
    const QString k = u"k"_s;
    auto run = [&]() -> QString {
        if (read == u"optString")
            return in.optString(k).value_or(u"none"_s);
        if (read == u"string")
            return in.string(k);
        if (read == u"integer")
            return QString::number(in.integer(k));
        if (read == u"number")
            return QString::number(in.number(k));
        // The fallback is true so that the null row can tell the default from a plain false.
        if (read == u"boolOr")
            return in.boolOr(k, true) ? u"true"_s : u"false"_s;
        if (read == u"trueOnly")
            return in.trueOnly(k) ? u"true"_s : u"false"_s;
        if (read == u"stringList")
            return in.stringList(k).join(u',');
        // The result is dereferenced unchecked because the rows using optTime either hold a time
        // or throw. A row with a missing or null key would need a check here first.
        if (read == u"optTime")
            return in.optTime(k)->toString(Qt::ISODate);
        // No row expects this text, so a misspelt reader name in the table fails its row.
        return u"?"_s;
    };
    QString got;
    try {
        got = run();
    } catch (const JsonTypeError &) {
        got = u"error"_s;
    }
    QCOMPARE(got, expected);
}

void TestJsonReader::readerNamesKeyPathsInErrors()
{
    const JsonValue v = JsonValue::parse(R"({"items": [{"id": "a"}, {"id": 5}]})");
    const JsonReader in(v, u"data"_s);
    try {
        // list() hands the callback each item with its own path, and passing that path to the
        // nested reader is what lets the error name the full location. Item 0 reads cleanly; item
        // 1 has a number as id, so "data" grows to data.items[1] and then data.items[1].id.
        in.list(u"items"_s, [](const JsonValue &item, const QString &path) {
            return JsonReader(item, path).string(u"id"_s);
        });
        QFAIL("no error");
    } catch (const JsonTypeError &error) {
        QCOMPARE(error.path(), u"data.items[1].id"_s);
        QCOMPARE(error.toString(), u"JsonTypeError(data.items[1].id: expected a text)"_s);
        QCOMPARE(QString::fromUtf8(error.what()), error.toString());
    }
    // A reader needs an object at its root, and the constructor itself throws for an array.
    QVERIFY_THROWS_EXCEPTION(JsonTypeError, JsonReader(JsonValue::parse("[1]")));
}

void TestJsonReader::parsesIsoTimes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("utc"); // expected instant in UTC, empty when it must not parse
    QTest::newRow("zulu") << "2024-03-01T10:20:30Z" << "2024-03-01T10:20:30.000Z";
    QTest::newRow("micros") << "2024-03-01T10:20:30.123456Z" << "2024-03-01T10:20:30.123Z";
    // An offset is subtracted to reach UTC: 12:20:30 at +02:00 is 10:20:30, and in the next row
    // 05:20:30 at -0500 is also 10:20:30.
    QTest::newRow("offset") << "2024-03-01T12:20:30+02:00" << "2024-03-01T10:20:30.000Z";
    QTest::newRow("negative offset, no colon") << "2024-03-01T05:20:30-0500" << "2024-03-01T10:20:30.000Z";
    QTest::newRow("no zone reads UTC") << "2024-03-01T10:20:30" << "2024-03-01T10:20:30.000Z";
    QTest::newRow("space separator") << "2024-03-01 10:20" << "2024-03-01T10:20:00.000Z";
    QTest::newRow("date only") << "2024-03-01" << "2024-03-01T00:00:00.000Z";
    QTest::newRow("leap day") << "2024-02-29T00:00:00Z" << "2024-02-29T00:00:00.000Z";
    QTest::newRow("not a leap day") << "2023-02-29T00:00:00Z" << "";
    QTest::newRow("month 13") << "2024-13-01T00:00:00Z" << "";
    QTest::newRow("hour 25") << "2024-01-01T25:00:00Z" << "";
    QTest::newRow("empty fraction") << "2024-01-01T10:00:00.Z" << "";
    QTest::newRow("trailing junk") << "2024-01-01T10:00:00Zx" << "";
    QTest::newRow("words") << "yesterday" << "";
    QTest::newRow("empty") << "" << "";
}

void TestJsonReader::parsesIsoTimes()
{
    QFETCH(QString, text);
    QFETCH(QString, utc);
    const std::optional<QDateTime> parsed = parseIsoTime(text);
    if (utc.isEmpty()) {
        // parseIsoTime reports bad text with an empty optional. The return below then keeps the
        // empty result from being dereferenced.
        QVERIFY(!parsed);
        return;
    }
    QVERIFY(parsed);
    // Converting to UTC first lets times with different offsets be compared as text, and the
    // format always writes three millisecond digits.
    QCOMPARE(parsed->toUTC().toString(Qt::ISODateWithMs), utc);
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestJsonReader)
#include "tst_json_reader.moc"
