#pragma once

#include "records/JsonValue.h"

#include <optional>

// One result of the GIF search. With an MP4 address it is sent as a video of kind
// "gif"; without, as an image of type "image/gif".
struct Gif {
    QString id;
    QString previewUrl;
    QString url;
    qint64 width = 0;
    qint64 height = 0;
    std::optional<QString> mp4Url;

    static Gif fromJson(const JsonValue &json, const QString &path = {});
};
