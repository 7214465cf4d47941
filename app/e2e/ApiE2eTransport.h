/*
 * Declares a transport whose requests are coroutines to be awaited, while incoming events and
 * reconnects arrive as signals of the base class. Arguments are taken by value, so that they live
 * in the coroutine and outlast its suspensions.
 */
#pragma once

#include "e2e/E2eTransport.h"

#include <QtCore/QPointer>

class ApiService;
class WebSocketService;

// The secret-chat transport over the account's REST client and event socket.
class ApiE2eTransport : public E2eTransport {
    Q_OBJECT
public:
    // Neither service is owned. The socket may be null and is not kept, only connected to.
    ApiE2eTransport(ApiService *api, WebSocketService *ws, QObject *parent = nullptr);

    QCoro::Task<ToDevicePage> pullToDevice(qint64 after) override;
    QCoro::Task<> ackToDevice(qint64 upToId) override;
    QCoro::Task<QJsonObject> uploadKeys(QJsonObject body) override;
    QCoro::Task<QJsonObject> claimKeys(QStringList deviceIds) override;
    QCoro::Task<QJsonObject> queryKeys(QStringList userIds) override;
    QCoro::Task<> sendSecret(QString transactionId, QJsonArray messages,
                             std::optional<QString> push) override;
    QCoro::Task<QString> uploadSecretFile(QString filePath, QString secretChatId,
                                          std::function<bool()> isCancelled) override;
    QCoro::Task<> downloadSecretFile(QString mediaId, QString filePath, qint64 maxBytes) override;
    QCoro::Task<> secretMediaReceived(QString mediaId) override;
    QCoro::Task<QList<QJsonObject>> listSecretChats() override;
    QCoro::Task<QJsonObject> createSecretChat(QString userId) override;
    QCoro::Task<QJsonObject> acceptSecretChat(QString chatId) override;
    QCoro::Task<> declineSecretChat(QString chatId) override;
    QCoro::Task<> closeSecretChat(QString chatId) override;
    QCoro::Task<> reportSecretChat(QString chatId, QString reason, std::optional<QString> details,
                                   QJsonArray evidence) override;
    QCoro::Task<bool> secretChatsEnabled() override;

private:
    // Gives the client or throws std::runtime_error when it is gone; requests go through this
    // instead of reading m_api.
    ApiService &api();

    // Turns null by itself when the client is destroyed, which is what api() tests.
    QPointer<ApiService> m_api;
};
