#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>

class QWidget;

// The one way to choose how long a chat stays muted, and the one text form of
// the answer: the mute-until value, ISO-8601 in UTC with milliseconds; the
// empty text unmutes; 9999-12-31T00:00:00.000Z is for ever.
namespace MuteChoices {

QString isoUtc(const QDateTime &time);
// The forever value for none; else now (UTC) plus the seconds.
QString muteUntilFor(std::optional<qint64> seconds, const QDateTime &now = QDateTime::currentDateTimeUtc());
// "Muted forever", or "Muted until Mar 5, 2:07 PM" in local time.
QString mutedLabel(const QString &value);
// The local moment of the date and time when it is after now, in UTC.
std::optional<QString> customMuteUntil(const QDate &date, const QTime &time, const QDateTime &now);
// Whether the value means for ever (a year after 9998).
bool isForever(const QString &value);

// Shows the sheet of choices; none when the user chose nothing. Never the
// empty text.
QCoro::Task<std::optional<QString>> pickMuteUntil(QWidget *context);

} // namespace MuteChoices
