#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QStringView>

#include <optional>

// The one reader of times from the server, which sends ISO-8601 UTC.
// Accepted: "YYYY-MM-DD", optionally followed by "T" (or a space) and
// "HH:MM", ":SS" and a fraction of any length (kept to milliseconds), then "Z",
// "+HH:MM", "+HHMM" or "+HH"; a time without an offset is read as UTC. Anything
// else, including out-of-range fields (month 13, 25 o'clock), gives none.
std::optional<QDateTime> parseIsoTime(QStringView text);

// The lenient variant for texts the client only uses to sort by: also tries Qt's
// own ISO reading after the strict one fails.
std::optional<QDateTime> parseIsoTimeLenient(QStringView text);
