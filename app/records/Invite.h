#pragma once

#include "records/JsonValue.h"

#include <optional>

// One invite link of a chat.
struct Invite {
    QString code;
    std::optional<QString> expiresAt;
    std::optional<qint64> maxUses;
    qint64 useCount = 0;
    std::optional<QString> name;
    bool requestsApproval = false;
    bool isRevoked = false;
    bool isExpired = false;
    bool isExhausted = false;

    static Invite fromJson(const JsonValue &json, const QString &path = {});
    // "5 / 10 joined", or "3 joined" without a limit.
    QString usesLabel() const;
};
