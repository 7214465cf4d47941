#pragma once

#include "records/ChatPreview.h"
#include "records/PublicUser.h"

#include <optional>

// What a public name resolves to: a user, a chat, or nothing.
struct ResolvedName {
    std::optional<PublicUser> user;
    std::optional<ChatPreview> chat;

    static ResolvedName fromJson(const JsonValue &json, const QString &path = {});
};
