#pragma once

#include "records/JsonValue.h"

// One of a channel's most viewed posts.
struct TopPost {
    QString preview;
    QString type;
    qint64 viewCount = 0;
    qint64 commentCount = 0;

    static TopPost fromJson(const JsonValue &json, const QString &path = {});
};
