#pragma once

#include "core/net/Page.h"

#include <QCoro/QCoroTask>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

class ApiService;

// The device keys ("/api/v1/keys") and the to-device mailbox
// ("/api/v1/to-device") of end-to-end encryption. The server only relays:
// the secret-chat engine builds, encrypts and reads every payload.
class ApiKeys {
public:
    ApiKeys() = delete;

    // The type of every to-device message this client sends.
    static const QString kSecretType;

    // Publishes the object as it stands (it may be empty); the answer holds
    // the server's key counts.
    static QCoro::Task<QJsonObject> e2eUploadKeys(ApiService &api, QJsonObject keys);
    // User id → that user's device keys.
    static QCoro::Task<QJsonObject> e2eQueryKeys(ApiService &api, QStringList userIds);
    // Device id → one claimed key.
    static QCoro::Task<QJsonObject> e2eClaimKeys(ApiService &api, QStringList deviceIds);

    // `transactionId` is the id of the secret message inside, so a repeated
    // send carries the same one; `pushHint` ("call", "call_end") makes the
    // server wake the recipient.
    static QCoro::Task<> e2eSendToDevice(ApiService &api, QString transactionId, QJsonArray messages,
                                         std::optional<QString> pushHint = std::nullopt);
    // The events after `afterId`, up to 100, each object untouched. A page is
    // a one-time delivery: never answered from an offline copy.
    static QCoro::Task<Page<QJsonObject>> e2eToDevice(ApiService &api, qint64 afterId);
    static QCoro::Task<> e2eAckToDevice(ApiService &api, qint64 upToId);

private:
    static QCoro::Task<QJsonObject> objectMember(ApiService &api, QString path, QByteArray body, QString key);
};
