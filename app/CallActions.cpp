/*
 * Carries call actions, such as a click on a notification, to the call code, and decides when a
 * ring is notified or shown over the host widget. Actions enter through onCallAction, where answer
 * and open wait for the unlock. They then split into the secret path, a coroutine that waits for
 * the chat's ring, and the ordinary path, which needs a call id. Store changes drive the other
 * half: a new ring is notified when the app is not in the foreground, and a confirmed full-window
 * ring ends when its call stops ringing.
 */
#include "CallActions.h"

#include "AppScope.h"
#include "core/AppLifecycle.h"
#include "core/AppLock.h"
#include "core/Async.h"
#include "core/Log.h"
#include "e2e/SecretChats.h"
#include "features/calls/IncomingCallScreen.h"
#include "services/calls/ActiveCall.h"
#include "services/calls/CallEntry.h"
#include "services/calls/CallNotifications.h"
#include "services/calls/IncomingCalls.h"
#include "services/calls/SecretCall.h"
#include "services/chats/ChatsStore.h"
#include "widgets/frame/OverlayOrder.h"

#include <QCoro/QCoroTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtWidgets/QWidget>

namespace CallActionsRules {

const QString kCallId = QStringLiteral("call_id");
const QString kChatId = QStringLiteral("chat_id");
const QString kAccount = QStringLiteral("account_user_id");
const QString kSecretChatId = QStringLiteral("secret_chat_id");

std::optional<QString> textOf(const QJsonObject &payload, const QString &key)
{
    // A missing key and a value that is not a string both give no value, while an empty string
    // comes through as a value.
    const QJsonValue value = payload.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

QString callerNameOf(const Call &call, const std::optional<Chat> &chat)
{
    if (call.peer)
        return *CallEntry::nameOf(call.peer);
    return chat ? chat->title() : QString();
}

bool isSecret(const QJsonObject &payload)
{
    return payload.value(kSecretChatId).isString();
}

// The call a payload names as the current call would: a secret call's
// notification names it after its chat ("secret:<chat>:<call>").
QString callIdOf(const QJsonObject &payload)
{
    const QString id = payload.value(kCallId).toString();
    if (!isSecret(payload))
        return id;
    // With chat "c1" and id "secret:c1:k9" the prefix is "secret:c1:", so "k9" is left. An id
    // without the prefix is returned unchanged.
    const QString prefix =
        CallNotifications::secretRingId(payload.value(kSecretChatId).toString()) + QLatin1Char(':');
    return id.startsWith(prefix) ? id.mid(prefix.size()) : id;
}

bool isCurrentCall(const QJsonObject &payload)
{
    const std::shared_ptr<ActiveCall> current = ActiveCall::current();
    // An empty id never matches, so a payload that names only its chat is not mistaken for a
    // current call that has no id yet.
    return current && !callIdOf(payload).isEmpty() && current->callId() == callIdOf(payload);
}

} // namespace CallActionsRules

using namespace CallActionsRules;

CallActions::CallActions(AppScope *scope, CallNotifications *notifications, QObject *parent)
    : QObject(parent), m_scope(scope), m_notifications(notifications)
{
    // Upper limit for the full-window ring: it goes after 60 seconds even if no store change ends
    // it. Each showLockRing starts the time anew.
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
                // The store keeps this callback, so it holds a guarded pointer in case the
                // notifications object goes first.
                if (notifications)
                    notifications->cancel(callId);
            };
    }
    connect(ActiveCall::currentNotifier(), &CurrentCallNotifier::changed, this, &CallActions::onCurrentCall);
    // A call that is already current sends no change signal for this new object, so it is picked
    // up by hand once.
    onCurrentCall();
}

CallActions::~CallActions()
{
    disconnect(m_watchedChanged);
    if (ChatsStore *chats = store()) {
        // The store can outlive this object, so the two callbacks set in the constructor are taken
        // out again.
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
    // A payload without an account counts as this account's. The comparison is between optionals,
    // so a payload that names an account while nobody is signed in counts as another account's.
    return account && store() && store()->myId() != account;
}

// ---- actions --------------------------------------------------------------------------

void CallActions::onCallAction(const QString &action, const QJsonObject &payload)
{
    const std::optional<QString> callId = textOf(payload, kCallId);
    // The ring on screen comes down first, before the lock check and before the secret and
    // ordinary paths part.
    if (action == QLatin1String("call_end") && m_lockRing && textOf(*m_lockRing, kCallId) == callId)
        endLockRing();
    if (holdWhileLocked(action, payload))
        return;
    if (isSecret(payload)) {
        // The coroutine starts running here, up to its first real wait, and is handed on below to
        // be finished.
        QCoro::Task<> work = secretAction(action, payload);
        if (action == QLatin1String("open") && !isCurrentCall(payload)) {
            // The click brings the app forward to the ring, which stays
            // once the call is known to ring here.
            bringForward();
            // Shown unsettled: the call may not be known here yet, and a live ring would be ended
            // by the next store change.
            showLockRing(payload, false);
            runDetached(settleLockRingAfter(std::move(work), payload), QStringLiteral("call"),
                        QStringLiteral("secret ring"));
        } else {
            runDetached(std::move(work), QStringLiteral("call"), QStringLiteral("secret call action"));
        }
        return;
    }
    // Checked only after the secret branch, because a secret payload may lack a call id. The
    // handlers below rely on this check and read the id without testing it.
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
        // The payload is not taken as the call's state. Both actions make the store catch up, and
        // onStoreChanged acts on what the store then reports.
        runDetached(store()->calls().catchUpRingingCall(), QStringLiteral("call"),
                    QStringLiteral("catch-up"));
    }
}

bool CallActions::holdWhileLocked(const QString &action, const QJsonObject &payload)
{
    // Returning true means the action was taken over here and the caller must stop.
    if ((action != QLatin1String("answer") && action != QLatin1String("open")) ||
        !AppLock::instance().locked())
        return false;
    // Declining and hanging up go through: they end a call and show nothing.
    bringForward();
    logLine(QStringLiteral("call"), action + QStringLiteral(" from the notification"),
            QStringLiteral("waits for the unlock"));
    // An answer for another account skips the ringing check, since stillRings looks only at this
    // account's store and answer() opens that account's chat instead.
    AppLock::instance().whenUnlocked(this, [this, action, payload] {
        // A call that stopped ringing meanwhile is not answered; a secret
        // call's action looks for its ring itself.
        if (action == QLatin1String("answer") && !isSecret(payload) && !forOtherAccount(payload) &&
            !stillRings(payload))
            return;
        // The action starts again from the top, so it is held once more if the lock is back on by
        // then.
        onCallAction(action, payload);
    });
    return true;
}

void CallActions::bringForward()
{
    if (!m_host)
        return;
    QWidget *window = m_host->window();
    window->show();
    window->raise();
    window->activateWindow();
}

// Both arguments are taken by value, so the coroutine owns its copies across the waits below.
QCoro::Task<> CallActions::secretAction(QString action, QJsonObject payload)
{
    // A push about a secret call names only its chat: the call itself is
    // the one that chat rings with here. Another account's engine is not
    // running here.
    QPointer<CallActions> self(this);
    ChatsStore *chats = forOtherAccount(payload) ? nullptr : store();
    // Null for another account's payload. Guarded as well, since the engine may go away during a
    // wait.
    QPointer<SecretChats> engine = chats ? chats->secretChats() : nullptr;
    const std::optional<QString> callId = textOf(payload, kCallId);
    if (action == QLatin1String("push") || action == QLatin1String("call_end")) {
        if (action == QLatin1String("call_end") && callId)
            m_notifications->cancel(*callId);
        if (engine)
            co_await engine->sync();
        co_return;
    }
    if (action == QLatin1String("hangup")) {
        if (isCurrentCall(payload))
            ActiveCall::current()->hangUp();
        co_return;
    }
    if (action == QLatin1String("open") && isCurrentCall(payload)) {
        ActiveCall::current()->showScreen();
        co_return;
    }
    if (action != QLatin1String("answer") && action != QLatin1String("decline") &&
        action != QLatin1String("open"))
        co_return;
    // The notification goes before the wait for the ring, and also when there is no engine to act
    // on.
    if (callId)
        m_notifications->cancel(*callId);
    if (!engine)
        co_return;
    // Either object may have gone during the wait, so both are checked again before use.
    if (!co_await secretRingArrives(engine, payload.value(kSecretChatId).toString()) || !self || !engine)
        co_return;
    // The lock may have come on while the ring was awaited: an answer waits
    // for the unlock again.
    if (action == QLatin1String("answer") && holdWhileLocked(action, payload))
        co_return;
    // For "open" nothing is left to do: waiting was its work, and settleLockRingAfter decides
    // about the ring when this coroutine ends.
    if (action == QLatin1String("decline"))
        co_await SecretCall::decline(engine, *engine->incomingCall());
    else if (action == QLatin1String("answer") && m_scope)
        SecretCall::answerRinging(m_scope->callLinks());
}

QCoro::Task<bool> CallActions::secretRingArrives(QPointer<SecretChats> engine, QString secretChatId)
{
    QPointer<CallActions> self(this);
    // The lambda refers to the parameters, which live in the coroutine's frame and so stay valid
    // between the waits.
    const auto rings = [&engine, &secretChatId] {
        return engine && engine->incomingCall() && engine->incomingCall()->chatId == secretChatId;
    };
    if (rings())
        co_return true;
    // The ring may not have reached this device yet: fetch, then look again
    // for a while, counted from the end of the fetch.
    co_await engine->sync();
    QElapsedTimer waited;
    waited.start();
    while (self && engine) {
        // The ring is looked for before the time is checked, so there is at least one look after
        // the fetch. With a limit of 500 ms the looks fall at about 0, 200, 400 and 600 ms, and
        // the one at 600 is the last.
        if (rings())
            co_return true;
        if (waited.elapsed() >= self->m_secretRingWait.count())
            break;
        co_await QCoro::sleepFor(std::chrono::milliseconds(200));
    }
    co_return false;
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
    // Any type other than "video", a missing one included, is answered as audio.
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
    // The cheapest answer comes first: the running call's screen, then a ring the store already
    // knows, and only then a request to the store.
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
    // The lambda captures nothing on purpose: captures would die with the lambda when open()
    // returns, while parameters are kept in the coroutine's frame until it ends.
    auto run = [](QPointer<CallActions> self, QPointer<ChatsStore> chats, QString callId,
                  QJsonObject payload) -> QCoro::Task<> {
        // For another account there is nothing to catch up on in this store, so such a payload
        // goes straight on to its chat.
        if (self && chats && !self->forOtherAccount(payload))
            co_await chats->calls().catchUpRingingCall();
        if (!self || !chats)
            co_return;
        if (!self->forOtherAccount(payload) && chats->calls().incomingCall() &&
            chats->calls().incomingCall()->id == callId) {
            self->showLockRing(payload, true);
        } else if (self->openChat && textOf(payload, kChatId)) {
            // The call no longer rings here, or belongs to another account, so its chat is the
            // place to go.
            self->openChat(*textOf(payload, kChatId), textOf(payload, kAccount));
        }
    };
    runDetached(run(QPointer<CallActions>(this), QPointer<ChatsStore>(chats), callId, payload),
                QStringLiteral("call"), QStringLiteral("open"));
}

void CallActions::decline(const QString &callId, const QJsonObject &payload)
{
    m_notifications->cancel(callId);
    // Another account's call is not this account's to decline: its
    // notification goes, and the call rings on where that account is used.
    ChatsStore *chats = forOtherAccount(payload) ? nullptr : store();
    if (!chats)
        return;
    const std::optional<QString> chatId = textOf(payload, kChatId);
    const std::optional<Chat> chat = chatId ? chats->chatById(*chatId) : std::nullopt;
    // A chat the store does not know, or a payload without one, is declined as a call that is not
    // a group call.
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
    // The call is not the one running here, so there is no ActiveCall to end and the store leaves
    // it by id.
    if (ChatsStore *chats = store())
        chats->calls().leave(callId);
}

// ---- the store and the current call ---------------------------------------------

void CallActions::onStoreChanged()
{
    if (ChatsStore *chats = store())
        SecretCall::turnAwayWhileBusy(chats->secretChats());
    // The slot is not told what changed, so both steps read the ringing state afresh on every
    // store change.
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
    // m_secretRingSeen is the ring last considered, notified or not, and is empty when none rings.
    // m_secretRing is set only while a notification was shown for it, so only that one is
    // cancelled.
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
        {QStringLiteral("call_type"), ringing->video ? QStringLiteral("video") : QStringLiteral("audio")}};
    // Without a name the notification says "Incoming call".
    if (ringing->peerName)
        payload.insert(QStringLiteral("caller_name"), *ringing->peerName);
    if (const std::optional<QString> me = chats->myId())
        payload.insert(kAccount, *me);
    m_notifications->show(payload);
}

void CallActions::ringInBackground()
{
    // Comes first because the early returns below concern ordinary calls only and would skip the
    // secret ring.
    ringSecretInBackground();
    ChatsStore *chats = store();
    const std::optional<Call> call = chats ? chats->calls().incomingCall() : std::nullopt;
    // The remembered id stays after the ring ends, so later store changes with the same call do
    // nothing.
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
    // With the account in the payload, forOtherAccount can tell when an action on it comes after
    // an account switch.
    if (const std::optional<QString> me = chats->myId())
        payload.insert(kAccount, *me);
    m_notifications->show(payload);
}

void CallActions::onCurrentCall()
{
    // Only the current call may silence a ring, so the previous call's signal is cut off before
    // the new one is watched.
    disconnect(m_watchedChanged);
    const std::shared_ptr<ActiveCall> call = ActiveCall::current();
    m_watchedCall = call;
    if (call)
        m_watchedChanged = connect(call.get(), &ActiveCall::changed, this, &CallActions::silenceRing);
    // The new call may have its id already. If not, its changed signal brings silenceRing back
    // later.
    silenceRing();
}

void CallActions::silenceRing()
{
    const std::shared_ptr<ActiveCall> call = m_watchedCall.lock();
    // A call may have no id at first. Once it has one, the work is done a single time for that id,
    // however often the call changes.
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
    if (isSecret(payload)) {
        const std::optional<SecretCall::Ringing> ringing =
            SecretCall::ringing(forOtherAccount(payload) ? nullptr : store());
        // Secret rings are matched by chat because a push may not name the call. Ordinary ones
        // below are matched by call id.
        return ringing && ringing->chatId == payload.value(kSecretChatId).toString();
    }
    ChatsStore *chats = store();
    const std::optional<Call> call = chats ? chats->calls().incomingCall() : std::nullopt;
    return call && textOf(payload, kCallId) == call->id;
}

void CallActions::showLockRing(const QJsonObject &payload, bool settled)
{
    // A newer ring replaces the one on screen: its payload, its time limit and its widget all
    // start over.
    m_lockRingLive = false;
    m_lockRing = payload;
    m_lockRingTimer.start();
    delete m_ringScreen;
    m_ringScreen = nullptr;
    // Without a host there is no screen, but the ring is still recorded and announced through
    // lockRingChanged.
    if (m_host) {
        const QString name = CallNotifications::titleOf(payload);
        const bool video = payload.value(QStringLiteral("call_type")).toString() == QLatin1String("video");
        const bool secret = payload.value(QStringLiteral("secret_chat_id")).isString();
        m_ringScreen = new IncomingCallScreen(name, video, secret, m_host);
        m_ringScreen->setGeometry(m_host->rect());
        m_ringScreen->show();
        OverlayOrder::raise(m_ringScreen, OverlayOrder::Layer::Ring);
        connect(m_ringScreen, &IncomingCallScreen::answered, this, [this, payload] {
            // The ring is taken down before the action runs, so it does not cover what the action
            // opens.
            endLockRing();
            // A secret call's payload may name only its chat.
            if (const std::optional<QString> callId = textOf(payload, kCallId))
                m_notifications->cancel(*callId);
            onCallAction(QStringLiteral("answer"), payload);
        });
        connect(m_ringScreen, &IncomingCallScreen::declined, this, [this, payload] {
            endLockRing();
            onCallAction(QStringLiteral("decline"), payload);
        });
    }
    emit lockRingChanged();
    // The check follows the signal, so a call that has already stopped ringing announces the ring
    // and then its end.
    if (settled)
        settleLockRing(payload);
}

void CallActions::settleLockRing(const QJsonObject &payload)
{
    // During a wait the ring may have ended or given way to another one, and an outdated payload
    // must not settle that one.
    if (m_lockRing != payload)
        return;
    if (stillRings(payload))
        m_lockRingLive = true;
    else
        endLockRing();
}

QCoro::Task<> CallActions::settleLockRingAfter(QCoro::Task<> wait, QJsonObject payload)
{
    QPointer<CallActions> self(this);
    // A failed action must still settle the ring, which would otherwise stay up unconfirmed until
    // its time limit.
    try {
        co_await std::move(wait);
    } catch (...) {
        logLine(QStringLiteral("call"), QStringLiteral("secret call action failed"), currentExceptionText());
    }
    if (self)
        settleLockRing(payload);
}

void CallActions::watchLockRing()
{
    // An unsettled ring is left alone here, because its call may simply not have reached the store
    // yet.
    if (m_lockRing && m_lockRingLive && !stillRings(*m_lockRing))
        endLockRing();
}

void CallActions::endLockRing()
{
    m_lockRingTimer.stop();
    // Calling this with no ring up is harmless and sends no signal.
    if (!m_lockRing)
        return;
    m_lockRing.reset();
    m_lockRingLive = false;
    if (m_ringScreen) {
        m_ringScreen->hide();
        // This can run inside the screen's own answered or declined signal, so the widget must
        // outlive the call. Deleting it at once would also destroy the handler and the payload it
        // still needs.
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
    // The ring screen is placed by hand and not by a layout, so it follows the host's size here.
    // The event itself still goes on to the host.
    if (watched == m_host && event->type() == QEvent::Resize && m_ringScreen)
        m_ringScreen->setGeometry(m_host->rect());
    return QObject::eventFilter(watched, event);
}
