/*
 * Runs a one-to-one call whose control messages are actions sent inside a secret chat. The static
 * entry points take the ringing call or a fresh id, hang up a different running call, make the new
 * one current, start it detached and show its screen. start() subscribes to the engine's signals,
 * sends the invite when outgoing and then hands over to the ActiveCall flow, while onSecret()
 * turns the peer's actions into phase changes. Sends that must report failure go through
 * sendCall(), the rest through sendQuietly(), and both stamp the call id. The engine is held
 * weakly, so each path copes with it being gone.
 */
#include "services/calls/SecretCall.h"

#include "core/Async.h"
#include "e2e/SecretChats.h"
#include "services/calls/CallEngine.h"
#include "services/calls/CallMediaSession.h"
#include "services/calls/SecretCallSignaling.h"
#include "services/chats/ChatsStore.h"

#include <QtCore/QUuid>

#include <stdexcept>

namespace SecretCallNames {

const QString kAction = QStringLiteral("action");
const QString kArea = QStringLiteral("secret call");

// Builds the options the base class needs before any SecretCall member exists, which is why it is
// a free function taking everything as arguments.
ActiveCall::Options optionsFor(ApiService *api, SecretChats *engine, const QString &secretChatId, bool video,
                               const QString &peerName)
{
    ActiveCall::Options options;
    options.type = video ? QStringLiteral("video") : QStringLiteral("audio");
    options.peerNameHint = peerName;
    options.screenCapture = false;
    // The session factory is stored and run later, so it must not keep a raw engine pointer; if
    // the engine is gone by then, the signaling gets null and sends nothing.
    QPointer<SecretChats> held(engine);
    options.newSession = [api, held, secretChatId](const QString &callId, WebSocketService *socket) {
        // The unique_ptr owns the signaling until a session exists, so a throw from newSession()
        // frees it. After that the session is its QObject parent and deletes it; releasing earlier
        // would leak it on a throw.
        auto signaling = std::make_unique<SecretCallSignaling>(held.data(), secretChatId, callId);
        CallMediaSession *session = CallEngine::get().newSession(callId, socket, api, signaling.get());
        signaling.release()->setParent(session);
        return session;
    };
    return options;
}

} // namespace SecretCallNames

const QString SecretCall::kUnreachableText = QStringLiteral("Couldn't reach them. Check your connection.");
const QString SecretCall::kBusyText = QStringLiteral("User is busy.");

// The base is built before the members, so optionsFor() copies secretChatId before the move into
// m_secretChatId empties it.
SecretCall::SecretCall(ApiService *api, WebSocketService *socket, SecretChats *engine, QString secretChatId,
                       QString callId, bool outgoing, bool video, const QString &peerName)
    : ActiveCall(api, socket, std::move(callId), outgoing,
                 SecretCallNames::optionsFor(api, engine, secretChatId, video, peerName)),
      m_secretChats(engine), m_secretChatId(std::move(secretChatId))
{
}

SecretCall::~SecretCall()
{
    // The base would end the call as a plain one: the hangup goes through
    // the secret chat while this object still is a secret call.
    if (!finished())
        finish(CallPhase::Ended, std::nullopt, true);
}

QCoro::Task<> SecretCall::start()
{
    // Holds the call alive across the awaits below, even if it stops being the current call
    // meanwhile. The object must therefore be owned by a shared_ptr before start() runs, as
    // place() and answer() do.
    auto self = shared_from_this();
    // Listen before anything goes out: the answer may come back at once.
    if (m_secretChats)
        m_signalSub = connect(m_secretChats, &SecretChats::callSignal, this, &SecretCall::onSecret);
    // Only the caller invites; an incoming call goes straight to the base flow.
    if (outgoing()) {
        try {
            co_await sendCall(
                {{SecretCallNames::kAction, QStringLiteral("invite")}, {QStringLiteral("video"), video()}},
                QStringLiteral("call"));
        } catch (...) {
            // A failed invite ends the call with a text for the user and is not rethrown, so
            // whoever awaits start() sees a normal return.
            finish(CallPhase::Failed, kUnreachableText);
            co_return;
        }
        // The call can end while the invite is on its way, through a hangup here or a reject or
        // busy from the peer. Going on would start a call that is already over.
        if (finished())
            co_return;
    }
    co_await ActiveCall::start();
}

// Accepts inside the chat instead of asking the server, so there is no Call record to return.
// Unlike leave(), a failed send is thrown to the awaiting caller.
QCoro::Task<std::optional<Call>> SecretCall::join()
{
    // Cleared before the send, so the ring entry is gone even when the accept then fails.
    if (m_secretChats)
        m_secretChats->clearIncomingCall(callId());
    co_await sendCall({{SecretCallNames::kAction, QStringLiteral("accept")}});
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> SecretCall::recheck()
{
    // No server record to ask: an unanswered call simply times out.
    co_return std::nullopt;
}

// Does not wait, because it also runs on the way out of the destructor; sendQuietly() needs
// nothing of this object once it has begun.
void SecretCall::leave()
{
    sendQuietly({{SecretCallNames::kAction, QStringLiteral("hangup")}}, QStringLiteral("call_end"));
}

void SecretCall::release()
{
    // Unhooked first, so no late signal reaches onSecret() while the base lets go. For a call that
    // never started the connection is empty and this does nothing.
    disconnect(m_signalSub);
    ActiveCall::release();
}

void SecretCall::sendReaction(const QString &emoji)
{
    sendQuietly({{SecretCallNames::kAction, QStringLiteral("reaction")}, {QStringLiteral("emoji"), emoji}});
}

// Handles the peer's call-control actions. Offers, answers and candidates arrive on the same
// engine signal but match no branch here; SecretCallSignaling picks them up.
void SecretCall::onSecret(const SecretCallSignal &signal)
{
    // The signal is not limited to this call, so both chat and call id must match. An action that
    // arrives after the end is dropped and cannot change the final phase.
    if (finished() || signal.chatId != m_secretChatId || signal.callId != callId())
        return;
    // None of these ends says "hangup" back.
    if (signal.action == QLatin1String("accept")) {
        onAccepted();
    } else if (signal.action == QLatin1String("reject")) {
        finish(CallPhase::Declined);
    } else if (signal.action == QLatin1String("busy")) {
        finish(CallPhase::Failed, kBusyText);
    } else if (signal.action == QLatin1String("hangup")) {
        finish(CallPhase::Ended);
    } else if (signal.action == QLatin1String("reaction")) {
        // The payload comes from the other device, so a missing, non-string or empty emoji is
        // ignored.
        const QJsonValue emoji = signal.call.value(QStringLiteral("emoji"));
        if (emoji.isString() && !emoji.toString().isEmpty())
            emit reaction(emoji.toString());
    }
}

QCoro::Task<> SecretCall::sendCall(QJsonObject keys, std::optional<QString> push)
{
    if (!m_secretChats)
        throw std::runtime_error("secret chats are off");
    // insert() replaces an existing key, so the id sent is this call's whatever the caller passed.
    keys.insert(QStringLiteral("call_id"), callId());
    co_await m_secretChats->sendCall(m_secretChatId, keys, push);
}

void SecretCall::sendQuietly(QJsonObject keys, std::optional<QString> push)
{
    if (!m_secretChats)
        return;
    keys.insert(QStringLiteral("call_id"), callId());
    // The coroutine lambda captures nothing and takes copies as parameters, which live in the
    // coroutine frame. Captures or `this` could dangle, since the send may finish after the call
    // object is destroyed.
    runDetached(
        [](QPointer<SecretChats> engine, QString chatId, QJsonObject call,
           std::optional<QString> push) -> QCoro::Task<> {
            try {
                if (engine)
                    co_await engine->sendCall(chatId, call, push);
            } catch (...) {
                // Best effort: the other side's own timers end the call.
            }
        }(m_secretChats, m_secretChatId, keys, push),
        SecretCallNames::kArea, QStringLiteral("send"));
}

// ---- the ways in ------------------------------------------------------------------------

std::shared_ptr<SecretCall> SecretCall::place(const CallEntry::Links &links, const QString &secretChatId,
                                              const QString &peerName, bool video)
{
    SecretChats *engine = links.store ? links.store->secretChats() : nullptr;
    if (!engine)
        return nullptr;
    // The old call is hung up before the new one replaces it as current.
    if (const std::shared_ptr<ActiveCall> running = current())
        running->hangUp();
    auto call = std::make_shared<SecretCall>(links.api, links.ws, engine, secretChatId,
                                             QUuid::createUuid().toString(QUuid::WithoutBraces), true, video,
                                             peerName);
    makeCurrent(call);
    // QCoro tasks start eagerly, so start() has already subscribed to the engine and run to its
    // first suspension when the screen is shown.
    runDetached(call->start(), SecretCallNames::kArea, QStringLiteral("start"));
    call->showScreen();
    return call;
}

std::shared_ptr<ActiveCall> SecretCall::answer(const CallEntry::Links &links,
                                               const SecretIncomingCall &ringing, const QString &peerName)
{
    SecretChats *engine = links.store ? links.store->secretChats() : nullptr;
    if (!engine)
        return nullptr;
    // `ringing` is read again after this line, so it must not refer to the engine's own entry;
    // answerRinging() passes a copy.
    engine->clearIncomingCall(ringing.callId);
    std::shared_ptr<ActiveCall> call = current();
    // Answering the same live call twice only shows its screen again. With call A current and B
    // ringing, A is hung up and a new incoming call is built for B.
    if (!call || call->callId() != ringing.callId || call->finished()) {
        if (call)
            call->hangUp();
        call = std::make_shared<SecretCall>(links.api, links.ws, engine, ringing.chatId, ringing.callId,
                                            false, ringing.video, peerName);
        makeCurrent(call);
        runDetached(call->start(), SecretCallNames::kArea, QStringLiteral("start"));
    }
    call->showScreen();
    return call;
}

// Takes `ringing` by value because the engine's entry is cleared first and the data is still
// needed for the send.
QCoro::Task<> SecretCall::decline(SecretChats *engine, SecretIncomingCall ringing)
{
    if (!engine)
        co_return;
    engine->clearIncomingCall(ringing.callId);
    try {
        co_await engine->sendCall(ringing.chatId, {{QStringLiteral("call_id"), ringing.callId},
                                                   {SecretCallNames::kAction, QStringLiteral("reject")}});
    } catch (...) {
        // The ring has stopped here; the caller's ring time-out ends it there.
    }
}

void SecretCall::turnAwayWhileBusy(SecretChats *engine)
{
    if (!engine || !engine->incomingCall())
        return;
    const std::shared_ptr<ActiveCall> running = current();
    // A copy, since clearing the entry below would invalidate a reference into it.
    const SecretIncomingCall ringing = *engine->incomingCall();
    // A running call with the ringing id is that very call being answered, so it must not be
    // turned away.
    if (!running || running->finished() || running->callId() == ringing.callId)
        return;
    engine->clearIncomingCall(ringing.callId);
    runDetached(
        [](QPointer<SecretChats> engine, SecretIncomingCall ringing) -> QCoro::Task<> {
            try {
                if (engine)
                    co_await engine->sendCall(ringing.chatId,
                                              {{QStringLiteral("call_id"), ringing.callId},
                                               {SecretCallNames::kAction, QStringLiteral("busy")}});
            } catch (...) {
                // The caller's ring time-out ends it.
            }
        }(QPointer<SecretChats>(engine), ringing),
        SecretCallNames::kArea, QStringLiteral("busy"));
}

std::optional<SecretCall::Ringing> SecretCall::ringing(ChatsStore *store)
{
    SecretChats *engine = store ? store->secretChats() : nullptr;
    if (!engine || !engine->incomingCall())
        return std::nullopt;
    const SecretIncomingCall &call = *engine->incomingCall();
    Ringing ringing{call.chatId, call.callId, call.video, QStringLiteral("Someone")};
    if (const std::optional<SecretChat> chat = engine->chat(call.chatId)) {
        const QJsonObject peer = chat->peer();
        // The first non-empty name wins: an empty display_name with username "ann" gives "ann" for
        // both names. With neither, callerName stays "Someone" and peerName stays unset.
        for (const char *key : {"display_name", "username"}) {
            const QString value = peer.value(QLatin1String(key)).toString();
            if (!value.isEmpty()) {
                ringing.callerName = value;
                ringing.peerName = value;
                break;
            }
        }
    }
    return ringing;
}

std::shared_ptr<ActiveCall> SecretCall::answerRinging(const CallEntry::Links &links)
{
    const std::optional<Ringing> call = ringing(links.store);
    if (!call)
        return nullptr;
    // Passes callerName, so an unnamed peer appears as "Someone" in the call too.
    return answer(links, SecretIncomingCall{call->chatId, call->callId, call->video}, call->callerName);
}

void SecretCall::declineRinging(ChatsStore *store)
{
    SecretChats *engine = store ? store->secretChats() : nullptr;
    // The entry is copied into decline()'s parameter before decline() clears it.
    if (engine && engine->incomingCall())
        runDetached(decline(engine, *engine->incomingCall()), SecretCallNames::kArea,
                    QStringLiteral("decline"));
}
