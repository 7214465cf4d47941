/*
 * Looks up, reports and blocks other users, each call being one request through ApiService.
 * Lookups and the block list are parsed into PublicUser records, while reporting, blocking and
 * unblocking return nothing, so failure can show only as an exception. The calls share no state.
 */
#include "core/api/ApiUsers.h"

#include "core/api/ApiMessages.h"
#include "core/api/ApiRecords.h"
#include "core/api/JsonBody.h"
#include "core/net/ApiService.h"

using namespace Qt::StringLiterals;

namespace {

QString userPath(const QString &userId)
{
    return u"/api/v1/users/"_s + ApiPath::segment(userId);
}

// Blocks have their own root but are keyed by the user's id, so unblocking needs no separate block
// id.
QString blockPath(const QString &userId)
{
    return u"/api/v1/blocks/"_s + ApiPath::segment(userId);
}

} // namespace

QCoro::Task<PublicUser> ApiUsers::getUser(ApiService &api, QString userId)
{
    const ApiAnswer answer = co_await api.get(userPath(userId));
    co_return ApiRecords::one(answer, &PublicUser::fromJson);
}

QCoro::Task<PublicUser> ApiUsers::findByUsername(ApiService &api, QString username)
{
    // The name goes into the query, so it is encoded as a query component and not as a path
    // segment.
    const ApiAnswer answer =
        co_await api.get(u"/api/v1/users/by-username?username="_s + ApiPath::queryComponent(username));
    co_return ApiRecords::one(answer, &PublicUser::fromJson);
}

QCoro::Task<> ApiUsers::reportUser(ApiService &api, QString userId, QString reason,
                                   std::optional<QString> details)
{
    // A user report reads like a message report.
    JsonBody body;
    // Sharing this helper keeps the reason and details keys the same in user, message and
    // secret-chat reports.
    ApiMessages::addReportBody(body, reason, details);
    co_await api.request("POST", userPath(userId) + u"/reports"_s, body.text());
}

QCoro::Task<QList<PublicUser>> ApiUsers::listBlocked(ApiService &api)
{
    const ApiAnswer answer = co_await api.get(u"/api/v1/blocks"_s);
    co_return ApiRecords::list(answer, &PublicUser::fromJson);
}

QCoro::Task<> ApiUsers::blockUser(ApiService &api, QString userId)
{
    co_await api.put(blockPath(userId));
}

QCoro::Task<> ApiUsers::unblockUser(ApiService &api, QString userId)
{
    co_await api.remove(blockPath(userId));
}
