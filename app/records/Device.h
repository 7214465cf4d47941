#pragma once

#include "records/JsonValue.h"

#include <optional>

// One signed-in device of the account.
struct Device {
    QString id;
    QString platform;
    QString deviceName;
    QString lastSeenAt; // kept as the text; the devices screen parses it
    bool isCurrent = false;
    std::optional<QString> appVersion;
    QString signedInVia;

    static Device fromJson(const JsonValue &json, const QString &path = {});
};
