// The limits of sent texts: cutting a long text into the chunks a send posts one
// after another, the caption limit, links in a message, the name of a text sent
// as a file.
#include "core/TextCounting.h"
#include "services/chats/LongText.h"

#include <QtTest/QTest>

#include <limits>

using namespace Qt::StringLiterals;

// These tests share no state: each passes fixed input to a free function and compares the exact
// result, so a changed limit or wording shows up here.
class TestLongText : public QObject {
    Q_OBJECT
private slots:
    void splitsLongText();
    void splitPrefersSeparators();
    void splitClipsEntities();
    void captionLimit();
    void linkInMessage_data();
    void linkInMessage();
    void txtFileNames_data();
    void txtFileNames();
};

void TestLongText::splitsLongText()
{
    // The limit is inclusive: 4096 characters stay whole, and one more makes a second chunk.
    QCOMPARE(splitLongText(QString(4096, u'a'), {}).size(), 1);
    const auto two = splitLongText(QString(4097, u'a'), {});
    QCOMPARE(two.size(), 2);
    const auto hard = splitLongText(QString(5000, u'a'), {});
    QCOMPARE(hard.at(0).body.size(), 4096);
    QCOMPARE(hard.at(1).body.size(), 904);

    QString emoji;
    // Each emoji is one code point but two UTF-16 units, so the text has 10000 units. Chunks are
    // measured in code points, giving 4096 and 904; counting units would give three chunks.
    for (int i = 0; i < 5000; ++i)
        emoji += u"😀"_s;
    const auto pairs = splitLongText(emoji, {});
    QCOMPARE(TextCounting::codePoints(pairs.at(0).body), 4096);
    QCOMPARE(TextCounting::codePoints(pairs.at(1).body), 904);
    // A chunk ending in a high surrogate would have cut an emoji in half.
    QVERIFY(!pairs.at(0).body.back().isHighSurrogate());

    // Empty text gives one empty chunk, not an empty list, so a caller can rely on the first
    // element.
    const auto empty = splitLongText(QString(), {});
    QCOMPARE(empty.size(), 1);
    QVERIFY(empty.at(0).body.isEmpty());
    QCOMPARE(splitLongText(u"abc"_s, {}, 0).size(), 3); // a non-positive limit still makes progress
}

void TestLongText::splitPrefersSeparators()
{
    // Newline in the first half, last space in the second half: cut at the space.
    QString text = QString(10, u'a') + u'\n' + QString(70, u'b') + u' ' + QString(40, u'c');
    // The newline is at 10 and the space at 81. Cutting at the newline would leave a very short
    // chunk, so the space wins and the first chunk has 81 characters.
    auto chunks = splitLongText(text, {}, 100);
    QCOMPARE(chunks.at(0).body, QString(10, u'a') + u'\n' + QString(70, u'b'));
    QCOMPARE(chunks.at(1).body, QString(40, u'c'));

    // A newline in the second half wins over a later space; the one separator is dropped.
    text = QString(60, u'a') + u'\n' + QString(20, u'b') + u' ' + QString(40, u'c');
    // Here the newline at 60 lies past the middle of the window, so it beats the space at 81, and
    // the remaining 61 characters fit in one chunk.
    chunks = splitLongText(text, {}, 100);
    QCOMPARE(chunks.at(0).body, QString(60, u'a'));
    QCOMPARE(chunks.at(1).body, QString(20, u'b') + u' ' + QString(40, u'c'));

    // A separator exactly at the window's end counts; leading spaces after it stay.
    text = QString(100, u'a') + u"   b"_s;
    // The space at index 100 is just past a full chunk of 100. It is dropped as the separator, and
    // the other two stay in front of the b.
    chunks = splitLongText(text, {}, 100);
    QCOMPARE(chunks.at(0).body, QString(100, u'a'));
    QCOMPARE(chunks.at(1).body, u"  b"_s);
}

void TestLongText::splitClipsEntities()
{
    // Covers 4090 to 4110, across the cut at 4096: 6 characters go to the first chunk and the
    // other 14 start the second at offset 0.
    const TextEntity bold{u"bold"_s, 4090, 20, {}, {}, {}};
    const TextEntity link{u"text_link"_s, 10, 5, u"https://x"_s, {}, {}};
    // Offset plus length doesn't fit in a qint64, so clipping must not overflow on it. This entity
    // and the negative one below reach no chunk, as the counts of 2 and 1 show.
    const TextEntity hostile{
        u"bold"_s, std::numeric_limits<qint64>::max() - 1, std::numeric_limits<qint64>::max(), {}, {}, {}};
    const TextEntity negative{u"italic"_s, std::numeric_limits<qint64>::min(), 5, {}, {}, {}};
    const auto chunks = splitLongText(QString(5000, u'a'), {bold, link, hostile, negative});
    QCOMPARE(chunks.at(0).entities.size(), 2);
    QCOMPARE(chunks.at(0).entities.at(0).offset, 4090);
    QCOMPARE(chunks.at(0).entities.at(0).length, 6);
    QCOMPARE(chunks.at(0).entities.at(1).url, u"https://x"_s);
    QCOMPARE(chunks.at(1).entities.size(), 1);
    QCOMPARE(chunks.at(1).entities.at(0).offset, 0);
    QCOMPARE(chunks.at(1).entities.at(0).length, 14);
}

void TestLongText::captionLimit()
{
    // Spaces at the ends don't count: 4100 characters come down to 4096, which is still allowed.
    QVERIFY(!captionTooLong(u"  "_s + QString(4096, u'x') + u"  "_s));
    QCOMPARE(captionTooLong(QString(4097, u'x')),
             u"The caption is too long (4097 characters; at most 4096). Shorten it to send."_s);
    QString emoji;
    for (int i = 0; i < 4096; ++i)
        emoji += u"😀"_s; // 8192 units but 4096 code points
    QVERIFY(!captionTooLong(emoji));
}

// The first link in reading order wins, whether it is a bare address or a text_link entity. The
// word "none" stands for no link.
void TestLongText::linkInMessage_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("entities");
    QTest::addColumn<QString>("link");
    QTest::newRow("trailing punctuation") << "see (https://a.example/x)."
                                          << ""
                                          << "https://a.example/x";
    // The entity at offset 0 comes before the bare address at 8. Its upper-case scheme is accepted
    // and returned unchanged, unlike in bare text further down.
    QTest::newRow("entity before")
        << "go here https://b.example"
        << R"([{"type":"text_link","offset":0,"length":2,"url":"HTTPS://a.example"}])"
        << "HTTPS://a.example";
    // The bare address starts at 0 and the entity at 22, so the bare one is returned although an
    // entity exists.
    QTest::newRow("entity after")
        << "https://b.example and there"
        << R"([{"type":"text_link","offset":22,"length":5,"url":"https://a.example"}])"
        << "https://b.example";
    QTest::newRow("ftp entity ignored") << "plain"
                                        << R"([{"type":"text_link","offset":0,"length":5,"url":"ftp://a"}])"
                                        << "none";
    QTest::newRow("upper-case scheme not bare") << "HTTPS://a.example"
                                                << ""
                                                << "none";
    QTest::newRow("stops at quote") << "x \"https://a.example/q\""
                                    << ""
                                    << "https://a.example/q";
    QTest::newRow("nothing") << "no links"
                             << ""
                             << "none";
}

void TestLongText::linkInMessage()
{
    QFETCH(QString, body);
    QFETCH(QString, entities);
    QFETCH(QString, link);
    // Empty text in the column means that no entity list is passed at all, so it isn't parsed as
    // JSON.
    const auto list =
        entities.isEmpty() ? std::nullopt : TextEntity::listFrom(JsonValue::parse(entities.toUtf8()));
    // The leading :: is needed because the test method of the same name hides the free function.
    QCOMPARE(::linkInMessage(body, list).value_or(u"none"_s), link);
}

void TestLongText::txtFileNames_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << ""
                           << "Message.txt";
    // Nothing usable is left of the dots, so the name falls back to the same default as for empty
    // input.
    QTest::newRow("dots") << "..."
                          << "Message.txt";
    QTest::newRow("upper extension") << "report.TXT"
                                     << "report.txt";
    QTest::newRow("colon") << "a:b"
                           << "a b.txt";
    // Windows reserves names such as com1, nul and con, even with an extension. The underscore
    // therefore goes before the first dot, and case is ignored when matching but kept in the
    // result.
    QTest::newRow("device") << "com1"
                            << "com1_.txt";
    QTest::newRow("not a device") << "com10"
                                  << "com10.txt";
    QTest::newRow("device with dot") << "nul.notes"
                                     << "nul_.notes.txt";
    QTest::newRow("upper device") << "CON"
                                  << "CON_.txt";
    // The control character vanishes, the slashes become spaces, and runs of white space shrink to
    // one space, while the inner two dots stay.
    QTest::newRow("controls and runs") << u"a\u0001b\t\t c/../d  e"_s << "ab c .. d e.txt";
    // The cut to 100 characters applies before the extension is added, so the full name has 104.
    QTest::newRow("long") << QString(150, u'x') << QString(100, u'x') + u".txt"_s;
}

void TestLongText::txtFileNames()
{
    QFETCH(QString, typed);
    QFETCH(QString, name);
    QCOMPARE(txtFileName(typed), name);
}

QTEST_GUILESS_MAIN(TestLongText)
#include "tst_long_text.moc"
