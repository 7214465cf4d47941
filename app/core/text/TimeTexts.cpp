/*
 * Builds the time and count texts from an instant, with now, zone and clock form read from
 * TextClock at each call. Two measures of age are in use: relativeTime() divides elapsed time,
 * while the chat-list stamp and the older last-seen texts compare local calendar dates. Nothing is
 * cached, so a text that ages has to be asked for again.
 */
#include "core/text/TimeTexts.h"

#include "core/text/TextClock.h"

#include <QtCore/QRegularExpression>

namespace {

// These units are in seconds; ages in milliseconds need a factor of 1000 before they are compared.
constexpr qint64 kMinute = 60;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

QString twoDigits(int value)
{
    // Pads 5 to "05"; a longer number is not cut.
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QString hourMinute24(const QTime &time)
{
    return twoDigits(time.hour()) + QLatin1Char(':') + twoDigits(time.minute());
}

// DD.MM.YY of a date.
QString shortNumericDate(const QDate &date)
{
    // The added 100 keeps the remainder from being negative: year -44 gives 56, and 2024 still
    // gives 24.
    return twoDigits(date.day()) + QLatin1Char('.') + twoDigits(date.month()) + QLatin1Char('.')
        + twoDigits(((date.year() % 100) + 100) % 100);
}

// Calendar days from the time's local date to today's local date, so a change
// of daylight-saving time in between does not shift the count.
qint64 daysBetween(const QDateTime &local, const QDateTime &localNow)
{
    // From 23:50 to 00:10 the next day counts as 1, although only 20 minutes passed. A time on a
    // later date gives a negative count.
    return local.date().daysTo(localNow.date());
}

// The unit is passed in the singular; countOf() adds the "s".
QString agoText(qint64 count, const char *unit)
{
    return countOf(count, QLatin1String(unit)) + QStringLiteral(" ago");
}

} // namespace

QString shortMonthName(int month)
{
    static const char *const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The range check guards the array index; other months give an empty text.
    return (month >= 1 && month <= 12) ? QLatin1String(names[month - 1]) : QString();
}

QString shortWeekdayName(int weekday)
{
    static const char *const names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    return (weekday >= 1 && weekday <= 7) ? QLatin1String(names[weekday - 1]) : QString();
}

QString clockTime(const QDateTime &time)
{
    if (!time.isValid())
        return QString();
    const QTime local = TextClock::instance().local(time).time();
    if (TextClock::instance().use24Hour())
        return hourMinute24(local);
    // Hours 0 and 12 both show as 12, and 13 shows as 1; AM or PM comes from the unreduced hour.
    const int hour12 = local.hour() % 12 == 0 ? 12 : local.hour() % 12;
    return QString::number(hour12) + QLatin1Char(':') + twoDigits(local.minute())
        + (local.hour() < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

QString exactDateTime(const QDateTime &time)
{
    if (!time.isValid())
        return QString();
    const QDate date = TextClock::instance().local(time).date();
    QString text = QString::number(date.day()) + QLatin1Char(' ') + shortMonthName(date.month());
    // Both years are taken in the local zone, so the year appears or goes at local midnight on New
    // Year, not at UTC midnight.
    if (date.year() != TextClock::instance().localNow().date().year())
        text += QLatin1Char(' ') + QString::number(date.year());
    return text + QStringLiteral(", ") + clockTime(time);
}

QString relativeTime(const QDateTime &time)
{
    if (!time.isValid())
        return QString();
    const qint64 ageMs = time.msecsTo(TextClock::instance().now());
    const qint64 seconds = ageMs / 1000;
    // A time ahead of now, as from a clock that runs fast, also reads "Just now".
    if (ageMs < 0 || seconds < kMinute)
        return QStringLiteral("Just now");
    if (seconds < kHour)
        return agoText(seconds / kMinute, "minute");
    if (seconds < kDay)
        return agoText(seconds / kHour, "hour");
    // Full spans of 24 hours, not calendar days: 47 hours is still 1 day.
    const qint64 days = seconds / kDay;
    if (days < 30)
        return agoText(days, "day");
    // Tested before months, which are counted as 30 days: 364 days gives 12 months, 365 gives 1
    // year.
    if (days > 364)
        return agoText(days / 365, "year");
    return agoText(days / 30, "month");
}

QString lastSeenStatus(const std::optional<QDateTime> &lastSeen, bool online)
{
    if (online)
        return QStringLiteral("online");
    if (!lastSeen || !lastSeen->isValid())
        return QStringLiteral("last seen recently");
    const TextClock &clock = TextClock::instance();
    // Negative for a time in the future, which the first comparison then takes as just now.
    const qint64 ageMs = lastSeen->msecsTo(clock.now());
    if (ageMs < kMinute * 1000)
        return QStringLiteral("last seen just now");
    if (ageMs < kHour * 1000)
        return QStringLiteral("last seen ") + agoText(ageMs / 1000 / kMinute, "minute");
    // From one hour on the calendar date decides: seen at 23:30 and read at 01:00 gives
    // "yesterday". The time of day here is in 24-hour form whatever the clock preference.
    const QDateTime local = clock.local(*lastSeen);
    const qint64 days = daysBetween(local, clock.localNow());
    if (days == 0)
        return QStringLiteral("last seen today at ") + hourMinute24(local.time());
    if (days == 1)
        return QStringLiteral("last seen yesterday at ") + hourMinute24(local.time());
    return QStringLiteral("last seen ") + shortNumericDate(local.date());
}

QString chatListTimestamp(const QDateTime &time)
{
    if (!time.isValid())
        return QString();
    const TextClock &clock = TextClock::instance();
    const QDateTime local = clock.local(time);
    const QDateTime localNow = clock.localNow();
    const qint64 days = daysBetween(local, localNow);
    if (days == 0)
        return clockTime(time);
    // Stops at 6 because a time 7 days old would bear today's weekday name. Future dates have a
    // negative count and fall through to the date forms below.
    if (days >= 1 && days <= 6)
        return shortWeekdayName(local.date().dayOfWeek());
    if (local.date().year() == localNow.date().year())
        return QString::number(local.date().day()) + QLatin1Char(' ') + shortMonthName(local.date().month());
    return shortNumericDate(local.date());
}

QString editedLabel(const QDateTime &editTime)
{
    if (!editTime.isValid())
        return QString();
    const TextClock &clock = TextClock::instance();
    const QDate date = clock.local(editTime).date();
    const QDate today = clock.localNow().date();
    // Compares dates rather than elapsed hours, so an edit made shortly before midnight gets its
    // date soon after.
    if (date == today)
        return QStringLiteral("edited ") + clockTime(editTime);
    QString text = QStringLiteral("edited ") + shortMonthName(date.month()) + QLatin1Char(' ')
        + QString::number(date.day());
    if (date.year() != today.year())
        text += QStringLiteral(", ") + QString::number(date.year());
    return text + QStringLiteral(" at ") + clockTime(editTime);
}

QString birthdayLabel(const QString &text)
{
    // A calendar date, extended or basic form, optionally followed by a time
    // of day and a zone; the date is shown as written, never converted.
    static const QRegularExpression pattern(QStringLiteral(
        "^\\s*(\\d{4})(-?)(\\d{2})\\2(\\d{2})"
        "(?:[T ]\\d{2}(?::?\\d{2}(?::?\\d{2}(?:[.,]\\d+)?)?)?(?:Z|z|[+-]\\d{2}(?::?\\d{2})?)?)?\\s*$"));
    // The pattern's back-reference wants both hyphens or neither: 1990-05-17 and 19900517 match,
    // 1990-0517 does not.
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return text;
    const QDate date(match.captured(1).toInt(), match.captured(3).toInt(), match.captured(4).toInt());
    // The pattern checks digits only, so 1990-02-30 gets this far and is returned as written.
    if (!date.isValid())
        return text;
    return QString::number(date.day()) + QLatin1Char(' ') + shortMonthName(date.month()) + QLatin1Char(' ')
        + QString::number(date.year());
}

QString countOf(qint64 count, const QString &noun)
{
    // Only exactly 1 is singular. The plural is a bare "s", so the noun has to be one that forms
    // it that way.
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

QString memberCountLabel(qint64 count, bool isChannel)
{
    return countOf(count, isChannel ? QStringLiteral("subscriber") : QStringLiteral("member"));
}
