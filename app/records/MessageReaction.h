/*
 * Holds the reactions one emoji got on a message and tells whether a given user is among them.
 */
#pragma once

#include "records/JsonValue.h"

#include <QtCore/QStringList>

#include <optional>

// The reactions with one emoji on a message.
struct MessageReaction {
    QString emoji;
    qint64 count = 0;
    QStringList userIds;

    static MessageReaction fromJson(const JsonValue &json, const QString &path = {});
    // Without a user id the answer is false.
    bool reactedBy(const std::optional<QString> &userId) const { return userId && userIds.contains(*userId); }
    bool operator==(const MessageReaction &) const = default;
};
