/*
 * Handles push setup and sign-out on a platform without a push client, and routes notification
 * clicks to the handlers set on this object. Every step that needs the client goes through
 * PushClient::unavailable(), whose exception start(), registerToken() and stop() catch and log.
 * The api, token storage and notifier are held weakly, so they may go before this object does.
 */
#include "services/session/PushService.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/api/ApiAccount.h"
#include "core/net/ApiService.h"
#include "core/storage/TokenStorage.h"
#include "services/alerts/DesktopNotifier.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace PushClient {

// The push-messaging client of other platforms; every call fails here.
[[noreturn]] void unavailable()
{
    throw std::runtime_error("no push-messaging client on this platform");
}

} // namespace PushClient

QCoro::Task<> PushService::initialize()
{
    PushClient::unavailable();
    // Never reached, but it makes this a coroutine, so the exception travels in the task to
    // whoever awaits it.
    co_return;
}

PushService::PushService(ApiService *api, TokenStorage *tokens, DesktopNotifier *notifier, QObject *parent)
    : QObject(parent), m_api(api), m_tokens(tokens), m_notifier(notifier)
{
}

QCoro::Task<> PushService::start()
{
    if (!m_started) {
        // Set before the attempt, so a failed setup is not repeated; later calls only register the
        // token again.
        m_started = true;
        try {
            PushClient::unavailable();
        } catch (...) {
            logLine(u"push: setup failed, continuing without push: "_s + currentExceptionText());
        }
    }
    co_await registerToken();
}

QCoro::Task<> PushService::registerToken()
{
    try {
        PushClient::unavailable();
    } catch (...) {
        logLine(u"push: token registration failed: "_s + currentExceptionText());
    }
    co_return;
}

QCoro::Task<> PushService::stop()
{
    // This object may be destroyed while the request runs, so self is checked before any member is
    // touched again.
    QPointer<PushService> self(this);
    try {
        if (m_api)
            co_await ApiAccount::setPushToken(*m_api, QString());
        if (!self || !m_tokens)
            co_return;
        const QList<StoredAccount> accounts = co_await m_tokens->accounts();
        // With two or more stored accounts the client is left alone; with one or none the call
        // throws into the catch below.
        if (accounts.size() <= 1)
            PushClient::unavailable();
    } catch (...) {
        logLine(u"push: failed to clear token on logout: "_s + currentExceptionText());
    }
}

QCoro::Task<> PushService::clearChat(QString chatId)
{
    if (m_notifier)
        co_await m_notifier->clear(chatId);
}

void PushService::openFrom(const QVariantMap &data)
{
    // Storage is tried first, so data that fits both targets opens the storage place.
    if (const std::optional<StorageTarget> storage = StorageTarget::fromData(data)) {
        if (onOpenStorage)
            onOpenStorage(*storage);
    } else if (const std::optional<PushTarget> target = PushTarget::fromData(data)) {
        if (onOpenChat)
            onOpenChat(*target);
    }
}

QCoro::Task<bool> PushService::onNotificationResponse(QString action, std::optional<QString> payload,
                                                      std::optional<QString> input)
{
    // A storage payload counts as dealt with whatever the action, even when no handler is set.
    if (const std::optional<StorageTarget> storage = NotificationPayload::decodeStorage(payload)) {
        if (onOpenStorage)
            onOpenStorage(*storage);
        co_return true;
    }
    const std::optional<PushTarget> target = NotificationPayload::decodeMessage(payload);
    if (!target)
        co_return false;
    // Without a handler the result is false and nothing is awaited, so the action is not reported
    // as done.
    if (action == u"reply" || action == u"read")
        co_return onMessageAction &&co_await onMessageAction(action, *target, input);
    if (onOpenChat)
        onOpenChat(*target);
    co_return true;
}
