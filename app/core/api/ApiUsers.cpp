#include "core/api/ApiUsers.h"

#include "core/api/ApiAnswers.h"
#include "core/net/ApiService.h"

QCoro::Task<PublicUser> ApiUsers::findByUsername(ApiService &api, QString username)
{
    const ApiAnswer answer =
        co_await api.get(QStringLiteral("/api/v1/users/by-username?username=") + ApiPath::queryComponent(username));
    const QJsonObject user = ApiAnswers::object(answer);
    co_return ApiAnswers::decode([&] { return PublicUser::fromJson(JsonValue::fromQt(user)); });
}
