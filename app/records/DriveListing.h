#pragma once

#include "records/DriveItem.h"
#include "records/PathCrumb.h"

#include <QtCore/QList>

// One page of a drive folder or section.
struct DriveListing {
    QList<DriveItem> items;
    // None on the last page.
    std::optional<QString> nextCursor;
    // The listed folder's ancestors, outermost first, ending with the folder.
    QList<PathCrumb> path;

    static DriveListing fromJson(const JsonValue &json, const QString &path = {});
};
