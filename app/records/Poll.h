/*
 * Holds a poll with its answers and reads it from JSON.
 */
#pragma once

#include "records/PollOption.h"

#include <QtCore/QList>

// The poll of a poll message.
struct Poll {
    QString id;
    QString question;
    QList<PollOption> options;
    bool multipleChoice = false;
    bool anonymous = true;
    qint64 totalVoters = 0;
    bool closed = false;
    QString authorId;

    static Poll fromJson(const JsonValue &json, const QString &path = {});
    // Compares the answers too, in order, so one changed vote count makes two polls differ.
    bool operator==(const Poll &) const = default;
};
