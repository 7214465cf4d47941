#pragma once

#include "records/JsonValue.h"

#include <QtCore/QStringList>

#include <optional>

// The event a service message reports ("member_joined", "title_changed", ...).
struct ServiceInfo {
    QString action;
    QString actorId;
    QStringList targetIds;
    std::optional<QString> title;
    std::optional<QString> messageId;

    // None unless the value is an object. Mistyped action and actor read as empty
    // texts and only the text elements of target_ids are kept.
    static std::optional<ServiceInfo> tryParse(const JsonValue &json, const QString &path = {});
    bool operator==(const ServiceInfo &) const = default;
};
