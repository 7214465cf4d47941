#pragma once

#include "records/PublicUser.h"

#include <QtCore/QDateTime>

#include <optional>

// One row of the account's call list.
struct CallLogEntry {
    QString id;
    QString chatId;
    QString direction; // "outgoing" or "incoming"
    QString type;      // "audio" or "video"
    QString status;    // "missed", "declined", "ended" or another state
    bool connected = false;
    std::optional<qint64> durationSeconds;
    QDateTime startedAt;
    std::optional<PublicUser> peer;

    static CallLogEntry fromJson(const JsonValue &json, const QString &path = {});
    bool isOutgoing() const { return direction == QLatin1String("outgoing"); }
    // The second line of the row: "Missed", "No answer", "3m 5s", ...
    QString outcome() const;
};
