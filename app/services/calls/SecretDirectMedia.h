#pragma once

#include "services/calls/DirectTransfers.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>

class ApiService;
class SecretChats;

// The direct media of one secret-chat engine: lends the engine's messages,
// control payloads and storage to the direct transfers, and runs them on the
// engine's signals (a file ready to fetch, a file waiting, a control payload,
// a message gone). Lives no longer than the engine.
class SecretDirectMedia : public QObject, public DirectTransferHost {
    Q_OBJECT
public:
    SecretDirectMedia(SecretChats *engine, ApiService *api, QObject *parent = nullptr);
    ~SecretDirectMedia() override;

    DirectTransfers &transfers() { return *m_transfers; }

    std::optional<Message> message(const QString &chatId, const QString &messageId) override;
    void setState(const QString &chatId, const QString &messageId, const QString &state,
                  const std::optional<QString> &path = std::nullopt) override;
    QCoro::Task<> sendXfer(QString chatId, QString messageId, QString action, QJsonObject extra) override;
    QCoro::Task<QJsonArray> fetchIceServers() override;
    QCoro::Task<> decryptFile(QString encrypted, QString plain, QString chatId, QString messageId) override;
    QCoro::Task<QString> sealMedia(QString plain, QString chatId, QString messageId, QString name) override;
    bool isOpen() const override;

private:
    QPointer<SecretChats> m_engine;
    QPointer<ApiService> m_api;
    std::unique_ptr<DirectTransfers> m_transfers;
};
