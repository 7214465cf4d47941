#pragma once

#include "records/Media.h"

#include <optional>

// One entry of the account's cloud drive: a file or a folder.
struct DriveItem {
    QString id;
    bool isFolder = false;
    QString name;
    // None at the top level.
    std::optional<QString> parentId;
    bool starred = false;
    // When the item went to the Trash; none outside the Trash. Kept as sent.
    std::optional<QString> trashedAt;
    qint64 size = 0;
    std::optional<qint64> childCount;
    std::optional<Media> media;
    bool inChats = false;
    qint64 linkCount = 0;
    QString updatedAt;

    static DriveItem fromJson(const JsonValue &json, const QString &path = {});
};
