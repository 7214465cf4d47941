#pragma once

#include "records/PublicUser.h"

#include <QtCore/QDateTime>

#include <optional>

// One entry of a chat's ban list.
struct GroupBan {
    PublicUser user;
    std::optional<QString> reason;
    QDateTime bannedAt;
    std::optional<PublicUser> bannedBy;

    static GroupBan fromJson(const JsonValue &json, const QString &path = {});
};
