#pragma once

#include "records/JsonValue.h"

// One step of a drive path (breadcrumbs), root first.
struct PathCrumb {
    QString id;
    QString name;

    static PathCrumb fromJson(const JsonValue &json, const QString &path = {});
    bool operator==(const PathCrumb &) const = default;
};
