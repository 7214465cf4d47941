/*
 * Reads and changes the account's communities and sets which community a chat belongs to. Requests
 * go out through ApiService and the answers are decoded into Community, CommunityPage or
 * ChatCommunity records. Most paths start from kCommunities; assigning a chat is the exception, as
 * it is a property of the chat.
 */
#include "core/api/ApiCommunities.h"

#include "core/api/ApiGroups.h"
#include "core/api/ApiRecords.h"
#include "core/api/JsonBody.h"

namespace {

const QString kCommunities = QStringLiteral("/api/v1/communities");

// Gives "/api/v1/communities/7" for the id "7"; the id is passed through ApiPath::segment so that
// it stays one part of the path.
QString communityPath(const QString &communityId)
{
    return kCommunities + QLatin1Char('/') + ApiPath::segment(communityId);
}

} // namespace

QCoro::Task<QList<Community>> ApiCommunities::listMyCommunities(ApiService &api)
{
    const ApiAnswer answer = co_await api.get(kCommunities);
    co_return ApiRecords::records<Community>(answer);
}

QCoro::Task<Community> ApiCommunities::createCommunity(ApiService &api, QString name)
{
    const ApiAnswer answer =
        co_await api.request("POST", kCommunities, JsonBody().add(QStringLiteral("name"), name).text());
    co_return ApiRecords::record<Community>(answer);
}

QCoro::Task<CommunityPage> ApiCommunities::getCommunity(ApiService &api, QString communityId)
{
    const ApiAnswer answer = co_await api.get(communityPath(communityId));
    co_return ApiRecords::record<CommunityPage>(answer);
}

QCoro::Task<Community> ApiCommunities::renameCommunity(ApiService &api, QString communityId, QString name)
{
    const ApiAnswer answer = co_await api.request("PATCH", communityPath(communityId),
                                                  JsonBody().add(QStringLiteral("name"), name).text());
    co_return ApiRecords::record<Community>(answer);
}

QCoro::Task<> ApiCommunities::deleteCommunity(ApiService &api, QString communityId)
{
    co_await api.remove(communityPath(communityId));
}

QCoro::Task<> ApiCommunities::removeCommunityChat(ApiService &api, QString communityId, QString chatId)
{
    // The two ids are made into segments separately, which keeps the slashes between them as
    // separators.
    co_await api.remove(communityPath(communityId) + QStringLiteral("/chats/") + ApiPath::segment(chatId));
}

QCoro::Task<std::optional<ChatCommunity>> ApiCommunities::setChatCommunity(ApiService &api, QString chatId,
                                                                           std::optional<QString> communityId)
{
    const QString path =
        QStringLiteral("/api/v1/chats/") + ApiPath::segment(chatId) + QStringLiteral("/community");
    const ApiAnswer answer = co_await api.request(
        "PUT", path,
        JsonBody().add(QStringLiteral("community_id"), ApiGroups::textOrNull(communityId)).text());
    // An answer without data is read as an empty object, so the lookup of "community" below works
    // in both cases.
    const QJsonObject data = ApiAnswers::optObject(answer).value_or(QJsonObject());
    co_return ApiAnswers::decode([&] {
        return ChatCommunity::maybeFromJson(JsonValue::fromQt(data.value(QStringLiteral("community"))));
    });
}
