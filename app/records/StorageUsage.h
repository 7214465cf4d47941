#pragma once

#include "records/CategoryUsage.h"

#include <QtCore/QList>

#include <optional>

// How full the drive is, derived from the figures; never sent.
enum class UsageLevel { Ok, Near, Full, Over };

// The account's drive quota figures.
struct StorageUsage {
    qint64 used = 0;
    qint64 limit = 0;
    bool overLimit = false;
    QList<CategoryUsage> categories;
    qint64 trashBytes = 0;
    // Whether the answer carried a limit: without one nothing is known to be
    // full (a real limit of 0 is full).
    bool limitKnown = true;

    static StorageUsage fromJson(const JsonValue &json, const QString &path = {});

    // New figures pushed by the server: the over-limit flag follows them,
    // categories and Trash bytes stay.
    StorageUsage withFigures(qint64 newUsed, qint64 newLimit) const;
    UsageLevel level() const;
    // Uploads wait while the drive is full or over its limit.
    static bool uploadsBlocked(const std::optional<StorageUsage> &usage);
};
