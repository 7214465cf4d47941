#pragma once

#include "records/JsonValue.h"

#include <optional>

// A chat seen from outside before joining (from an invite code or a public name).
struct ChatPreview {
    std::optional<QString> chatId;
    QString type;
    QString title;
    std::optional<QString> description;
    std::optional<QString> avatarUrl;
    qint64 memberCount = 0;
    bool joinRequest = false;
    bool isMember = false;

    static ChatPreview fromJson(const JsonValue &json, const QString &path = {});
    bool isChannel() const { return type == QLatin1String("channel"); }
};
