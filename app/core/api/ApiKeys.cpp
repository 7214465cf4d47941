/*
 * Carries device keys and to-device messages between the encryption engine and the server, leaving
 * the key objects and events as raw JSON. Query and claim share objectMember, which takes one
 * named object out of the answer. The mailbox is read by id: e2eToDevice asks for what follows an
 * id and e2eAckToDevice names the last id dealt with. The path constants and kSecretType are built
 * at program start, so no static initialiser elsewhere may call in here.
 */
#include "core/api/ApiKeys.h"

#include "core/api/ApiAnswers.h"
#include "core/api/JsonBody.h"
#include "core/net/ApiService.h"

using namespace ApiAnswers;

const QString ApiKeys::kSecretType = QStringLiteral("secret.v1");

namespace {

const QString kKeys = QStringLiteral("/api/v1/keys");
const QString kToDevice = QStringLiteral("/api/v1/to-device");

// The converter handed to requestPage: the record type is the raw object itself, so there is
// nothing to convert.
QJsonObject sameObject(const QJsonObject &event)
{
    return event;
}

} // namespace

QCoro::Task<QJsonObject> ApiKeys::objectMember(ApiService &api, QString path, QByteArray body, QString key)
{
    const ApiAnswer answer = co_await api.request("POST", path, body);
    const QJsonValue member = object(answer).value(key);
    // A missing key reads as undefined, so this one check covers absent, null and wrongly typed
    // members. With key "users", the answer {"users": []} throws, while {"users": {}} gives an
    // empty object.
    if (!member.isObject())
        throw ApiException::invalidResponse(200);
    co_return member.toObject();
}

QCoro::Task<QJsonObject> ApiKeys::e2eUploadKeys(ApiService &api, QJsonObject keys)
{
    const ApiAnswer answer = co_await api.post(kKeys + QStringLiteral("/upload"), keys);
    co_return object(answer);
}

QCoro::Task<QJsonObject> ApiKeys::e2eQueryKeys(ApiService &api, QStringList userIds)
{
    const QByteArray body =
        JsonBody().add(QStringLiteral("user_ids"), QJsonArray::fromStringList(userIds)).text();
    QJsonObject users =
        co_await objectMember(api, kKeys + QStringLiteral("/query"), body, QStringLiteral("users"));
    co_return users;
}

QCoro::Task<QJsonObject> ApiKeys::e2eClaimKeys(ApiService &api, QStringList deviceIds)
{
    const QByteArray body =
        JsonBody().add(QStringLiteral("device_ids"), QJsonArray::fromStringList(deviceIds)).text();
    QJsonObject keys =
        co_await objectMember(api, kKeys + QStringLiteral("/claim"), body, QStringLiteral("keys"));
    co_return keys;
}

QCoro::Task<> ApiKeys::e2eSendToDevice(ApiService &api, QString transactionId, QJsonArray messages,
                                       std::optional<QString> pushHint)
{
    JsonBody body;
    body.add(QStringLiteral("txn_id"), transactionId);
    body.add(QStringLiteral("type"), kSecretType);
    // Presence decides, not content: without a hint the key is left out rather than sent as null.
    if (pushHint)
        body.add(QStringLiteral("push"), *pushHint);
    body.add(QStringLiteral("messages"), messages);
    co_await api.request("POST", kToDevice, body.text());
}

QCoro::Task<Page<QJsonObject>> ApiKeys::e2eToDevice(ApiService &api, qint64 afterId)
{
    // An afterId of 41 gives "?after=41&limit=100"; a longer backlog takes further calls with a
    // higher id.
    const QString path =
        kToDevice + QStringLiteral("?after=") + QString::number(afterId) + QStringLiteral("&limit=100");
    Page<QJsonObject> page = co_await api.requestPage<QJsonObject>(path, &sameObject);
    co_return page;
}

QCoro::Task<> ApiKeys::e2eAckToDevice(ApiService &api, qint64 upToId)
{
    const QByteArray body = JsonBody().add(QStringLiteral("up_to_id"), upToId).text();
    co_await api.request("POST", kToDevice + QStringLiteral("/ack"), body);
}
