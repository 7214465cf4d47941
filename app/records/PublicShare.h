#pragma once

#include "records/AccessRequest.h"
#include "records/PathCrumb.h"
#include "records/PublicItem.h"
#include "records/PublicOwner.h"
#include "records/ShareLink.h"

#include <QtCore/QList>

#include <optional>

// The public page of a share code as one visitor sees it. Members of an
// unexpected type read as their default: the page must open whatever the
// share holds.
struct PublicShare {
    QString code;
    LinkAccess access = LinkAccess::Approved;
    bool requiresPassword = false;
    bool requiresApproval = false;
    AccessStatus accessStatus = AccessStatus::None;
    PublicOwner owner;
    // Seconds the visitor waits before a download.
    qint64 waitSeconds = 0;
    // What the download presents after the wait.
    std::optional<QString> ticket;
    // None while the share is locked.
    std::optional<PublicItem> item;
    // One page of the folder shown (folder shares).
    std::optional<QList<PublicItem>> children;
    std::optional<QString> nextCursor;
    // Breadcrumbs of the folder shown, the shared folder first.
    std::optional<QList<PathCrumb>> path;

    static PublicShare fromJson(const JsonValue &json, const QString &path = {});
};
