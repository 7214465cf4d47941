/*
 * Describes one listed chat, including whether the account is in it or may join.
 */
#pragma once

#include "records/JsonValue.h"

#include <optional>

// One chat on a community's page.
struct CommunityChat {
    QString id;
    QString type;
    // Empty when no name was sent.
    std::optional<QString> name;
    std::optional<QString> avatarUrl;
    qint64 memberCount = 0;
    bool isMember = false;
    bool canJoin = false;

    static CommunityChat fromJson(const JsonValue &json, const QString &path = {});
};
