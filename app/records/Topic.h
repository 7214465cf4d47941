/*
 * Holds a topic as plain values filled by fromJson; label is computed from iconEmoji and title on
 * each call, so it follows their changes.
 */
#pragma once

#include "records/JsonValue.h"

#include <QtCore/QDateTime>

#include <optional>

// One topic of a forum group.
struct Topic {
    QString id;
    QString title;
    std::optional<QString> iconEmoji;
    bool isGeneral = false;
    bool closed = false;
    bool pinned = false;
    std::optional<QDateTime> lastMessageAt; // local time
    qint64 unreadCount = 0;

    static Topic fromJson(const JsonValue &json, const QString &path = {});
    QString label() const;
};
