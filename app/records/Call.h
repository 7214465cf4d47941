#pragma once

#include "records/PublicUser.h"

#include <optional>

// One voice or video call as the call endpoints and events describe it.
struct Call {
    QString id;
    QString chatId;
    QString initiatorId;
    QString type; // "audio" or "video"
    QString mode; // "group" for a media-room call, else one-to-one
    QString status;
    std::optional<QString> sfuUrl;
    std::optional<QString> accessToken; // a secret: never logged or stored
    std::optional<PublicUser> peer;

    static Call fromJson(const JsonValue &json, const QString &path = {});
    bool isGroup() const { return mode == QLatin1String("group"); }
    bool isVideo() const { return type == QLatin1String("video"); }
};
