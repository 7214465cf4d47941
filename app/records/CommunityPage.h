#pragma once

#include "records/Community.h"
#include "records/CommunityChat.h"

#include <QtCore/QList>

// One community with the chats the account can see.
struct CommunityPage {
    Community community;
    QList<CommunityChat> chats;
    qint64 privateChatCount = 0;

    static CommunityPage fromJson(const JsonValue &json, const QString &path = {});
};
