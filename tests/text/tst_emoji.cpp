/*
 * Checks which texts count as a few big emoji, how an emoji is turned into its key, which keys
 * have an animation, and when a reaction burst may play. Keys are the code points in hex joined by
 * "_", and the helpers convert both ways: fromPoints() and emojiOfKey() build text, described()
 * turns a result back into keys. The burst test drives the shared ReactionBursts with a clock of
 * its own and has to give it back at the end.
 */
#include "core/text/Emoji.h"
#include "core/text/ReactionBursts.h"

#include <QtCore/QFile>
#include <QtTest/QTest>

namespace {

// Points above U+FFFF become surrogate pairs in the string, so U+1F600 takes two QChars.
QString fromPoints(std::initializer_list<char32_t> points)
{
    return QString::fromUcs4(points.begin(), qsizetype(points.size()));
}

// An absent list becomes "none", so it can't be confused with an empty one, which gives an empty
// text.
QString described(const std::optional<QStringList> &list)
{
    if (!list)
        return QStringLiteral("none");
    QStringList keys;
    for (const QString &emoji : *list)
        keys.append(emojiKey(emoji));
    return keys.join(QLatin1Char(' '));
}

// The emoji text that a key names.
QString emojiOfKey(const QString &key)
{
    QString text;
    // Undoes emojiKey(): "2764_fe0f" is split into two hex numbers and becomes U+2764 followed by
    // U+FE0F.
    for (const QString &part : key.split(QLatin1Char('_'))) {
        const char32_t point = part.toUInt(nullptr, 16);
        text += QString::fromUcs4(&point, 1);
    }
    return text;
}

} // namespace

class TestEmoji : public QObject {
    Q_OBJECT
private slots:
    void bigEmojiRecognisesOnlyEmojiTexts_data();
    void bigEmojiRecognisesOnlyEmojiTexts();
    void bigEmojiOfNoText();
    void emojiKeys_data();
    void emojiKeys();
    void everyAnimatedKeyIsFound();
    void animatedKeysThroughTheBareMap();
    void reactionBurstsPlayOnceWithinFiveSeconds();
};

void TestEmoji::bigEmojiRecognisesOnlyEmojiTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QString grin = fromPoints({0x1F600});
    const QString zwj = fromPoints({0x200D});
    // The skin tone is a code point of its own but belongs to the thumb, so the result is one
    // emoji with a two-part key.
    QTest::newRow("thumbs up with skin tone") << fromPoints({0x1F44D, 0x1F3FD}) << "1f44d_1f3fd";
    // White space between emoji is ignored, and three are still accepted. The row with four shows
    // where the limit lies.
    QTest::newRow("three with spaces") << grin + " " + grin + "\t\n" + grin << "1f600 1f600 1f600";
    QTest::newRow("three adjacent") << grin + grin + grin << "1f600 1f600 1f600";
    QTest::newRow("padded") << "  " + grin + "  "
                            << "1f600";
    QTest::newRow("four") << grin + grin + grin + grin << "none";
    QTest::newRow("emoji then word") << grin + " hi"
                                     << "none";
    QTest::newRow("word then emoji") << "hi " + grin << "none";
    QTest::newRow("accented word then emoji") << QString::fromUtf8("\u00C7a ") + grin << "none";
    QTest::newRow("punctuation then emoji") << "! " + grin << "none";
    QTest::newRow("star keycap") << fromPoints({'*', 0xFE0F, 0x20E3}) << "002a_fe0f_20e3";
    QTest::newRow("white space only") << " \t\n "
                                      << "none";
    QTest::newRow("empty") << ""
                           << "none";
    // Zero-width joiners tie the three people into one emoji, so this counts as one towards the
    // limit and keeps the joiners in its key.
    QTest::newRow("family") << fromPoints({0x1F468}) + zwj + fromPoints({0x1F469}) + zwj +
                                   fromPoints({0x1F467})
                            << "1f468_200d_1f469_200d_1f467";
    // A black flag followed by tag characters spelling "gbeng" and a closing tag is one emoji, so
    // the whole sequence has to stay together.
    QTest::newRow("England") << fromPoints({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F})
                             << "1f3f4_e0067_e0062_e0065_e006e_e0067_e007f";
    QTest::newRow("country flag") << fromPoints({0x1F1E9, 0x1F1EA}) << "1f1e9_1f1ea";
    // Unicode classes U+2139 as a letter, so a check that refuses all letters would wrongly reject
    // this emoji.
    QTest::newRow("information source, filed as a letter") << fromPoints({0x2139, 0xFE0F}) << "2139_fe0f";
    // Regional indicators make a flag in pairs, as in the country flag row; half a pair is no
    // emoji.
    QTest::newRow("lone regional indicator") << fromPoints({0x1F1E9}) << "none";
    QTest::newRow("keycap") << fromPoints({'1', 0x20E3}) << "0031_20e3";
    QTest::newRow("keycap with selector") << fromPoints({'#', 0xFE0F, 0x20E3}) << "0023_fe0f_20e3";
    QTest::newRow("digit alone") << "1"
                                 << "none";
    // Some symbols are shown as plain text unless U+FE0F follows. The bare sign is therefore
    // refused, and the next row with the selector passes.
    QTest::newRow("text-default copyright") << fromPoints({0x00A9}) << "none";
    QTest::newRow("copyright with selector") << fromPoints({0x00A9, 0xFE0F}) << "00a9_fe0f";
    QTest::newRow("text-default heart") << fromPoints({0x2764}) << "none";
    QTest::newRow("heart with selector") << fromPoints({0x2764, 0xFE0F}) << "2764_fe0f";
    // Half a surrogate pair is not a character. It is built from a QChar because fromPoints()
    // takes whole code points.
    QTest::newRow("lone high surrogate") << QString(QChar(0xD83D)) << "none";
    QTest::newRow("emoji then lone surrogate") << grin + QChar(0xDE00) << "none";
    QTest::newRow("lone surrogate then emoji") << QString(QChar(0xD83D)) + " " + grin << "none";
}

void TestEmoji::bigEmojiRecognisesOnlyEmojiTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(described(bigEmoji(text)), expected);
}

void TestEmoji::bigEmojiOfNoText()
{
    QVERIFY(!bigEmoji(std::nullopt));
}

void TestEmoji::emojiKeys_data()
{
    QTest::addColumn<QString>("emoji");
    QTest::addColumn<QString>("key");
    QTest::newRow("astral") << fromPoints({0x1F600}) << "1f600";
    QTest::newRow("with selector") << fromPoints({0x2764, 0xFE0F}) << "2764_fe0f";
    // Keys have at least four digits, so U+00A9 gives "00a9", while the five digits of U+1F600
    // stay as they are.
    QTest::newRow("padded") << fromPoints({0x00A9}) << "00a9";
    // Broken text still gets a key: a surrogate without its partner is written with its own value.
    QTest::newRow("lone high surrogate") << QString(QChar(0xD83D)) << "d83d";
    QTest::newRow("lone low surrogate after a letter") << QStringLiteral("a") + QChar(0xDE00) << "0061_de00";
    // In the wrong order the two halves do not form a pair, so each one is written separately.
    QTest::newRow("reversed pair") << QString(QChar(0xDE00)) + QChar(0xD83D) << "de00_d83d";
    QTest::newRow("empty") << ""
                           << "";
}

void TestEmoji::emojiKeys()
{
    QFETCH(QString, emoji);
    QFETCH(QString, key);
    QCOMPARE(emojiKey(emoji), key);
}

void TestEmoji::everyAnimatedKeyIsFound()
{
    QFile file(QStringLiteral(":/kestrano/emoji/animated-emoji-keys.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList keys = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The catalogue's 719 keys and the two more that the set must hold.
    QCOMPARE(keys.size(), 721);
    for (const QString &key : keys) {
        // Each key is turned into its emoji and looked up again. Getting the same key back shows
        // that the lookup neither loses nor adds a selector for any entry.
        QCOMPARE(animatedEmojiKey(emojiOfKey(key)), std::optional(key));
    }
    QCOMPARE(animatedEmojiUrl(fromPoints({0x1F600})),
             std::optional(QStringLiteral("https://fonts.gstatic.com/s/e/notoemoji/latest/1f600/512.webp")));
}

void TestEmoji::animatedKeysThroughTheBareMap()
{
    // The source names the red heart with its selector; a bare heart finds it.
    QCOMPARE(animatedEmojiKey(fromPoints({0x2764})), std::optional(QStringLiteral("2764_fe0f")));
    // An extra selector where the source has none is dropped.
    QCOMPARE(animatedEmojiKey(fromPoints({0x1F600, 0xFE0F})), std::optional(QStringLiteral("1f600")));
    // The thermometer and the star have animations too.
    QCOMPARE(animatedEmojiKey(fromPoints({0x1F321})), std::optional(QStringLiteral("1f321_fe0f")));
    // This key has no selector although the thermometer's has one, so the lookup has to follow the
    // source's spelling for each emoji and can't add U+FE0F by rule.
    QCOMPARE(animatedEmojiKey(fromPoints({0x2B50})), std::optional(QStringLiteral("2b50")));
    // In a joined sequence the selector sits in the middle, and it has to be kept there.
    QCOMPARE(animatedEmojiKey(fromPoints({0x2764, 0xFE0F, 0x200D, 0x1FA79})),
             std::optional(QStringLiteral("2764_fe0f_200d_1fa79")));
    QCOMPARE(animatedEmojiKey(QStringLiteral("x")), std::nullopt);
    QCOMPARE(animatedEmojiKey(QString()), std::nullopt);
    QCOMPARE(animatedEmojiUrl(QStringLiteral("x")), std::nullopt);
}

void TestEmoji::reactionBurstsPlayOnceWithinFiveSeconds()
{
    qint64 now = 1000;
    ReactionBursts &bursts = ReactionBursts::instance();
    // The clock reads the local variable, so the test can move time by hand instead of waiting.
    bursts.setClock([&now] { return now; });
    const QString heart = fromPoints({0x2764, 0xFE0F});

    bursts.record(QStringLiteral("m1"), heart);
    // Asking with the wrong emoji or for the wrong message gives nothing and does not use the
    // entry up, as the successful take further down shows.
    QVERIFY(!takeReactionBurst(QStringLiteral("m1"), fromPoints({0x1F600})));
    QVERIFY(!takeReactionBurst(QStringLiteral("m2"), heart));
    // The entry is now 4999 ms old, just inside the five seconds.
    now += 4999;
    QVERIFY(takeReactionBurst(QStringLiteral("m1"), heart));
    // The take before this one removed the entry, so the same burst does not play twice.
    QVERIFY(!takeReactionBurst(QStringLiteral("m1"), heart));

    bursts.record(QStringLiteral("m1"), heart);
    // At 6000 ms the entry is too old to play.
    now += 6000;
    QVERIFY(!takeReactionBurst(QStringLiteral("m1"), heart));
    // The stale entry was used up too.
    now -= 6000;
    // With the clock back at the time of recording, the entry would count as fresh if it were
    // still there.
    QVERIFY(!takeReactionBurst(QStringLiteral("m1"), heart));
    // The instance outlives this function, while its clock refers to the local "now", so the clock
    // has to be removed before returning.
    bursts.setClock(nullptr);
    bursts.clear();
}

QTEST_GUILESS_MAIN(TestEmoji)
#include "tst_emoji.moc"
