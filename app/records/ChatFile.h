#pragma once

#include "records/Media.h"

// One file sent or received in a chat message.
struct ChatFile {
    Media media;
    QString messageId;
    QString chatId;
    QString chatTitle;
    QString senderName;
    QString sentAt;

    static ChatFile fromJson(const JsonValue &json, const QString &path = {});
};
