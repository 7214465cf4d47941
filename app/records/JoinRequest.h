#pragma once

#include "records/PublicUser.h"

// One pending request to join a chat.
struct JoinRequest {
    PublicUser user;

    static JoinRequest fromJson(const JsonValue &json, const QString &path = {});
};
