#pragma once

#include "records/JsonValue.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <optional>

// What members may do: permission key to boolean, a missing key meaning yes.
// Keys outside the known fourteen are kept as the server sent them.
struct GroupPermissions {
    QHash<QString, bool> values;

    static const QStringList &allKeys();
    // The first eight keys: the kinds of content a member may send.
    static const QStringList &sendKeys();
    static std::optional<GroupPermissions> maybeFromJson(const JsonValue &json, const QString &path = {});
    bool allows(const QString &key) const { return values.value(key, true); }
    int allowedCount() const;
    GroupPermissions withValue(const QString &key, bool value) const;

    bool operator==(const GroupPermissions &) const = default;
};
