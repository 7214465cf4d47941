#pragma once

#include "records/JsonValue.h"

#include <QtCore/QDateTime>

#include <optional>

// A message waiting on the server to be sent at a set time.
struct ScheduledMessage {
    QString id;
    QString type;
    std::optional<QString> body;
    QDateTime sendAt; // local time

    // A missing or unreadable send_at becomes the time of reading; it never fails
    // the record.
    static ScheduledMessage fromJson(const JsonValue &json, const QString &path = {});
};
