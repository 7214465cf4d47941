#pragma once

#include "records/JsonValue.h"

#include <optional>

// A community: a group of chats under one owner.
struct Community {
    QString id;
    QString name;
    std::optional<QString> description;
    bool isOwner = false;
    qint64 chatCount = 0;

    static Community fromJson(const JsonValue &json, const QString &path = {});
};
