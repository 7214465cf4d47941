/*
 * Sends the call requests and decodes their answers. callPath builds the address of one call, and
 * callAnswer sends a request and reads a Call from it, which starting, getting and joining share.
 * Leaving, declining and ending only post and ignore the answer's content.
 */
#include "core/api/ApiCalls.h"

#include "core/api/ApiAnswers.h"
#include "core/api/JsonBody.h"
#include "core/net/ApiService.h"

#include <QtCore/QJsonArray>

using namespace ApiAnswers;

namespace {

const QString kCalls = QStringLiteral("/api/v1/calls");

} // namespace

// callPath("c1", "join") gives /api/v1/calls/c1/join, and an empty action gives the call itself.
// Only the id is encoded; the action is appended as it stands, so it should be a fixed word.
QString ApiCalls::callPath(const QString &callId, const QString &action)
{
    QString path = kCalls + QLatin1Char('/') + ApiPath::segment(callId);
    if (!action.isEmpty())
        path += QLatin1Char('/') + action;
    return path;
}

QCoro::Task<Call> ApiCalls::callAnswer(ApiService &api, QByteArray method, QString path,
                                       std::optional<QByteArray> body)
{
    const ApiAnswer answer = co_await api.request(method, path, body);
    // The object check comes before the record builder, so an answer without data fails as
    // "invalid_response" without reaching Call::fromJson.
    const QJsonObject call = object(answer);
    co_return decode([&] { return Call::fromJson(JsonValue::fromQt(call)); });
}

QCoro::Task<Call> ApiCalls::startCall(ApiService &api, QString chatId, QString type)
{
    JsonBody body;
    body.add(QStringLiteral("chat_id"), chatId);
    body.add(QStringLiteral("type"), type);
    Call call = co_await callAnswer(api, "POST", kCalls, body.text());
    co_return call;
}

QCoro::Task<Call> ApiCalls::getCall(ApiService &api, QString callId)
{
    const QString path = callPath(callId);
    Call call = co_await callAnswer(api, "GET", path);
    co_return call;
}

QCoro::Task<Page<CallLogEntry>> ApiCalls::listCalls(ApiService &api)
{
    // Not a coroutine itself: it hands on the task of requestPage, so there is no frame of its own
    // to keep alive.
    return api.requestPage<CallLogEntry>(kCalls, &fromQtJson<CallLogEntry>);
}

QCoro::Task<Call> ApiCalls::joinCall(ApiService &api, QString callId)
{
    const QString path = callPath(callId, QStringLiteral("join"));
    Call call = co_await callAnswer(api, "POST", path);
    co_return call;
}

QCoro::Task<> ApiCalls::leaveCall(ApiService &api, QString callId)
{
    co_await api.post(callPath(callId, QStringLiteral("leave")));
}

QCoro::Task<> ApiCalls::declineCall(ApiService &api, QString callId)
{
    co_await api.post(callPath(callId, QStringLiteral("decline")));
}

QCoro::Task<> ApiCalls::endCallForAll(ApiService &api, QString callId)
{
    co_await api.post(callPath(callId, QStringLiteral("end")));
}

QCoro::Task<QList<QJsonObject>> ApiCalls::iceServers(ApiService &api)
{
    const ApiAnswer answer = co_await api.get(kCalls + QStringLiteral("/ice-servers"));
    // A missing key gives an undefined value, which fails the array test below like any wrong
    // type. An empty array is accepted and gives an empty list.
    const QJsonValue list = object(answer).value(QStringLiteral("ice_servers"));
    if (!list.isArray())
        throw ApiException::invalidResponse(200);
    QList<QJsonObject> servers;
    for (const QJsonValue &server : list.toArray()) {
        // WebRTC takes server entries as objects only; anything else is a
        // broken answer, not something to hand on.
        if (!server.isObject())
            throw ApiException::invalidResponse(200);
        servers.append(server.toObject());
    }
    co_return servers;
}
