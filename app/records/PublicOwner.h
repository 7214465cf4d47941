#pragma once

#include "records/JsonValue.h"

#include <optional>

// The owner shown with a shared item.
struct PublicOwner {
    std::optional<QString> displayName;
    std::optional<QString> avatarUrl;

    // Never fails: a value that is not an object is an owner with neither
    // name nor avatar, and a member that is not a text is left out.
    static PublicOwner fromJson(const JsonValue &json);
};
