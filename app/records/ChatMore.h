#pragma once

#include "records/AdminRights.h"
#include "records/ChatCommunity.h"
#include "records/DirectMessagesOf.h"
#include "records/GroupPermissions.h"
#include "records/ReactionSettings.h"
#include "records/SharedOptional.h"

#include <QtCore/QDateTime>

#include <optional>

// The fields of a chat that most rows of a chat list lack: the settings and
// standing of groups and channels. A chat keeps them in one shared block, and
// none at all when every one is absent, so a list of thousands of chats does
// not carry hundreds of empty bytes in each row.
struct ChatMore {
    SharedOptional<QString> description;
    SharedOptional<QString> visibility;
    SharedOptional<QString> username;
    SharedOptional<QString> publicLink;
    SharedOptional<QString> ownerId;
    std::optional<AdminRights> myRights;
    SharedOptional<QString> myTitle;
    SharedOptional<QString> wallpaper;
    SharedOptional<QString> wallpaperUrl;
    SharedOptional<QString> welcomeMessage;
    std::optional<qint64> clearedThroughSequence;
    std::optional<qint64> autoDeleteSeconds;
    std::optional<qint64> slowModeSeconds;
    SharedOptional<DirectMessagesOf> directMessagesOf;
    SharedOptional<ChatCommunity> community;
    std::optional<GroupPermissions> permissions;
    std::optional<GroupPermissions> myPermissions;
    SharedOptional<ReactionSettings> reactionSettings;
    std::optional<QDateTime> restrictedUntil; // local time

    bool isEmpty() const { return *this == ChatMore(); }
    bool operator==(const ChatMore &) const = default;
};
