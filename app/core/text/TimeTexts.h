#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>

// The fixed English texts for times and counts that every screen shows. Each
// reads "now", the time zone and the 24-hour preference from TextClock. An
// invalid time gives an empty text (lastSeenStatus: as if there were none).

// Time of day: "09:05" on the 24-hour clock, else "9:05 AM".
QString clockTime(const QDateTime &time);
// "5 Mar, 14:07"; the year is added when it is not the current one.
QString exactDateTime(const QDateTime &time);
// "Just now", "5 minutes ago", "1 year ago".
QString relativeTime(const QDateTime &time);
// The presence line of a person; an invalid time counts as none.
QString lastSeenStatus(const std::optional<QDateTime> &lastSeen, bool online);
// The stamp at the right of a chat-list row.
QString chatListTimestamp(const QDateTime &time);
// "edited 14:07" today, else "edited Mar 5 at 14:07".
QString editedLabel(const QDateTime &editTime);
// An ISO-8601 date (or date-time) as "17 May 1990"; other text unchanged.
QString birthdayLabel(const QString &text);
// "1 member", "0 members", "-1 files".
QString countOf(qint64 count, const QString &noun);
// Members of a group, subscribers of a channel.
QString memberCountLabel(qint64 count, bool isChannel);

// "Jan" … "Dec" for months 1 to 12.
QString shortMonthName(int month);
// "Mon" … "Sun" for ISO weekdays 1 (Monday) to 7.
QString shortWeekdayName(int weekday);
