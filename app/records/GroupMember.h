#pragma once

#include "records/AdminRights.h"
#include "records/PublicUser.h"

#include <optional>

// One member of a group or subscriber of a channel.
struct GroupMember {
    PublicUser user;
    QString role; // "member", "moderator" or "admin"
    bool isOwner = false;
    std::optional<QString> title;
    std::optional<AdminRights> rights;
    std::optional<QString> promotedBy;
    QStringList tags;

    static GroupMember fromJson(const JsonValue &json, const QString &path = {});
    // The label beside the member: the custom title, else owner, admin or moderator.
    std::optional<QString> badge() const;
};
