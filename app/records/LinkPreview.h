#pragma once

#include "records/JsonValue.h"

#include <optional>

// The preview card of a link in a message.
struct LinkPreview {
    QString url;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> siteName;
    std::optional<QString> imageUrl;
    std::optional<qint64> imageWidth;
    std::optional<qint64> imageHeight;

    // None unless the value is an object whose url is a text.
    static std::optional<LinkPreview> tryParse(const JsonValue &json, const QString &path = {});
    bool operator==(const LinkPreview &) const = default;
};
