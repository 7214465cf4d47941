#pragma once

#include "records/PublicUser.h"

#include <optional>

// For a subscriber's direct-message chat with a channel: the channel and the
// subscriber.
struct DirectMessagesOf {
    QString id;
    std::optional<QString> name;
    std::optional<QString> avatarUrl;
    // Whether the channel takes direct messages; unknown when not told.
    std::optional<bool> directMessages;
    PublicUser user;

    static DirectMessagesOf fromJson(const JsonValue &json, const QString &path = {});
    DirectMessagesOf withChannelOpen(bool open) const;
    bool operator==(const DirectMessagesOf &) const = default;
};
