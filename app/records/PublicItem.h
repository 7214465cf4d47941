#pragma once

#include "records/JsonValue.h"

#include <optional>

// A drive item as a share code shows it to visitors.
struct PublicItem {
    QString id;
    bool isFolder = false;
    QString name;
    qint64 size = 0;
    std::optional<QString> mimeType;
    std::optional<QString> thumbnailUrl;
    std::optional<QString> posterUrl;
    std::optional<qint64> width;
    std::optional<qint64> height;
    QString createdAt;
    qint64 downloadCount = 0;
    qint64 viewCount = 0;

    static PublicItem fromJson(const JsonValue &json, const QString &path = {});
};
