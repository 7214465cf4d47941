#pragma once

#include "records/JsonValue.h"

// One question of the help document with its answer.
struct FaqEntry {
    QString question;
    QString answer;

    // Both texts are required: the help screen has nothing to show without them.
    static FaqEntry fromJson(const JsonValue &json, const QString &path = {});
    bool operator==(const FaqEntry &) const = default;
};
