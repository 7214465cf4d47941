/*
 * Plain value whose defaults match what fromJson assumes for a missing count or membership: zero
 * and not a member.
 */
#pragma once

#include "records/JsonValue.h"

#include <optional>

// A channel in the discovery list.
struct DiscoverChannel {
    QString id;
    QString name;
    std::optional<QString> description;
    std::optional<QString> avatarUrl;
    qint64 subscriberCount = 0;
    bool isMember = false;

    static DiscoverChannel fromJson(const JsonValue &json, const QString &path = {});
};
