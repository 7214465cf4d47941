#pragma once

#include "records/ChatCommunity.h"
#include "records/Community.h"
#include "records/CommunityPage.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

class ApiService;

// The account's communities under "/api/v1/communities", and moving a chat
// into or out of one.
class ApiCommunities {
public:
    ApiCommunities() = delete;

    static QCoro::Task<QList<Community>> listMyCommunities(ApiService &api);
    static QCoro::Task<Community> createCommunity(ApiService &api, QString name);
    // The community with the chats the account may see.
    static QCoro::Task<CommunityPage> getCommunity(ApiService &api, QString communityId);
    static QCoro::Task<Community> renameCommunity(ApiService &api, QString communityId, QString name);
    static QCoro::Task<> deleteCommunity(ApiService &api, QString communityId);
    static QCoro::Task<> removeCommunityChat(ApiService &api, QString communityId, QString chatId);
    // No community takes the chat out of its community; gives the chat's
    // community afterwards, if any.
    static QCoro::Task<std::optional<ChatCommunity>> setChatCommunity(ApiService &api, QString chatId,
                                                                      std::optional<QString> communityId);
};
