/*
 * Tests the texts made from times, birthdays and counts. These texts depend on the current time,
 * the time zone and the choice of a 12 or 24-hour clock, which all come from the one shared
 * TextClock. The init slot pins all three before each run, and a test then changes only what it is
 * about. Expected times are written as Berlin wall time, which brings daylight saving changes into
 * play. The main function at the end sets the system locale before anything reads it, which the
 * last test depends on.
 */
#include "core/text/TextClock.h"
#include "core/text/TimeTexts.h"

#include <QtTest/QTest>

namespace {

const QTimeZone kBerlin("Europe/Berlin");

// The arguments are wall time in Berlin, not UTC, so the distance between two results can differ
// from the clock difference when a daylight saving change lies between them.
QDateTime berlin(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), kBerlin);
}

void pinNow(const QDateTime &now)
{
    // The time is captured by value, because the function is kept by the clock and called long
    // after this one has returned. The clock then stands still until it is pinned again.
    TextClock::instance().setNow([now] { return now; });
}

} // namespace

class TestTimeTexts : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanupTestCase();
    void clockTimeForms_data();
    void clockTimeForms();
    void clockTimeUsesTheDeviceZone();
    void exactDateTimeAddsYearOnlyWhenNotCurrent();
    void relativeTimeSteps_data();
    void relativeTimeSteps();
    void lastSeenStatusSteps_data();
    void lastSeenStatusSteps();
    void lastSeenAcrossDaylightSavingChanges_data();
    void lastSeenAcrossDaylightSavingChanges();
    void chatListTimestampSteps_data();
    void chatListTimestampSteps();
    void editedLabelForms();
    void birthdayLabelParsesLeniently_data();
    void birthdayLabelParsesLeniently();
    void countedNouns();
    void invalidTimesGiveEmptyTexts();
    void clockPreferenceFollowsTheLocale();
};

// Qt Test calls this before each test and also before each data row, so no row sees the zone,
// clock form or time that an earlier one left behind. The pinned day is a Saturday, which the
// weekday texts below rely on.
void TestTimeTexts::init()
{
    // The zone comes from the time zone data of the system; if that is missing, the test stops
    // here rather than with puzzling texts later.
    QVERIFY(kBerlin.isValid());
    TextClock::instance().setTimeZone(kBerlin);
    TextClock::instance().setUse24Hour(true);
    pinNow(berlin(2024, 6, 15, 12, 0));
}

void TestTimeTexts::cleanupTestCase()
{
    // Drops the pinned values once all tests have run.
    TextClock::instance().reset();
}

// In the 12-hour form the hour has no leading zero, and both midnight and noon are written as 12.
// The 24-hour form pads the hour to two digits.
void TestTimeTexts::clockTimeForms_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<bool>("use24");
    QTest::addColumn<QString>("expected");
    QTest::newRow("after midnight 12h") << QTime(0, 15) << false << "12:15 AM";
    QTest::newRow("after midnight 24h") << QTime(0, 15) << true << "00:15";
    QTest::newRow("noon 12h") << QTime(12, 0) << false << "12:00 PM";
    QTest::newRow("morning 12h") << QTime(9, 5) << false << "9:05 AM";
    QTest::newRow("morning 24h") << QTime(9, 5) << true << "09:05";
    QTest::newRow("late 12h") << QTime(23, 40) << false << "11:40 PM";
    QTest::newRow("late 24h") << QTime(23, 40) << true << "23:40";
}

void TestTimeTexts::clockTimeForms()
{
    QFETCH(QTime, time);
    QFETCH(bool, use24);
    QFETCH(QString, expected);
    TextClock::instance().setUse24Hour(use24);
    QCOMPARE(clockTime(QDateTime(QDate(2024, 6, 15), time, kBerlin)), expected);
}

void TestTimeTexts::clockTimeUsesTheDeviceZone()
{
    // 22:30 UTC in summer is 00:30 in Berlin, a day later.
    const QDateTime utc(QDate(2024, 6, 14), QTime(22, 30), QTimeZone::utc());
    QCOMPARE(clockTime(utc), QStringLiteral("00:30"));
    // In Berlin the moment falls on 15 June, the same day as the pinned time, so the chat list
    // shows a clock time.
    QCOMPARE(chatListTimestamp(utc), QStringLiteral("00:30"));
    TextClock::instance().setTimeZone(QTimeZone::utc());
    // In UTC the pinned time is 10:00 on 15 June, but the moment itself is still on 14 June, a
    // Friday, so the same value now reads as a weekday.
    QCOMPARE(chatListTimestamp(utc), QStringLiteral("Fri"));
}

// The year is compared with that of the pinned time, 2024.
void TestTimeTexts::exactDateTimeAddsYearOnlyWhenNotCurrent()
{
    QCOMPARE(exactDateTime(berlin(2024, 3, 5, 14, 7)), QStringLiteral("5 Mar, 14:07"));
    TextClock::instance().setUse24Hour(false);
    QCOMPARE(exactDateTime(berlin(2023, 3, 5, 14, 7)), QStringLiteral("5 Mar 2023, 2:07 PM"));
}

void TestTimeTexts::relativeTimeSteps_data()
{
    QTest::addColumn<qint64>("ageSeconds");
    QTest::addColumn<QString>("expected");
    const qint64 day = 86400;
    // Qt Test checks each value against the type of its column, so plain int literals have to be
    // cast to qint64.
    QTest::newRow("future") << qint64(-30) << "Just now";
    QTest::newRow("59 s") << qint64(59) << "Just now";
    QTest::newRow("60 s") << qint64(60) << "1 minute ago";
    QTest::newRow("59 min") << qint64(59 * 60 + 59) << "59 minutes ago";
    QTest::newRow("1 h") << qint64(3600) << "1 hour ago";
    QTest::newRow("23 h") << qint64(day - 1) << "23 hours ago";
    QTest::newRow("1 day") << day << "1 day ago";
    QTest::newRow("29 days") << 29 * day << "29 days ago";
    QTest::newRow("30 days") << 30 * day << "1 month ago";
    // Months are counted as 30 days and rounded down: 364 / 30 gives 12. Years begin at 365 days,
    // so "12 months ago" covers the last few days before that.
    QTest::newRow("364 days") << 364 * day << "12 months ago";
    QTest::newRow("365 days") << 365 * day << "1 year ago";
    // 800 / 365 rounds down to 2.
    QTest::newRow("800 days") << 800 * day << "2 years ago";
}

void TestTimeTexts::relativeTimeSteps()
{
    QFETCH(qint64, ageSeconds);
    QFETCH(QString, expected);
    const QDateTime now = TextClock::instance().now();
    // The age is subtracted, so the negative age of the first row gives a time in the future.
    QCOMPARE(relativeTime(now.addSecs(-ageSeconds)), expected);
}

// The cases are tried in a fixed order: online, no usable time, less than a minute, less than an
// hour, then the calendar day. A time in the future counts as just now.
void TestTimeTexts::lastSeenStatusSteps_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<std::optional<QDateTime>>("lastSeen");
    QTest::addColumn<bool>("online");
    QTest::addColumn<QString>("expected");
    const QDateTime noon = berlin(2024, 6, 15, 12, 0);
    // Being online wins even over a time nine days old.
    QTest::newRow("online wins") << noon << std::optional(noon.addDays(-9)) << true << "online";
    QTest::newRow("no time") << noon << std::optional<QDateTime>() << false << "last seen recently";
    QTest::newRow("invalid time") << noon << std::optional(QDateTime()) << false << "last seen recently";
    QTest::newRow("future") << noon << std::optional(noon.addSecs(30)) << false << "last seen just now";
    QTest::newRow("59 s") << noon << std::optional(noon.addSecs(-59)) << false << "last seen just now";
    QTest::newRow("1 min") << noon << std::optional(noon.addSecs(-60)) << false << "last seen 1 minute ago";
    QTest::newRow("59 min") << noon << std::optional(noon.addSecs(-59 * 60)) << false << "last seen 59 minutes ago";
    QTest::newRow("today") << noon << std::optional(berlin(2024, 6, 15, 8, 5)) << false << "last seen today at 08:05";
    // Minutes are counted before calendar days, so twenty minutes across
    // midnight still read as minutes.
    QTest::newRow("minutes across midnight")
        << berlin(2024, 6, 15, 0, 10) << std::optional(berlin(2024, 6, 14, 23, 50)) << false
        << "last seen 20 minutes ago";
    // Eighty minutes are too many for the minute form, so the calendar day decides, and that was
    // yesterday.
    QTest::newRow("yesterday across midnight")
        << berlin(2024, 6, 15, 0, 10) << std::optional(berlin(2024, 6, 14, 22, 50)) << false
        << "last seen yesterday at 22:50";
    QTest::newRow("two days ago") << noon << std::optional(berlin(2024, 6, 13, 12, 0)) << false
                                  << "last seen 13.06.24";
    QTest::newRow("old year") << noon << std::optional(berlin(2009, 11, 3, 1, 0)) << false << "last seen 03.11.09";
}

void TestTimeTexts::lastSeenStatusSteps()
{
    QFETCH(QDateTime, now);
    QFETCH(std::optional<QDateTime>, lastSeen);
    QFETCH(bool, online);
    QFETCH(QString, expected);
    pinNow(now);
    TextClock::instance().setUse24Hour(false); // the day forms are always 24-hour
    QCOMPARE(lastSeenStatus(lastSeen, online), expected);
}

// Both rows lie one calendar day apart but not within 24 to 48 hours. Dividing the elapsed time by
// 86400 seconds would give 0 days in spring and 2 in autumn, so days have to be counted by date.
void TestTimeTexts::lastSeenAcrossDaylightSavingChanges_data()
{
    QTest::addColumn<QDateTime>("lastSeen");
    QTest::addColumn<QDateTime>("now");
    // Spring forward: 23 h 40 min of wall time are 22 h 40 min elapsed.
    QTest::newRow("spring") << berlin(2024, 3, 30, 23, 50) << berlin(2024, 3, 31, 23, 30);
    // Fall back: 47 h 40 min of wall time are 48 h 40 min elapsed.
    QTest::newRow("fall") << berlin(2024, 10, 26, 0, 10) << berlin(2024, 10, 27, 23, 50);
}

void TestTimeTexts::lastSeenAcrossDaylightSavingChanges()
{
    QFETCH(QDateTime, lastSeen);
    QFETCH(QDateTime, now);
    pinNow(now);
    const QString hhmm = lastSeen.toString(QStringLiteral("HH:mm"));
    QCOMPARE(lastSeenStatus(lastSeen, false), QStringLiteral("last seen yesterday at ") + hhmm);
    QCOMPARE(chatListTimestamp(lastSeen), lastSeen.date().toString(QStringLiteral("ddd")));
}

// The same date gives the clock time, one to six days back the weekday, anything else in the same
// year the day and month, and another year the full date.
void TestTimeTexts::chatListTimestampSteps_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("expected");
    const QDateTime sat = berlin(2024, 6, 15, 12, 0);
    QTest::newRow("same day") << sat << berlin(2024, 6, 15, 0, 1) << "00:01";
    // Only about twelve hours have passed, but the date has changed, so the weekday is shown.
    QTest::newRow("yesterday") << sat << berlin(2024, 6, 14, 23, 59) << "Fri";
    QTest::newRow("six days") << sat << berlin(2024, 6, 9, 9, 0) << "Sun";
    // Seven days back is a Saturday again, like the pinned day, so a weekday name would be
    // ambiguous here.
    QTest::newRow("seven days") << sat << berlin(2024, 6, 8, 9, 0) << "8 Jun";
    // The weekday is tried before the year: one day back stays "Tue" although the year has
    // changed.
    QTest::newRow("31 Dec on 1 Jan") << berlin(2025, 1, 1, 9, 0) << berlin(2024, 12, 31, 22, 0) << "Tue";
    QTest::newRow("last year") << berlin(2025, 1, 10, 9, 0) << berlin(2024, 12, 20, 9, 0) << "20.12.24";
    // A future time gets no weekday, however near the date form may be.
    QTest::newRow("future this year") << sat << berlin(2024, 7, 1, 9, 0) << "1 Jul";
}

void TestTimeTexts::chatListTimestampSteps()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, time);
    QFETCH(QString, expected);
    pinNow(now);
    QCOMPARE(chatListTimestamp(time), expected);
}

// The three forms depend on the pinned day: the time alone on the same day, month and day within
// the same year, and the year added for any other.
void TestTimeTexts::editedLabelForms()
{
    QCOMPARE(editedLabel(berlin(2024, 6, 15, 9, 3)), QStringLiteral("edited 09:03"));
    QCOMPARE(editedLabel(berlin(2024, 3, 5, 14, 7)), QStringLiteral("edited Mar 5 at 14:07"));
    TextClock::instance().setUse24Hour(false);
    QCOMPARE(editedLabel(berlin(2023, 12, 31, 21, 15)), QStringLiteral("edited Dec 31, 2023 at 9:15 PM"));
}

// A text that cannot be read as a date comes back unchanged, so the label never loses what was
// stored.
void TestTimeTexts::birthdayLabelParsesLeniently_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("date") << "1990-05-17" << "17 May 1990";
    QTest::newRow("basic form") << "19900517" << "17 May 1990";
    // In Berlin this moment is 22:00 on 16 May, so converting the zone would move the birthday
    // back by a day. The date is taken as it was written.
    QTest::newRow("date-time with zone keeps the written date")
        << "1990-05-17T01:00:00+05:00" << "17 May 1990";
    QTest::newRow("utc midnight") << "1990-01-01T00:00:00Z" << "1 Jan 1990";
    QTest::newRow("not a date") << "May 17" << "May 17";
    // The day is refused and does not roll over into March.
    QTest::newRow("impossible day") << "1990-02-30" << "1990-02-30";
    QTest::newRow("junk after") << "1990-05-17xyz" << "1990-05-17xyz";
    QTest::newRow("empty") << "" << "";
}

void TestTimeTexts::birthdayLabelParsesLeniently()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(birthdayLabel(text), expected);
}

void TestTimeTexts::countedNouns()
{
    QCOMPARE(countOf(1, QStringLiteral("file")), QStringLiteral("1 file"));
    QCOMPARE(countOf(0, QStringLiteral("member")), QStringLiteral("0 members"));
    // Only exactly 1 takes the singular; zero and negative counts get the plural.
    QCOMPARE(countOf(-1, QStringLiteral("file")), QStringLiteral("-1 files"));
    // The flag chooses the noun: true gives subscribers, false gives members.
    QCOMPARE(memberCountLabel(1, true), QStringLiteral("1 subscriber"));
    QCOMPARE(memberCountLabel(3, false), QStringLiteral("3 members"));
}

// An invalid time gives an empty text in each of these functions, unlike lastSeenStatus, which
// answers "last seen recently".
void TestTimeTexts::invalidTimesGiveEmptyTexts()
{
    const QDateTime invalid;
    QCOMPARE(clockTime(invalid), QString());
    QCOMPARE(exactDateTime(invalid), QString());
    QCOMPARE(relativeTime(invalid), QString());
    QCOMPARE(chatListTimestamp(invalid), QString());
    QCOMPARE(editedLabel(invalid), QString());
}

// The 24-hour clock is the system's preference (a German desktop here, see
// main), whatever locale the app itself speaks.
void TestTimeTexts::clockPreferenceFollowsTheLocale()
{
    // The default locale belongs to the whole process, so it is kept here and put back below.
    const QLocale original;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The reset drops the 24-hour choice pinned by init, which would otherwise make this test pass
    // without the locale being read at all.
    TextClock::instance().reset();
    const bool appInEnglish = TextClock::instance().use24Hour();
    // The locale is put back before the checks, because a failing QVERIFY returns at once and
    // would leave the US locale in place.
    QLocale::setDefault(original);
    TextClock::instance().reset();
    QVERIFY(appInEnglish);
    QVERIFY(TextClock::instance().use24Hour());
}

int main(int argc, char **argv)
{
    // The desktop's locale is German: its clock shows 24 hours.
    qputenv("LC_ALL", "de_DE.UTF-8");
    // The application is created after the variable is set, so that Qt finds the German locale
    // when it first reads the environment. These tests show no widgets, so a core application is
    // enough.
    QCoreApplication app(argc, argv);
    TestTimeTexts test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_time_texts.moc"
