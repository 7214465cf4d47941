/*
 * Fetches the server's configuration document through document() and picks one setting out of it
 * per reader.
 */
#include "core/api/ApiAppConfig.h"

#include "core/api/ApiAnswers.h"
#include "core/net/ApiService.h"

QCoro::Task<QJsonObject> ApiAppConfig::document(ApiService &api)
{
    const ApiAnswer answer = co_await api.get(QStringLiteral("/api/v1/app/config"));
    // An answer without an object becomes an empty document, so the readers find their keys
    // missing and give false or nullopt instead of throwing. A failed request still raises its
    // exception.
    co_return ApiAnswers::optObject(answer).value_or(QJsonObject());
}

QCoro::Task<bool> ApiAppConfig::secretChatsEnabled(ApiService &api)
{
    const QJsonObject config = co_await document(api);
    co_return config.value(QStringLiteral("secret_chats")) == QJsonValue(true);
}

QCoro::Task<std::optional<QJsonObject>> ApiAppConfig::updatePromptConfig(ApiService &api)
{
    const QJsonObject config = co_await document(api);
    const QJsonValue prompt = config.value(QStringLiteral("update_prompt"));
    if (!prompt.isObject())
        co_return std::nullopt;
    co_return prompt.toObject();
}

QCoro::Task<std::optional<QString>> ApiAppConfig::ipCountry(ApiService &api)
{
    const QJsonObject config = co_await document(api);
    co_return ApiAnswers::optText(config, QStringLiteral("country"));
}
