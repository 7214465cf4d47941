#pragma once

#include "records/JsonValue.h"

// The kinds of files the storage figures are split into.
enum class UsageCategory { Photos, Videos, Documents, Audio, Other };

// The bytes and files of one category of the drive.
struct CategoryUsage {
    UsageCategory category = UsageCategory::Other;
    qint64 bytes = 0;
    qint64 files = 0;

    static CategoryUsage fromJson(const JsonValue &json, const QString &path = {});
    bool operator==(const CategoryUsage &) const = default;
};
