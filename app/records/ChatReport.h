/*
 * Holds one parsed report, with optional members for the parts a report may lack.
 */
#pragma once

#include "records/PublicUser.h"

#include <optional>

// One report in a chat's report queue.
struct ChatReport {
    QString id;
    std::optional<PublicUser> reporter;
    std::optional<PublicUser> reportedUser;
    std::optional<QString> messageType;
    std::optional<QString> messageExcerpt;
    // Also false when the report carried no message.
    bool messageLive = false;
    // Set to "other" when none was sent.
    QString reason;
    std::optional<QString> details;
    QString createdAt;

    static ChatReport fromJson(const JsonValue &json, const QString &path = {});
};
