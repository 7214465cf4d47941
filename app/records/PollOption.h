/*
 * Holds one answer of a poll with its votes and the user's own choice.
 */
#pragma once

#include "records/JsonValue.h"

// One answer of a poll.
struct PollOption {
    QString id;
    QString text;
    qint64 votes = 0;
    bool votedByMe = false;

    static PollOption fromJson(const JsonValue &json, const QString &path = {});
    bool operator==(const PollOption &) const = default;
};
