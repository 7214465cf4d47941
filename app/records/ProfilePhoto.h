#pragma once

#include "records/JsonValue.h"

#include <optional>

// One photo of a user's profile-photo history.
struct ProfilePhoto {
    QString id;
    std::optional<QString> url;
    bool isCurrent = false;

    static ProfilePhoto fromJson(const JsonValue &json, const QString &path = {});
};
