#pragma once

#include "records/Chat.h"

#include <optional>

// The result of joining a group: the joined chat, or none while the join awaits an
// administrator's approval.
struct JoinOutcome {
    std::optional<Chat> chat;

    bool pendingApproval() const { return !chat.has_value(); }
    // Reads a join answer: pending when "pending_approval" is true (its chat_id must
    // then be a text), else the answer is the chat.
    static JoinOutcome fromJson(const JsonValue &json, const QString &path = {});
};
