#pragma once

#include "records/JsonValue.h"

#include <optional>

// The call a call message records.
struct MessageCall {
    QString callId;
    QString callType; // "video" or "audio"
    QString outcome;  // "missed", "declined", "cancelled" or an answered call
    std::optional<qint64> durationSeconds;

    // None for anything but an object; call_id, call_type and outcome never fail,
    // a duration that is present and not a number does.
    static std::optional<MessageCall> tryParse(const JsonValue &json, const QString &path = {});
    bool isVideo() const { return callType == QLatin1String("video"); }
    QString title(bool own) const;
    std::optional<QString> durationLabel() const;
    bool missedBy(bool own) const { return outcome == QLatin1String("missed") && !own; }
    bool operator==(const MessageCall &) const = default;
};
