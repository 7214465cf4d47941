#pragma once

#include "services/alerts/NotificationTargets.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariantMap>

#include <functional>
#include <optional>

class ApiService;
class DesktopNotifier;
class TokenStorage;

// Push messages from the push-messaging service. That service has no client
// on this platform: initialising it fails, start() logs that it goes on
// without push, no token is registered and no push message ever arrives;
// new-message alerts come from the chat store instead. Sign-out still tells
// the server to forget the device's token, and clicks on notifications are
// routed to the root object's handlers.
class PushService : public QObject {
    Q_OBJECT
public:
    static QCoro::Task<> initialize();

    PushService(ApiService *api, TokenStorage *tokens, DesktopNotifier *notifier, QObject *parent = nullptr);

    std::function<void(const PushTarget &)> onOpenChat;
    std::function<void(const StorageTarget &)> onOpenStorage;
    // Answers true once the action is done, false when it failed.
    std::function<QCoro::Task<bool>(QString action, PushTarget target, std::optional<QString> input)>
        onMessageAction;

    // Never fail; failures are logged.
    QCoro::Task<> start();
    QCoro::Task<> registerToken();
    QCoro::Task<> stop();
    // Removes the chat's message notification.
    QCoro::Task<> clearChat(QString chatId);

    // Where a notification's data leads: a drive place, else a chat.
    void openFrom(const QVariantMap &data);
    // A click on a notification: its action ("reply", "read" or none) and
    // payload. True once it has been dealt with: a reply only after its text
    // was sent, a read only after the server took the mark, so a failed
    // action is never acknowledged (the notification and its text stay).
    QCoro::Task<bool> onNotificationResponse(QString action, std::optional<QString> payload,
                                             std::optional<QString> input);

private:
    QPointer<ApiService> m_api;
    QPointer<TokenStorage> m_tokens;
    QPointer<DesktopNotifier> m_notifier;
    bool m_started = false;
};
