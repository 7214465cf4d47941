#pragma once

#include "records/Media.h"

// A file of the account that its owner removed from chats while letting
// people ask for it back.
struct RemovedFile {
    Media media;
    qint64 requestCount = 0;
    bool requestsOpen = false;
    QString removedAt;

    static RemovedFile fromJson(const JsonValue &json, const QString &path = {});
};
