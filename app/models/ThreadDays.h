#pragma once

#include "records/Message.h"

#include <QtCore/QDate>
#include <QtCore/QString>

#include <optional>

// The local calendar days of a thread: which day a message belongs to, which
// message begins a day (its row carries a date line), and that line's text.
namespace ThreadDays {

// The local calendar date of the message's creation time; none when the time
// does not parse.
std::optional<QDate> messageDay(const Message &message);
// True for the first message, and whenever the days differ or one is unknown.
bool startsNewDay(const Message *previous, const Message &message);
// "Today", "Yesterday", "March 4", or "March 4, 2023" for another year.
QString dateSeparatorLabel(const QDate &day);

} // namespace ThreadDays
