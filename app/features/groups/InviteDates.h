#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QString>

// The locale's short date with the month abbreviated, its day and its year
// ("Mar 1, 2027", "1 Mar 2027"), as invite expiries read.
QString abbreviatedDate(const QDate &date, const QLocale &locale = QLocale());
// An invite's expiry moment: that date, a space and the clock time.
QString expiryMoment(const QDateTime &local);
