#pragma once

#include "records/PublicUser.h"

// The people for whom one privacy setting does not apply; an exception wins over
// the setting itself.
struct PrivacyExceptions {
    QList<PublicUser> always;
    QList<PublicUser> never;

    static PrivacyExceptions fromJson(const JsonValue &json, const QString &path = {});
    bool isEmpty() const { return always.isEmpty() && never.isEmpty(); }
};
