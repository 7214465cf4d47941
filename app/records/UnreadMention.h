#pragma once

#include <QtCore/QString>

// One unread mention of the signed-in user in a chat.
struct UnreadMention {
    QString messageId;
    qint64 sequence = 0;
    bool operator==(const UnreadMention &) const = default;
};
