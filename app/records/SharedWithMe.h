#pragma once

#include "records/PublicItem.h"
#include "records/PublicOwner.h"

// One item that someone shared with the account through a link.
struct SharedWithMe {
    QString linkCode;
    QString linkUrl;
    PublicItem item;
    PublicOwner owner;

    static SharedWithMe fromJson(const JsonValue &json, const QString &path = {});
};
