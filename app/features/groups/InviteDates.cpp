#include "features/groups/InviteDates.h"

#include "core/text/TimeTexts.h"

#include <QtCore/QRegularExpression>

QString abbreviatedDate(const QDate &date, const QLocale &locale)
{
    // The locale's long form knows the order and the joining marks; without
    // the weekday and with the short month name it is the short date.
    static const QRegularExpression weekday(QStringLiteral("\\s*dddd[,.]?\\s*"));
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.replace(weekday, QStringLiteral(" "));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date, format.trimmed());
}

QString expiryMoment(const QDateTime &local)
{
    return abbreviatedDate(local.date()) + QLatin1Char(' ') + clockTime(local);
}
