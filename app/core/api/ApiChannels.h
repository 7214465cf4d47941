#pragma once

#include "core/net/Page.h"
#include "records/ChannelAnalytics.h"
#include "records/Chat.h"
#include "records/DiscoverChannel.h"
#include "records/GroupMember.h"
#include "records/SimilarChannel.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

class ApiService;

// The endpoints of channels as such under "/api/v1/channels". Bans of
// subscribers are ApiGroups' ban operations with the channel flag.
class ApiChannels {
public:
    ApiChannels() = delete;

    // Visibility "public" or "private".
    static QCoro::Task<Chat> createChannel(ApiService &api, QString name, QString visibility,
                                           std::optional<QString> description);
    static QCoro::Task<Chat> updateChannel(ApiService &api, QString channelId, QString description,
                                           QString name);
    static QCoro::Task<> deleteChannel(ApiService &api, QString channelId);
    // The channel as the new subscriber sees it (there is no approval step).
    static QCoro::Task<Chat> subscribeChannel(ApiService &api, QString channelId);
    // Also how the account leaves a channel: with its own user id.
    static QCoro::Task<> unsubscribeChannel(ApiService &api, QString channelId, QString userId);
    static QCoro::Task<QList<GroupMember>> listChannelSubscribers(ApiService &api, QString channelId);
    static QCoro::Task<QList<SimilarChannel>> similarChannels(ApiService &api, QString channelId);
    // Only ever the first page.
    static QCoro::Task<Page<DiscoverChannel>> discoverChannels(ApiService &api);
    static QCoro::Task<ChannelAnalytics> channelAnalytics(ApiService &api, QString channelId);
    static QCoro::Task<> reportChannel(ApiService &api, QString channelId, QString reason,
                                       std::optional<QString> details);
};
