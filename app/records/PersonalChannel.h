#pragma once

#include "records/JsonValue.h"

#include <optional>

// The channel a user shows on the profile.
struct PersonalChannel {
    QString id;
    QString name;
    qint64 subscriberCount = 0;
    std::optional<QString> avatarUrl;

    // None unless the value is an object whose id is a text.
    static std::optional<PersonalChannel> fromJson(const JsonValue &json, const QString &path = {});
    bool operator==(const PersonalChannel &) const = default;
};
