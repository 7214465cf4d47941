#pragma once

#include "records/JsonValue.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <optional>

// What an administrator may do: right key to boolean, a missing key meaning no.
// Keys outside the known eleven are kept as the server sent them.
struct AdminRights {
    QHash<QString, bool> values;

    static const QStringList &allKeys();
    // None for a missing value; otherwise an object of booleans or a type error.
    static std::optional<AdminRights> maybeFromJson(const JsonValue &json, const QString &path = {});
    bool has(const QString &key) const { return values.value(key, false); }
    // The rights an administrator of this kind of chat can hold, in key order.
    static QStringList keysFor(const QString &chatKind);

    bool operator==(const AdminRights &) const = default;
};

// Reads an object of booleans into a map; shared by the rights and permissions.
QHash<QString, bool> readBoolMap(const JsonValue &json, const QString &path);
