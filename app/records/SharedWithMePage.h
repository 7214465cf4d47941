#pragma once

#include "records/SharedWithMe.h"

#include <QtCore/QList>

// One page of the items shared with the account.
struct SharedWithMePage {
    QList<SharedWithMe> items;
    std::optional<QString> nextCursor;

    static SharedWithMePage fromJson(const JsonValue &json, const QString &path = {});
};
