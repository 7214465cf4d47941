/*
 * Turns operations on channels into requests on ApiService and decodes the answers into records. A
 * method takes its path from kChannels or channelPath, adds a JSON body where there is something
 * to send, awaits the request and hands the answer to ApiRecords. No state is kept between calls.
 * Texts are taken by value so that they live in the coroutine frame across co_await; the
 * ApiService is only referenced and must outlive the task.
 */
#include "core/api/ApiChannels.h"

#include "core/api/ApiGroups.h"
#include "core/api/ApiRecords.h"
#include "core/api/JsonBody.h"

namespace {

const QString kChannels = QStringLiteral("/api/v1/channels");

// Leaves the path to the helper shared with groups; the true argument asks for the channel form.
QString channelPath(const QString &channelId)
{
    return ApiGroups::groupOrChannelPath(channelId, true);
}

} // namespace

QCoro::Task<Chat> ApiChannels::createChannel(ApiService &api, QString name, QString visibility,
                                             std::optional<QString> description)
{
    JsonBody body;
    body.add(QStringLiteral("name"), name);
    // The key is added even when there is no description, so the body has the same three keys each
    // time.
    body.add(QStringLiteral("description"), ApiGroups::textOrNull(description));
    body.add(QStringLiteral("visibility"), visibility);
    const ApiAnswer answer = co_await api.request("POST", kChannels, body.text());
    co_return ApiRecords::record<Chat>(answer);
}

// Both texts are sent on every update, so a caller that changes one passes the current value of
// the other. The description comes before the name here, while createChannel takes the name first;
// as both are QStrings, the compiler does not notice a swap.
QCoro::Task<Chat> ApiChannels::updateChannel(ApiService &api, QString channelId, QString description,
                                             QString name)
{
    JsonBody body;
    body.add(QStringLiteral("name"), name);
    body.add(QStringLiteral("description"), description);
    const ApiAnswer answer = co_await api.request("PATCH", channelPath(channelId), body.text());
    co_return ApiRecords::record<Chat>(answer);
}

QCoro::Task<> ApiChannels::deleteChannel(ApiService &api, QString channelId)
{
    co_await api.remove(channelPath(channelId));
}

QCoro::Task<Chat> ApiChannels::subscribeChannel(ApiService &api, QString channelId)
{
    const ApiAnswer answer = co_await api.post(channelPath(channelId) + QStringLiteral("/subscribe"));
    co_return ApiRecords::record<Chat>(answer);
}

QCoro::Task<> ApiChannels::unsubscribeChannel(ApiService &api, QString channelId, QString userId)
{
    // The user id becomes one path segment of its own, behind the channel's path.
    co_await api.remove(channelPath(channelId) + QStringLiteral("/subscribers/") + ApiPath::segment(userId));
}

QCoro::Task<QList<GroupMember>> ApiChannels::listChannelSubscribers(ApiService &api, QString channelId)
{
    const ApiAnswer answer = co_await api.get(channelPath(channelId) + QStringLiteral("/subscribers"));
    co_return ApiRecords::records<GroupMember>(answer);
}

QCoro::Task<QList<SimilarChannel>> ApiChannels::similarChannels(ApiService &api, QString channelId)
{
    const ApiAnswer answer = co_await api.get(channelPath(channelId) + QStringLiteral("/similar"));
    co_return ApiRecords::records<SimilarChannel>(answer);
}

QCoro::Task<Page<DiscoverChannel>> ApiChannels::discoverChannels(ApiService &api)
{
    Page<DiscoverChannel> page = co_await api.requestPage<DiscoverChannel>(
        kChannels + QStringLiteral("/discover"), &fromQtJson<DiscoverChannel>);
    co_return page;
}

QCoro::Task<ChannelAnalytics> ApiChannels::channelAnalytics(ApiService &api, QString channelId)
{
    const ApiAnswer answer = co_await api.get(channelPath(channelId) + QStringLiteral("/analytics"));
    co_return ApiRecords::record<ChannelAnalytics>(answer);
}

QCoro::Task<> ApiChannels::reportChannel(ApiService &api, QString channelId, QString reason,
                                         std::optional<QString> details)
{
    co_await api.request("POST", channelPath(channelId) + QStringLiteral("/reports"),
                         ApiGroups::reportBody(reason, details));
}
