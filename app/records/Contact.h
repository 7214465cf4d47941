#pragma once

#include "records/PublicUser.h"

// One saved contact; its own name, when saved, is shown instead of the user's.
struct Contact {
    PublicUser user;
    std::optional<QString> displayName;
    QString source;

    static Contact fromJson(const JsonValue &json, const QString &path = {});
};
