#pragma once

#include "records/ChatFile.h"

#include <QtCore/QList>

#include <optional>

// One page of the files sent or received in chats.
struct ChatFilesPage {
    QList<ChatFile> files;
    std::optional<QString> nextCursor;

    static ChatFilesPage fromJson(const JsonValue &json, const QString &path = {});
};
