// Cutting a long text into the chunks a send posts one after another.
#include "core/TextCounting.h"
#include "services/LongText.h"

#include <QtTest/QTest>

#include <limits>

using namespace Qt::StringLiterals;

class TestLongText : public QObject {
    Q_OBJECT
private slots:
    void splitsLongText();
    void splitPrefersSeparators();
    void splitClipsEntities();
};

void TestLongText::splitsLongText()
{
    QCOMPARE(splitLongText(QString(4096, u'a'), {}).size(), 1);
    const auto two = splitLongText(QString(4097, u'a'), {});
    QCOMPARE(two.size(), 2);
    const auto hard = splitLongText(QString(5000, u'a'), {});
    QCOMPARE(hard.at(0).body.size(), 4096);
    QCOMPARE(hard.at(1).body.size(), 904);

    QString emoji;
    for (int i = 0; i < 5000; ++i)
        emoji += u"😀"_s;
    const auto pairs = splitLongText(emoji, {});
    QCOMPARE(TextCounting::codePoints(pairs.at(0).body), 4096);
    QCOMPARE(TextCounting::codePoints(pairs.at(1).body), 904);
    QVERIFY(!pairs.at(0).body.back().isHighSurrogate());

    const auto empty = splitLongText(QString(), {});
    QCOMPARE(empty.size(), 1);
    QVERIFY(empty.at(0).body.isEmpty());
    QCOMPARE(splitLongText(u"abc"_s, {}, 0).size(), 3); // a non-positive limit still makes progress
}

void TestLongText::splitPrefersSeparators()
{
    // Newline in the first half, last space in the second half: cut at the space.
    QString text = QString(10, u'a') + u'\n' + QString(70, u'b') + u' ' + QString(40, u'c');
    auto chunks = splitLongText(text, {}, 100);
    QCOMPARE(chunks.at(0).body, QString(10, u'a') + u'\n' + QString(70, u'b'));
    QCOMPARE(chunks.at(1).body, QString(40, u'c'));

    // A newline in the second half wins over a later space; the one separator is dropped.
    text = QString(60, u'a') + u'\n' + QString(20, u'b') + u' ' + QString(40, u'c');
    chunks = splitLongText(text, {}, 100);
    QCOMPARE(chunks.at(0).body, QString(60, u'a'));
    QCOMPARE(chunks.at(1).body, QString(20, u'b') + u' ' + QString(40, u'c'));

    // A separator exactly at the window's end counts; leading spaces after it stay.
    text = QString(100, u'a') + u"   b"_s;
    chunks = splitLongText(text, {}, 100);
    QCOMPARE(chunks.at(0).body, QString(100, u'a'));
    QCOMPARE(chunks.at(1).body, u"  b"_s);
}

void TestLongText::splitClipsEntities()
{
    const TextEntity bold{u"bold"_s, 4090, 20, {}, {}, {}};
    const TextEntity link{u"text_link"_s, 10, 5, u"https://x"_s, {}, {}};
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

QTEST_GUILESS_MAIN(TestLongText)
#include "tst_long_text.moc"
