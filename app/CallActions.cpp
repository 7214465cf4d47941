#include "CallActions.h"

#include "AppScope.h"
#include "core/AppLifecycle.h"
#include "core/Async.h"
#include "core/Log.h"
#include "features/calls/IncomingCallScreen.h"
#include "services/calls/ActiveCall.h"
#include "services/calls/CallEntry.h"
#include "services/calls/CallNotifications.h"
#include "services/calls/IncomingCalls.h"
#include "services/calls/SecretCall.h"
#include "services/chats/ChatsStore.h"

#include <QtCore/QEvent>
#include <QtWidgets/QWidget>

namespace CallActionsRules {

const QString kCallId = QStringLiteral("call_id");
const QString kChatId = QStringLiteral("chat_id");
const QString kAccount = QStringLiteral("account_user_id");

std::optional<QString> textOf(const QJsonObject &payload, const QString &key)
{
    const QJsonValue value = payload.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

QString callerNameOf(const Call &call, const std::optional<Chat> &chat)
{
    if (call.peer)
        return *CallEntry::nameOf(call.peer);
    return chat ? chat->title() : QString();
}

} // namespace CallActionsRules

using namespace CallActionsRules;

CallActions::CallActions(AppScope *scope, CallNotifications *notifications, QObject *parent)
    : QObject(parent), m_scope(scope), m_notifications(notifications)
{
    m_lockRingTimer.setSingleShot(true);
    m_lockRingTimer.setInterval(std::chrono::seconds(60));
    connect(&m_lockRingTimer, &QTimer::timeout, this, &CallActions::endLockRing);
    connect(m_notifications, &CallNotifications::action, this, &CallActions::onCallAction);
    if (ChatsStore *chats = store()) {
        connect(chats, &ChatsStore::changed, this, &CallActions::onStoreChanged);
        IncomingCalls &calls = chats->calls();
        // A call that arrives while another runs here is turned away as
        // busy, never rung.
        calls.currentCallId = [] {
            const std::shared_ptr<ActiveCall> call = ActiveCall::current();
            return call && !call->finished() ? std::optional<QString>(call->callId()) : std::nullopt;
        };
        calls.cancelCallNotification =
            [notifications = QPointer<CallNotifications>(notifications)](const QString &callId) {
                if (notifications)
                    notifications->cancel(callId);
            };
    }
    connect(ActiveCall::currentNotifier(), &CurrentCallNotifier::changed, this, &CallActions::onCurrentCall);
    onCurrentCall();
}

CallActions::~CallActions()
{
    disconnect(m_watchedChanged);
    if (ChatsStore *chats = store()) {
        chats->calls().currentCallId = {};
        chats->calls().cancelCallNotification = {};
    }
}

ChatsStore *CallActions::store() const
{
    return m_scope ? m_scope->store() : nullptr;
}

bool CallActions::forOtherAccount(const QJsonObject &payload) const
{
    const std::optional<QString> account = textOf(payload, kAccount);
    return account && store() && store()->myId() != account;
}

// ---- actions --------------------------------------------------------------------------

void CallActions::onCallAction(const QString &action, const QJsonObject &payload)
{
    const std::optional<QString> callId = textOf(payload, kCallId);
    if (action == QLatin1String("call_end") && m_lockRing && textOf(*m_lockRing, kCallId) == callId)
        endLockRing();
    if (payload.value(QStringLiteral("secret_chat_id")).isString()) {
        secretAction(action, payload);
        return;
    }
    if (!callId)
        return;
    if (action == QLatin1String("answer"))
        answer(payload);
    else if (action == QLatin1String("open"))
        open(*callId, payload);
    else if (action == QLatin1String("decline"))
        decline(*callId, payload);
    else if (action == QLatin1String("hangup"))
        hangUp(*callId);
    else if ((action == QLatin1String("push") || action == QLatin1String("call_end")) && store()) {
        if (action == QLatin1String("call_end"))
            m_notifications->cancel(*callId);
        runDetached(store()->calls().catchUpRingingCall(), QStringLiteral("call"),
                    QStringLiteral("catch-up"));
    }
}

void CallActions::secretAction(const QString &action, const QJsonObject &payload)
{
    // A push about a secret call names only its chat: the call itself is
    // the one that chat rings with here.
    ChatsStore *chats = forOtherAccount(payload) ? nullptr : store();
    const std::optional<SecretCall::Ringing> ringing = SecretCall::ringing(chats);
    if (!ringing || ringing->chatId != payload.value(QStringLiteral("secret_chat_id")).toString()) {
        logLine(QStringLiteral("call"), QStringLiteral("secret call action ignored"), action);
        return;
    }
    if (action == QLatin1String("answer") && m_scope)
        SecretCall::answerRinging(m_scope->callLinks());
    else if (action == QLatin1String("decline"))
        SecretCall::declineRinging(chats);
    else if (action == QLatin1String("open"))
        openSecret(ringing->callId, payload);
}

void CallActions::openSecret(const QString &callId, const QJsonObject &payload)
{
    // A click on the notification brings the app forward: to the call's
    // screen when it runs here already, else to the full-window ring.
    if (m_host) {
        QWidget *window = m_host->window();
        window->show();
        window->raise();
        window->activateWindow();
    }
    const std::shared_ptr<ActiveCall> current = ActiveCall::current();
    if (current && current->callId() == callId) {
        current->showScreen();
        return;
    }
    showLockRing(payload, true);
}

void CallActions::answer(const QJsonObject &payload)
{
    if (!m_scope || !m_host)
        return;
    if (forOtherAccount(payload)) {
        // Answering needs that account's socket; its chat opens instead.
        if (openChat && textOf(payload, kChatId))
            openChat(*textOf(payload, kChatId), textOf(payload, kAccount));
        return;
    }
    const QString type = payload.value(QStringLiteral("call_type")).toString() == QLatin1String("video")
                             ? QStringLiteral("video")
                             : QStringLiteral("audio");
    CallEntry::answerCall(m_scope->callLinks(), *textOf(payload, kCallId),
                          textOf(payload, QStringLiteral("caller_name")), std::nullopt,
                          textOf(payload, kChatId), type);
}

void CallActions::open(const QString &callId, const QJsonObject &payload)
{
    const std::shared_ptr<ActiveCall> current = ActiveCall::current();
    if (current && current->callId() == callId) {
        current->showScreen();
        return;
    }
    ChatsStore *chats = store();
    if (!chats)
        return;
    if (!forOtherAccount(payload) && chats->calls().incomingCall() &&
        chats->calls().incomingCall()->id == callId) {
        showLockRing(payload, true);
        return;
    }
    auto run = [](QPointer<CallActions> self, QPointer<ChatsStore> chats, QString callId,
                  QJsonObject payload) -> QCoro::Task<> {
        if (self && chats && !self->forOtherAccount(payload))
            co_await chats->calls().catchUpRingingCall();
        if (!self || !chats)
            co_return;
        if (!self->forOtherAccount(payload) && chats->calls().incomingCall() &&
            chats->calls().incomingCall()->id == callId) {
            self->showLockRing(payload, true);
        } else if (self->openChat && textOf(payload, kChatId)) {
            self->openChat(*textOf(payload, kChatId), textOf(payload, kAccount));
        }
    };
    runDetached(run(QPointer<CallActions>(this), QPointer<ChatsStore>(chats), callId, payload),
                QStringLiteral("call"), QStringLiteral("open"));
}

void CallActions::decline(const QString &callId, const QJsonObject &payload)
{
    m_notifications->cancel(callId);
    ChatsStore *chats = store();
    if (!chats)
        return;
    const std::optional<QString> chatId = textOf(payload, kChatId);
    const std::optional<Chat> chat = chatId ? chats->chatById(*chatId) : std::nullopt;
    const bool group = chat && (*chat)->type == QLatin1String("group");
    chats->calls().decline(callId, group);
}

void CallActions::hangUp(const QString &callId)
{
    const std::shared_ptr<ActiveCall> current = ActiveCall::current();
    if (current && current->callId() == callId) {
        current->hangUp();
        return;
    }
    if (ChatsStore *chats = store())
        chats->calls().leave(callId);
}

// ---- the store and the current call ---------------------------------------------

void CallActions::onStoreChanged()
{
    if (ChatsStore *chats = store())
        SecretCall::turnAwayWhileBusy(chats->secretChats());
    ringInBackground();
    watchLockRing();
}

void CallActions::ringSecretInBackground()
{
    ChatsStore *chats = store();
    const std::optional<SecretCall::Ringing> ringing = SecretCall::ringing(chats);
    const QString ringId =
        ringing ? CallNotifications::secretRingId(ringing->chatId) + QLatin1Char(':') + ringing->callId
                : QString();
    if (ringId == m_secretRingSeen)
        return;
    // The ring ended (answered, declined, given up): so does its notification.
    if (!m_secretRing.isEmpty())
        m_notifications->cancel(std::exchange(m_secretRing, QString()));
    // Like any call, a ring first seen in the foreground is never notified.
    m_secretRingSeen = ringId;
    if (!ringing || AppLifecycle::instance().state() == AppLifecycle::State::Resumed)
        return;
    m_secretRing = ringId;
    QJsonObject payload{
        {kCallId, ringId},
        {QStringLiteral("secret_chat_id"), ringing->chatId},
        {QStringLiteral("call_type"), ringing->video ? QStringLiteral("video") : QStringLiteral("audio")},
        {QStringLiteral("caller_name"), ringing->callerName}};
    if (const std::optional<QString> me = chats->myId())
        payload.insert(kAccount, *me);
    m_notifications->show(payload);
}

void CallActions::ringInBackground()
{
    ringSecretInBackground();
    ChatsStore *chats = store();
    const std::optional<Call> call = chats ? chats->calls().incomingCall() : std::nullopt;
    if (!call || call->id == m_backgroundRungCallId)
        return;
    // A call is considered once: one first seen in the foreground never
    // gets a notification later.
    m_backgroundRungCallId = call->id;
    if (AppLifecycle::instance().state() == AppLifecycle::State::Resumed)
        return;
    QJsonObject payload{
        {kCallId, call->id}, {kChatId, call->chatId}, {QStringLiteral("call_type"), call->type}};
    const QString name = callerNameOf(*call, chats->chatById(call->chatId));
    if (!name.isEmpty())
        payload.insert(QStringLiteral("caller_name"), name);
    if (const std::optional<QString> me = chats->myId())
        payload.insert(kAccount, *me);
    m_notifications->show(payload);
}

void CallActions::onCurrentCall()
{
    disconnect(m_watchedChanged);
    const std::shared_ptr<ActiveCall> call = ActiveCall::current();
    m_watchedCall = call;
    if (call)
        m_watchedChanged = connect(call.get(), &ActiveCall::changed, this, &CallActions::silenceRing);
    silenceRing();
}

void CallActions::silenceRing()
{
    const std::shared_ptr<ActiveCall> call = m_watchedCall.lock();
    if (!call || call->callId().isEmpty() || call->callId() == m_silencedCallId)
        return;
    m_silencedCallId = call->callId();
    if (ChatsStore *chats = store())
        chats->calls().callStartedHere(call->callId());
    m_notifications->cancel(call->callId());
}

// ---- the full-window ring ----------------------------------------------------------

bool CallActions::stillRings(const QJsonObject &payload) const
{
    if (payload.value(QStringLiteral("secret_chat_id")).isString()) {
        const std::optional<SecretCall::Ringing> ringing =
            SecretCall::ringing(forOtherAccount(payload) ? nullptr : store());
        return ringing && textOf(payload, kCallId) == CallNotifications::secretRingId(ringing->chatId) +
                                                          QLatin1Char(':') + ringing->callId;
    }
    ChatsStore *chats = store();
    const std::optional<Call> call = chats ? chats->calls().incomingCall() : std::nullopt;
    return call && textOf(payload, kCallId) == call->id;
}

void CallActions::showLockRing(const QJsonObject &payload, bool settled)
{
    m_lockRingLive = false;
    m_lockRing = payload;
    m_lockRingTimer.start();
    delete m_ringScreen;
    m_ringScreen = nullptr;
    if (m_host) {
        const QString name = CallNotifications::titleOf(payload);
        const bool video = payload.value(QStringLiteral("call_type")).toString() == QLatin1String("video");
        const bool secret = payload.value(QStringLiteral("secret_chat_id")).isString();
        m_ringScreen = new IncomingCallScreen(name, video, secret, m_host);
        m_ringScreen->setGeometry(m_host->rect());
        m_ringScreen->show();
        m_ringScreen->raise();
        connect(m_ringScreen, &IncomingCallScreen::answered, this, [this, payload] {
            endLockRing();
            m_notifications->cancel(*textOf(payload, kCallId));
            onCallAction(QStringLiteral("answer"), payload);
        });
        connect(m_ringScreen, &IncomingCallScreen::declined, this, [this, payload] {
            endLockRing();
            onCallAction(QStringLiteral("decline"), payload);
        });
    }
    emit lockRingChanged();
    if (settled && m_lockRing == payload) {
        if (stillRings(payload))
            m_lockRingLive = true;
        else
            endLockRing();
    }
}

void CallActions::watchLockRing()
{
    if (m_lockRing && m_lockRingLive && !stillRings(*m_lockRing))
        endLockRing();
}

void CallActions::endLockRing()
{
    m_lockRingTimer.stop();
    if (!m_lockRing)
        return;
    m_lockRing.reset();
    m_lockRingLive = false;
    if (m_ringScreen) {
        m_ringScreen->hide();
        m_ringScreen->deleteLater();
        m_ringScreen = nullptr;
    }
    emit lockRingChanged();
}

void CallActions::setHost(QWidget *host)
{
    if (m_host)
        m_host->removeEventFilter(this);
    m_host = host;
    if (m_host)
        m_host->installEventFilter(this);
}

bool CallActions::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize && m_ringScreen)
        m_ringScreen->setGeometry(m_host->rect());
    return QObject::eventFilter(watched, event);
}
