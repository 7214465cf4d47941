#pragma once

#include "records/JsonValue.h"

#include <optional>

// A channel suggested next to a channel.
struct SimilarChannel {
    QString id;
    QString name;
    std::optional<QString> description;
    qint64 subscriberCount = 0;
    std::optional<QString> avatarUrl;

    static SimilarChannel fromJson(const JsonValue &json, const QString &path = {});
};
