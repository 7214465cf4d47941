/*
 * Carries out the secret-chat transport by passing each call to the REST helpers and turning
 * socket events into the base class's signals. Requests get their client through api(), which
 * throws once that client is destroyed; inside a coroutine the error reaches whoever awaits the
 * task. Most calls only forward their arguments, while paging, accepting a chat and uploading a
 * file add rules of their own.
 */
#include "e2e/ApiE2eTransport.h"

#include "core/api/ApiAppConfig.h"
#include "core/api/ApiKeys.h"
#include "core/api/ApiMedia.h"
#include "core/api/ApiSecretChats.h"
#include "core/net/ApiException.h"
#include "core/net/ApiService.h"
#include "core/net/WebSocketService.h"
#include "e2e/SecretMediaTools.h"

#include <QtCore/QPointer>

#include <stdexcept>

ApiE2eTransport::ApiE2eTransport(ApiService *api, WebSocketService *ws, QObject *parent)
    : E2eTransport(parent), m_api(api)
{
    // Without a socket the transport still serves requests but emits nothing by itself. Other
    // kinds of socket events are filtered out here, and a newly opened socket is reported as a
    // reconnect, the first one included.
    if (ws) {
        connect(ws, &WebSocketService::eventReceived, this, [this](const WsEvent &e) {
            if (isE2eEvent(e.event()))
                emit received(E2eEvent{e.event(), e.data()});
        });
        connect(ws, &WebSocketService::opened, this, &E2eTransport::reconnected);
    }
}

ApiService &ApiE2eTransport::api()
{
    if (!m_api)
        throw std::runtime_error("the API client is gone");
    return *m_api;
}

QCoro::Task<ToDevicePage> ApiE2eTransport::pullToDevice(qint64 after)
{
    const Page<QJsonObject> page = co_await ApiKeys::e2eToDevice(api(), after);
    ToDevicePage result;
    result.items = page.data;
    // The cursor comes as text: "1523" becomes 1523. One that is missing or not a number leaves
    // next as it was constructed, and the items are still returned.
    if (page.nextCursor) {
        bool ok = false;
        const qint64 next = page.nextCursor->toLongLong(&ok);
        if (ok)
            result.next = next;
    }
    co_return result;
}

QCoro::Task<> ApiE2eTransport::ackToDevice(qint64 upToId)
{
    // Call this only after the messages up to this id are committed to the store, because the
    // server drops what is acknowledged.
    co_await ApiKeys::e2eAckToDevice(api(), upToId);
}

QCoro::Task<QJsonObject> ApiE2eTransport::uploadKeys(QJsonObject body)
{
    co_return co_await ApiKeys::e2eUploadKeys(api(), std::move(body));
}

QCoro::Task<QJsonObject> ApiE2eTransport::claimKeys(QStringList deviceIds)
{
    co_return co_await ApiKeys::e2eClaimKeys(api(), std::move(deviceIds));
}

QCoro::Task<QJsonObject> ApiE2eTransport::queryKeys(QStringList userIds)
{
    co_return co_await ApiKeys::e2eQueryKeys(api(), std::move(userIds));
}

QCoro::Task<> ApiE2eTransport::sendSecret(QString transactionId, QJsonArray messages,
                                          std::optional<QString> push)
{
    co_await ApiKeys::e2eSendToDevice(api(), std::move(transactionId), std::move(messages), std::move(push));
}

QCoro::Task<QString> ApiE2eTransport::uploadSecretFile(QString filePath, QString secretChatId,
                                                       std::function<bool()> isCancelled)
{
    // Through the app's one upload client: a large file goes out in parts
    // read straight from the file, each retried on its own. The client
    // outlives this transport; the transport going (the engine shut down)
    // cancels the upload.
    QPointer<ApiE2eTransport> self(this);
    SecretMediaTools::UploadControl control;
    // The transport is checked first, so once it is gone the caller's callback is no longer asked.
    // An empty callback means the caller never cancels.
    control.isCancelled = [self, isCancelled = std::move(isCancelled)] {
        return !self || (isCancelled && isCancelled());
    };
    // The generic content type says nothing about what the file holds.
    co_return co_await SecretMediaTools::installed().upload(
        api(), filePath, QStringLiteral("application/octet-stream"), secretChatId, std::move(control));
}

QCoro::Task<> ApiE2eTransport::downloadSecretFile(QString mediaId, QString filePath, qint64 maxBytes)
{
    co_await api().downloadMediaTo(std::move(mediaId), std::move(filePath), maxBytes);
}

QCoro::Task<> ApiE2eTransport::secretMediaReceived(QString mediaId)
{
    co_await ApiMedia::secretMediaReceived(api(), std::move(mediaId));
}

QCoro::Task<QList<QJsonObject>> ApiE2eTransport::listSecretChats()
{
    co_return co_await ApiSecretChats::listSecretChats(api());
}

QCoro::Task<QJsonObject> ApiE2eTransport::createSecretChat(QString userId)
{
    co_return co_await ApiSecretChats::createSecretChat(api(), std::move(userId));
}

QCoro::Task<QJsonObject> ApiE2eTransport::acceptSecretChat(QString chatId)
{
    const std::optional<QJsonObject> chat =
        co_await ApiSecretChats::secretChatAction(api(), std::move(chatId), QStringLiteral("accept"));
    // The action may answer without a chat, but a caller who accepts needs one, so an empty answer
    // is raised as an invalid response with code 0.
    if (!chat)
        throw ApiException::ofCode(0, ApiException::kInvalidResponse);
    co_return *chat;
}

QCoro::Task<> ApiE2eTransport::declineSecretChat(QString chatId)
{
    // Unlike accepting, declining needs no chat back, so the answer is dropped; closing does the
    // same.
    co_await ApiSecretChats::secretChatAction(api(), std::move(chatId), QStringLiteral("decline"));
}

QCoro::Task<> ApiE2eTransport::closeSecretChat(QString chatId)
{
    co_await ApiSecretChats::secretChatAction(api(), std::move(chatId), QStringLiteral("close"));
}

QCoro::Task<> ApiE2eTransport::reportSecretChat(QString chatId, QString reason,
                                                std::optional<QString> details, QJsonArray evidence)
{
    co_await ApiSecretChats::reportSecretChat(api(), std::move(chatId), std::move(reason), std::move(details),
                                              std::move(evidence));
}

QCoro::Task<bool> ApiE2eTransport::secretChatsEnabled()
{
    co_return co_await ApiAppConfig::secretChatsEnabled(api());
}
