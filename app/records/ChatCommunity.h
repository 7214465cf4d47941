#pragma once

#include "records/JsonValue.h"

#include <optional>

// The community a chat belongs to.
struct ChatCommunity {
    QString id;
    QString name;

    // None for anything but an object; an object without id or name fails.
    static std::optional<ChatCommunity> maybeFromJson(const JsonValue &json, const QString &path = {});
    bool operator==(const ChatCommunity &) const = default;
};
