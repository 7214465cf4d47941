#pragma once

#include "models/Chat.h"
#include "models/Media.h"
#include "models/Message.h"
#include "models/PublicUser.h"

#include <QtCore/QHash>
#include <QtCore/QList>

// The answer of global search.
struct SearchResults {
    QList<PublicUser> users;
    QList<Chat> chats;
    QList<Chat> channels;
    QList<Message> messages;
    QList<Media> files;
    QHash<QString, QString> senderNames; // message id to sender name

    static SearchResults fromJson(const JsonValue &json, const QString &path = {});
};
