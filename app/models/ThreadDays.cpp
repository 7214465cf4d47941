/*
 * Turns message times into local calendar days and names those days. Days are compared by date,
 * not by hours passed: 23:59 and 00:01 fall on different days.
 */
#include "models/ThreadDays.h"

#include "core/text/TextClock.h"
#include "records/IsoTime.h"

#include <QtCore/QLocale>

namespace ThreadDays {

std::optional<QDate> messageDay(const Message &message)
{
    const std::optional<QDateTime> at = parseIsoTime(message->createdAt);
    if (!at)
        return std::nullopt;
    return TextClock::instance().local(*at).date();
}

bool startsNewDay(const Message *previous, const Message &message)
{
    if (!previous)
        return true;
    const std::optional<QDate> before = messageDay(*previous);
    const std::optional<QDate> day = messageDay(message);
    return !before || !day || *before != *day;
}

QString dateSeparatorLabel(const QDate &day)
{
    const QDate today = TextClock::instance().localNow().date();
    // Positive for a past day. A future day gives a negative number, matches neither word and is
    // written as a date.
    const qint64 daysAgo = day.daysTo(today);
    if (daysAgo == 0)
        return QStringLiteral("Today");
    if (daysAgo == 1)
        return QStringLiteral("Yesterday");
    // A fixed locale keeps the month name English like the words above, whatever the system's
    // language.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QString label = english.monthName(day.month()) + QLatin1Char(' ') + QString::number(day.day());
    if (day.year() != today.year())
        label += QStringLiteral(", ") + QString::number(day.year());
    return label;
}

} // namespace ThreadDays
