#pragma once

#include "records/JsonValue.h"

#include <QtCore/QJsonObject>

// One link of a profile: the address as typed and a caption shown in its place.
struct ProfileLink {
    QString url;
    QString caption;

    static ProfileLink fromJson(const JsonValue &json, const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const ProfileLink &) const = default;
};
