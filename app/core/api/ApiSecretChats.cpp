/*
 * Sends the secret-chat requests through ApiService and checks only the shape of what comes back,
 * leaving the meaning of each JSON object to the caller. Paths come from one constant and a small
 * helper, bodies from JsonBody. No state is kept between calls. The coroutines hold their strings
 * by value, so these outlive the suspension, but the ApiService is held by reference and must live
 * until the task ends.
 */
#include "core/api/ApiSecretChats.h"

#include "core/api/ApiAnswers.h"
#include "core/api/ApiMessages.h"
#include "core/api/JsonBody.h"
#include "core/net/ApiService.h"

using namespace ApiAnswers;

namespace {

const QString kSecretChats = QStringLiteral("/api/v1/secret-chats");

// With id "c1" and action "close" the path is "/api/v1/secret-chats/c1/close".
QString secretChatPath(const QString &secretChatId, const QString &action)
{
    return kSecretChats + QLatin1Char('/') + ApiPath::segment(secretChatId) + QLatin1Char('/') +
           ApiPath::segment(action);
}

} // namespace

QByteArray ApiSecretChats::reportBody(const QString &reason, const std::optional<QString> &details,
                                      const QJsonArray &evidence)
{
    JsonBody body;
    ApiMessages::addReportBody(body, reason, details);
    // JsonBody keeps insertion order, so "evidence" follows whatever keys addReportBody wrote.
    body.add(QStringLiteral("evidence"), evidence);
    return body.text();
}

QCoro::Task<QList<QJsonObject>> ApiSecretChats::listSecretChats(ApiService &api)
{
    const ApiAnswer answer = co_await api.get(kSecretChats);
    QList<QJsonObject> chats;
    // Missing data and JSON null both mean no chats; other data that is not an array is an invalid
    // response.
    if (answer.data.isUndefined() || answer.data.isNull())
        co_return chats;
    if (!answer.data.isArray())
        throw ApiException::invalidResponse(200);
    for (const QJsonValue &chat : answer.data.toArray()) {
        // One entry that is not an object fails the whole call, and the chats gathered so far are
        // dropped.
        if (!chat.isObject())
            throw ApiException::invalidResponse(200);
        chats.append(chat.toObject());
    }
    co_return chats;
}

QCoro::Task<QJsonObject> ApiSecretChats::createSecretChat(ApiService &api, QString userId)
{
    const QByteArray body = JsonBody().add(QStringLiteral("user_id"), userId).text();
    const ApiAnswer answer = co_await api.request("POST", kSecretChats, body);
    co_return object(answer);
}

QCoro::Task<std::optional<QJsonObject>> ApiSecretChats::secretChatAction(ApiService &api,
                                                                         QString secretChatId, QString action)
{
    const ApiAnswer answer = co_await api.post(secretChatPath(secretChatId, action));
    co_return optObject(answer);
}

QCoro::Task<> ApiSecretChats::reportSecretChat(ApiService &api, QString secretChatId, QString reason,
                                               std::optional<QString> details, QJsonArray evidence)
{
    const QByteArray body = reportBody(reason, details, evidence);
    co_await api.request("POST", secretChatPath(secretChatId, QStringLiteral("report")), body);
}
