#pragma once

#include "records/JsonValue.h"

#include <QtCore/QDateTime>

// One message of the account's conversation with the support team.
struct SupportMessage {
    QString id;
    QString author; // "staff" for the support team, anything else is the account
    QString body;
    QDateTime createdAt;

    // All four keys are required; a creation time that does not parse is refused.
    static SupportMessage fromJson(const JsonValue &json, const QString &path = {});
    bool fromStaff() const { return author == QLatin1String("staff"); }
    bool operator==(const SupportMessage &) const = default;
};
