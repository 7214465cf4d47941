#pragma once

#include "records/GroupPermissions.h"
#include "records/PublicUser.h"

#include <QtCore/QDateTime>

#include <optional>

// One restricted member; no end time means a restriction without end.
struct MemberRestriction {
    PublicUser user;
    GroupPermissions permissions;
    std::optional<QDateTime> until; // local time

    static MemberRestriction fromJson(const JsonValue &json, const QString &path = {});
    // The permission keys the restriction sets to false, in key order.
    QStringList denied() const;
};
