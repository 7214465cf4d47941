#pragma once

#include "records/Chat.h"
#include "records/Media.h"
#include "records/Message.h"
#include "records/PublicUser.h"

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
