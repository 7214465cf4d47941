#pragma once

#include "records/ChatPreview.h"
#include "records/Invite.h"
#include "records/JoinOutcome.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QString>

class ApiService;
class JsonBody;

// The invite links of groups and channels (the channel flag picks
// "/api/v1/channels/" over "/api/v1/groups/"), what a link leads to, and
// joining by link or as anyone for a public group.
class ApiInvites {
public:
    ApiInvites() = delete;

    // Revoked links included.
    static QCoro::Task<QList<Invite>> listInvites(ApiService &api, QString chatId, bool channel);
    // The options object of the invite sheet goes out unchanged, in its key order.
    static QCoro::Task<Invite> createInvite(ApiService &api, QString chatId, bool channel, JsonBody options);
    static QCoro::Task<Invite> updateInvite(ApiService &api, QString chatId, QString code, JsonBody options,
                                            bool channel);
    static QCoro::Task<> revokeInvite(ApiService &api, QString groupId, QString code);
    static QCoro::Task<> revokeChannelInvite(ApiService &api, QString channelId, QString code);
    static QCoro::Task<ChatPreview> previewInvite(ApiService &api, QString code);
    // The joined chat, or an outcome without one while an administrator decides.
    static QCoro::Task<JoinOutcome> joinByInvite(ApiService &api, QString code);
    static QCoro::Task<JoinOutcome> joinPublicGroup(ApiService &api, QString chatId);
};
