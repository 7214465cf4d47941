#pragma once

#include "records/JsonValue.h"

#include <optional>

// Where a request for access to an approval-only link stands.
enum class AccessStatus { None, Pending, Approved, Declined };

// The status named by a lone JSON value (the answer of asking for access);
// "none" for anything else.
AccessStatus accessStatusFrom(const JsonValue &value);

// A signed-in person's request to open an approval-only link.
struct AccessRequest {
    QString id;
    QString linkId;
    QString itemName;
    QString userId;
    std::optional<QString> userDisplayName;
    std::optional<QString> userAvatarUrl;
    AccessStatus status = AccessStatus::Pending;
    QString createdAt;

    static AccessRequest fromJson(const JsonValue &json, const QString &path = {});
};
