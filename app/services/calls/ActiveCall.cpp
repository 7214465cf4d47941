/*
 * Runs one call from placing or answering it until it is closed. begin() puts the call in a
 * process-wide slot and launches start(), which subscribes to socket events, creates the media
 * session and opens the devices. On the caller's side, acceptance and ready media meet in
 * maybeOffer(), which makes the offer; the callee joins over REST instead. From then on
 * onConnectionState() drives the phase. finish() is the common way out: it sets m_finished,
 * releases what the call holds and arms the timer for closeCall(). Coroutines check m_finished
 * again after waiting, because the call may have ended meanwhile.
 */
#include "services/calls/ActiveCall.h"

#include "core/AppExit.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/api/ApiCalls.h"
#include "core/net/ApiException.h"
#include "core/net/ApiService.h"
#include "core/net/WebSocketService.h"
#include "services/calls/CallEngine.h"
#include "services/calls/CallMedia.h"
#include "services/calls/CallMediaSession.h"
#include "services/calls/CallRinger.h"
#include "services/calls/GroupCall.h"
#include "services/chats/ChatsStore.h"

#include <QCoro/QCoroSignal>

namespace ActiveCallState {

std::shared_ptr<ActiveCall> &currentCall()
{
    static std::shared_ptr<ActiveCall> call;
    return call;
}

CurrentCallNotifier &notifier()
{
    // Allocated once and not deleted, so the notifier stays valid even while static objects are
    // being destroyed.
    static CurrentCallNotifier *instance = new CurrentCallNotifier;
    return *instance;
}

void setCurrent(std::shared_ptr<ActiveCall> call)
{
    // A call still running as the app ends is hung up while the application
    // object exists: its media and timers must not outlive it.
    static const bool endsWithTheApp = [] {
        // The static initialiser registers this hook once, on the first setCurrent(). The slot is
        // emptied before hangUp(), so closeCall() no longer finds the call there and does not
        // announce a change during teardown.
        AppExit::atTeardown([] {
            if (const std::shared_ptr<ActiveCall> last = std::exchange(currentCall(), nullptr))
                last->hangUp();
        });
        return true;
    }();
    Q_UNUSED(endsWithTheApp)
    currentCall() = std::move(call);
    emit notifier().changed();
}

const QString kCallId = QStringLiteral("call_id");

} // namespace ActiveCallState

const QString ActiveCall::kCannotStartText =
    QStringLiteral("Couldn't start the call. Check microphone and camera access.");

// One set of values shared by all calls. A length is read when its timer is armed, so a change
// does not affect a timer already running.
ActiveCall::Timings &ActiveCall::timings()
{
    static Timings values;
    return values;
}

std::shared_ptr<ActiveCall> ActiveCall::current()
{
    return ActiveCallState::currentCall();
}

CurrentCallNotifier *ActiveCall::currentNotifier()
{
    return &ActiveCallState::notifier();
}

void ActiveCall::makeCurrent(std::shared_ptr<ActiveCall> call)
{
    ActiveCallState::setCurrent(std::move(call));
}

std::function<void(const std::shared_ptr<ActiveCall> &)> &ActiveCall::screenOpener()
{
    static std::function<void(const std::shared_ptr<ActiveCall> &)> opener;
    return opener;
}

std::function<QCoro::Task<bool>()> &ActiveCall::screenConsent()
{
    static std::function<QCoro::Task<bool>()> consent = []() -> QCoro::Task<bool> { co_return true; };
    return consent;
}

ActiveCall::ActiveCall(ApiService *api, WebSocketService *socket, QString callId, bool outgoing,
                       Options options)
    : m_callId(std::move(callId)), m_outgoing(outgoing), m_api(api), m_socket(socket),
      m_selfId(std::move(options.selfId)), m_newSession(std::move(options.newSession)),
      m_ringback(CallRinger::ringback(this)), m_screenCapture(options.screenCapture),
      m_call(std::move(options.call)), m_type(std::move(options.type)),
      m_peerNameHint(std::move(options.peerNameHint))
{
    // A factory given in the options wins; otherwise sessions come from the call engine.
    if (!m_newSession) {
        m_newSession = [api](const QString &id, WebSocketService *ws) {
            return CallEngine::get().newSession(id, ws, api);
        };
    }
    for (QTimer *timer : {&m_ringTimer, &m_reconnectTimer, &m_closeTimer, &m_connectTimer})
        timer->setSingleShot(true);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &ActiveCall::beat);
    connect(&m_ringTimer, &QTimer::timeout, this,
            [this] { runDetached(giveUp(), QStringLiteral("call"), QStringLiteral("ring time-out")); });
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        if (!m_connectedAt)
            finish(CallPhase::Failed, QStringLiteral("Couldn't connect the call."), true);
    });
    connect(&m_reconnectTimer, &QTimer::timeout, this,
            [this] { finish(CallPhase::Failed, QStringLiteral("Call connection lost."), true); });
    connect(&m_iceRestartTimer, &QTimer::timeout, this, [this] {
        if (m_session)
            runDetached(m_session->restartIce(), QStringLiteral("call"), QStringLiteral("ICE restart"));
    });
    connect(&m_closeTimer, &QTimer::timeout, this, &ActiveCall::closeCall);
}

// A call dropped without being finished still tells the server it left. Overrides in a derived
// class no longer run at this point, so finish() reaches this class's leave() and release().
ActiveCall::~ActiveCall()
{
    if (!m_finished)
        finish(CallPhase::Ended, std::nullopt, true);
    disconnect(m_lateSub);
}

void ActiveCall::armTimer(QTimer &timer, std::chrono::milliseconds length, bool repeat)
{
    timer.setSingleShot(!repeat);
    timer.start(length);
}

bool ActiveCall::video() const
{
    // The call record decides once there is one; the type hint counts only before that, and with
    // neither the call is treated as a voice call.
    const QString type = m_call ? m_call->type : m_type.value_or(QString());
    return type == QLatin1String("video");
}

// A record with a peer takes precedence over the hint: a peer without display name and username
// gives "Unnamed account" even when a hint exists.
QString ActiveCall::peerName() const
{
    if (m_call && m_call->peer) {
        const PublicUser &peer = *m_call->peer;
        if (peer.displayName && !peer.displayName->isEmpty())
            return *peer.displayName;
        if (peer.username && !peer.username->isEmpty())
            return *peer.username;
        return QStringLiteral("Unnamed account");
    }
    if (m_peerNameHint && !m_peerNameHint->isEmpty())
        return *m_peerNameHint;
    return video() ? QStringLiteral("Video call") : QStringLiteral("Voice call");
}

std::shared_ptr<MediaStream> ActiveCall::localStream() const
{
    // The newest stream is the one in use. This is null until openLocal() has appended a stream,
    // and again after release() has emptied the list.
    return m_localStreams.isEmpty() ? nullptr : m_localStreams.last();
}

// ---- beginning ------------------------------------------------------------------------

std::shared_ptr<ActiveCall> ActiveCall::begin(ApiService *api, WebSocketService *socket, ChatsStore *store,
                                              const QString &callId, bool outgoing,
                                              const BeginOptions &options)
{
    std::shared_ptr<ActiveCall> running = current();
    // Starting the same live call twice, say from a banner and a notification, returns the running
    // one. A finished call with this id is not reused: it is closed below and a new one is made.
    if (running && running->callId() == callId && !running->finished())
        return running;
    if (running)
        running->hangUp();
    const QString recordChat = options.call ? options.call->chatId : QString();
    // The record's chat id goes first and the caller's option fills in when it is empty. The id is
    // used for the store lookup that recognises a group chat even without a call record.
    const QString chatId = recordChat.isEmpty() ? options.chatId.value_or(QString()) : recordChat;
    const std::optional<Chat> chat = store ? store->chatById(chatId) : std::nullopt;
    const bool group =
        (options.call && options.call->isGroup()) || (chat && (*chat)->type == QLatin1String("group"));
    Options made;
    made.call = options.call;
    made.type = options.type;
    made.peerNameHint = options.peerName;
    made.selfId = store ? store->myId() : std::nullopt;
    std::shared_ptr<ActiveCall> call;
    if (group) {
        // Group calls run in a media room and are named after their chat, not
        // after whoever rang (a notification or banner gives the caller's
        // name); their tiles name people from the store.
        made.peerNameHint = chat ? std::optional<QString>(chat->title()) : std::nullopt;
        // The lookup may run after the store is gone, so it holds a QPointer and then finds no
        // user.
        QPointer<ChatsStore> users(store);
        auto userOf = [users](const QString &id) {
            return users ? users->userById(id) : std::optional<PublicUser>();
        };
        call = std::make_shared<GroupCall>(api, socket, callId, outgoing, std::move(made), userOf);
    } else {
        call = std::make_shared<ActiveCall>(api, socket, callId, outgoing, std::move(made));
    }
    // The call becomes current before start() runs, because start() executes at once up to its
    // first wait and may already change or finish the call.
    ActiveCallState::setCurrent(call);
    runDetached(call->start(), QStringLiteral("call"), QStringLiteral("start"));
    return call;
}

// ---- starting -------------------------------------------------------------------------

QCoro::Task<> ActiveCall::start()
{
    // Keeps the call alive across the waits below. shared_from_this() needs a shared_ptr owner, so
    // start() must not be used on a call created any other way.
    auto self = shared_from_this();
    if (m_socket) {
        m_socket->hold();
        m_holdingSocket = true;
        m_eventsSub = connect(m_socket, &WebSocketService::eventReceived, this, &ActiveCall::onEvent);
        m_openedSub = connect(m_socket, &WebSocketService::opened, this, &ActiveCall::onSocketOpened);
    }
    // The repeating timer first fires after a full interval (15 s by default), so the first
    // heartbeat is sent by hand.
    beat();
    armTimer(m_heartbeatTimer, timings().heartbeat, true);
    co_await m_ringback->ready();
    if (m_finished)
        co_return;
    try {
        m_session = m_newSession(m_callId, m_socket);
        m_session->setParent(this);
        m_session->onRemoteStream = [this](std::shared_ptr<MediaStream> stream) {
            if (m_finished)
                return;
            m_remoteStream = std::move(stream);
            emit changed();
        };
        m_session->onConnectionState = [this](PeerConnectionState state) { onConnectionState(state); };
        // The session starts working here and is awaited further down, so the record fetch and the
        // opening of devices overlap with it.
        auto sessionStart = m_session->start();
        // Without a record or a type, video() would answer false and the camera would not be
        // opened, so the record has to be fetched before the local media.
        if (!m_call && !m_type) {
            Call fetched = co_await ApiCalls::getCall(*m_api, m_callId);
            if (m_finished)
                co_return;
            m_call = fetched;
        }
        // The microphone and camera (and, when answering, the join) do not
        // wait for the session's ICE servers: the server learns of the answer
        // and a refused device ends the call without that delay.
        auto media = m_outgoing ? openLocal() : joinAndOpen();
        co_await std::move(sessionStart);
        co_await std::move(media);
        if (m_finished)
            co_return;
        co_await m_session->addLocalStream(localStream());
        if (m_finished)
            co_return;
        // A video call without a camera track goes on with the camera shown as off. The caller
        // still asks to receive video, so that the offer it makes later has room for the other
        // side's picture.
        if (video() && (!localStream() || localStream()->tracksOf(MediaKind::Video).isEmpty())) {
            m_cameraOff = true;
            if (m_outgoing)
                m_session->receiveVideo();
            if (m_finished)
                co_return;
        }
        m_mediaReady = true;
        // The callee's time limit for connecting starts once its media is ready; the caller's
        // starts in maybeOffer(), since ringing must not count against it. m_connectArmed keeps
        // the limit from being started twice.
        if (!m_outgoing && !m_connectArmed) {
            m_connectArmed = true;
            armTimer(m_connectTimer, timings().connect);
        }
        if (video())
            runDetached(listCameras(), QStringLiteral("call"), QStringLiteral("camera list"));
        // An acceptance may already have arrived while the devices were opening; then there is
        // nothing to ring for.
        if (m_outgoing && !m_accepted) {
            m_phase = CallPhase::Ringing;
            emit changed();
            runDetached(m_ringback->start(), QStringLiteral("call"), QStringLiteral("ringback"));
            armTimer(m_ringTimer, timings().ring);
            // Looks up the state on the server in case the answer or the end came before the event
            // subscription. The lambda takes the call as a parameter because a coroutine keeps its
            // parameters, while captures would die with the temporary lambda.
            runDetached(
                [](std::shared_ptr<ActiveCall> call) -> QCoro::Task<> { co_await call->recheck(); }(self),
                QStringLiteral("call"), QStringLiteral("recheck"));
        }
        // Makes the offer when the acceptance came before the media was ready; in the other order
        // onAccepted() does it.
        maybeOffer();
        emit changed();
    } catch (...) {
        failStart(std::current_exception());
    }
}

QCoro::Task<> ActiveCall::joinAndOpen()
{
    // Joining and opening the microphone and camera run side by side.
    auto self = shared_from_this();
    // The join writes its result into a shared box, and m_call is replaced only after both parts
    // are done and only if a record came back. A failed join raises where it is awaited and ends
    // in failStart(), while a refused device has already finished the call in openLocal().
    auto joined = std::make_shared<std::optional<Call>>();
    auto join = [](std::shared_ptr<ActiveCall> call,
                   std::shared_ptr<std::optional<Call>> into) -> QCoro::Task<> {
        *into = co_await call->join();
    };
    auto joining = join(self, joined);
    co_await openLocal();
    co_await std::move(joining);
    if (*joined)
        m_call = **joined;
}

QCoro::Task<std::optional<Call>> ActiveCall::join()
{
    co_return co_await ApiCalls::joinCall(*m_api, m_callId);
}

QCoro::Task<> ActiveCall::openLocal()
{
    std::shared_ptr<MediaStream> stream;
    try {
        stream = CallMedia::getLocalMedia(video(), true);
    } catch (const RtcError &error) {
        // No microphone, or one the system will not open: say what to do.
        logLine(QStringLiteral("call: could not start: ") + error.message());
        finish(CallPhase::Failed, kCannotStartText, true);
        co_return;
    }
    // release() has already run on a finished call and would not see this stream, so it is
    // released here; otherwise the microphone or camera would stay open.
    if (m_finished) {
        CallMedia::releaseLocalMedia(stream);
        co_return;
    }
    m_localStreams.append(stream);
    emit changed();
}

// The two known codes mean the call is over or was taken by another device, so no leave is sent
// for them; other errors do send one. If openLocal() has already finished the call, finish()
// ignores this later error and the first text stays.
void ActiveCall::failStart(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &api) {
        if (api.code() == QLatin1String("call_ended"))
            finish(CallPhase::Failed, QStringLiteral("Call ended."));
        else if (api.code() == QLatin1String("call_answered_elsewhere"))
            finish(CallPhase::Failed, QStringLiteral("Answered on another device."));
        else
            finish(CallPhase::Failed, api.message(), true);
    } catch (...) {
        logLine(QStringLiteral("call: could not start: ") + currentExceptionText());
        finish(CallPhase::Failed, kCannotStartText, true);
    }
}

// ---- accepting, offering, events --------------------------------------------------------

void ActiveCall::onAccepted()
{
    // Reached from the socket event as well as from recheck(), so it may run more than once;
    // m_offered in maybeOffer() keeps the offer single.
    if (m_finished)
        return;
    m_accepted = true;
    stopRinging();
    if (m_phase == CallPhase::Ringing) {
        m_phase = CallPhase::Connecting;
        emit changed();
    }
    maybeOffer();
}

void ActiveCall::maybeOffer()
{
    if (!m_outgoing || !m_accepted || !m_mediaReady || m_offered || m_finished)
        return;
    // Set before the offer is launched, so that a second call arriving meanwhile stops at the
    // check above.
    m_offered = true;
    if (!m_connectArmed) {
        m_connectArmed = true;
        armTimer(m_connectTimer, timings().connect);
    }
    runDetached(m_session->makeOffer(), QStringLiteral("call"), QStringLiteral("offer"));
}

void ActiveCall::stopRinging()
{
    m_ringTimer.stop();
    runDetached(m_ringback->stop(), QStringLiteral("call"), QStringLiteral("ringback stop"));
}

void ActiveCall::onEvent(const WsEvent &event)
{
    // The socket carries events for other calls too; only those with this call's id are handled.
    if (m_finished || event.data().value(ActiveCallState::kCallId).toString() != m_callId)
        return;
    const QString &name = event.event();
    if (name == QLatin1String("call.accepted")) {
        onAccepted();
    } else if (name == QLatin1String("call.rejected")) {
        finish(CallPhase::Declined);
    } else if (name == QLatin1String("call.ended")) {
        const QString status = event.data().value(QStringLiteral("status")).toString();
        finish(status == QLatin1String("declined") ? CallPhase::Declined
               : status == QLatin1String("missed") ? CallPhase::NoAnswer
                                                   : CallPhase::Ended);
    } else if (name == QLatin1String("call.reaction")) {
        const QString user = event.data().value(QStringLiteral("user_id")).toString();
        const QJsonValue emoji = event.data().value(QStringLiteral("emoji"));
        // The user's own reaction is not shown again when it comes back from the server. While the
        // own id is unknown, no reaction can be recognised as such and each one is shown.
        if ((!m_selfId || user != *m_selfId) && emoji.isString() && !emoji.toString().isEmpty())
            emit reaction(emoji.toString());
    }
}

void ActiveCall::onLateEvent(const WsEvent &event)
{
    static const QStringList signalling{QStringLiteral("call.offer"), QStringLiteral("call.answer"),
                                        QStringLiteral("call.ice_candidate")};
    if (signalling.contains(event.event()) &&
        event.data().value(ActiveCallState::kCallId).toString() == m_callId)
        logLine(QStringLiteral("call"), QStringLiteral("late ") + event.event() + QStringLiteral(" dropped"),
                QStringLiteral("the call has ended"));
}

void ActiveCall::beat()
{
    if (!m_finished && m_socket)
        m_socket->send(QStringLiteral("call.heartbeat"), {{ActiveCallState::kCallId, m_callId}});
}

void ActiveCall::onSocketOpened()
{
    if (m_finished)
        return;
    // A reopened socket may have missed events, so the heartbeat goes out at once and the state is
    // read over REST. The caller then repairs the signalling: it restarts ICE if the connection
    // was lost and otherwise sends the pending offer again.
    beat();
    runDetached([](std::shared_ptr<ActiveCall> call) -> QCoro::Task<> { co_await call->recheck(); }(
                                                         shared_from_this()),
                QStringLiteral("call"), QStringLiteral("recheck"));
    if (!m_outgoing || !m_session)
        return;
    if (m_phase == CallPhase::Reconnecting)
        runDetached(m_session->restartIce(), QStringLiteral("call"), QStringLiteral("ICE restart"));
    else
        m_session->resendOffer();
}

// Applies the server's status as if its event had arrived. None is returned when the status could
// not be read or the call finished during the request. "ringing" changes nothing, and a status not
// named here ends the call.
QCoro::Task<std::optional<QString>> ActiveCall::recheck()
{
    auto self = shared_from_this();
    if (!m_api)
        co_return std::nullopt;
    std::optional<Call> call;
    try {
        call = co_await ApiCalls::getCall(*m_api, m_callId);
    } catch (...) {
        co_return std::nullopt;
    }
    if (m_finished)
        co_return std::nullopt;
    const QString status = call->status;
    if (status == QLatin1String("active")) {
        if (m_outgoing)
            onAccepted();
    } else if (status == QLatin1String("declined")) {
        finish(CallPhase::Declined);
    } else if (status == QLatin1String("missed")) {
        finish(CallPhase::NoAnswer);
    } else if (status != QLatin1String("ringing")) {
        finish(CallPhase::Ended);
    }
    co_return status;
}

QCoro::Task<> ActiveCall::giveUp()
{
    auto self = shared_from_this();
    if (m_finished || m_phase != CallPhase::Ringing)
        co_return;
    const std::optional<QString> status = co_await recheck();
    // The ring time is over, but an answer may have been missed, hence the recheck. A failed
    // request gives no status, which differs from "active", so the call still ends as unanswered.
    if (!m_finished && m_phase == CallPhase::Ringing && status != QStringLiteral("active"))
        finish(CallPhase::NoAnswer, std::nullopt, true);
}

void ActiveCall::onConnectionState(PeerConnectionState state)
{
    if (m_finished)
        return;
    switch (state) {
    case PeerConnectionState::Connected:
        m_connectTimer.stop();
        m_reconnectTimer.stop();
        m_iceRestartTimer.stop();
        stopRinging();
        m_phase = CallPhase::Connected;
        // Set on the first connection only, so the start time survives a reconnect.
        if (!m_connectedAt) {
            m_connectedAt = QDateTime::currentDateTime();
            if (video() && m_session)
                m_session->raiseVideoBitrate();
        }
        emit changed();
        break;
    case PeerConnectionState::Failed:
    case PeerConnectionState::Disconnected:
        // Disconnected is often followed by Failed; the second must not restart the give-up timer.
        // With the default lengths the caller retries ICE after 3, 6, 9, 12, 15 and 18 seconds,
        // and the call fails at 20.
        if (m_phase == CallPhase::Reconnecting)
            break;
        m_phase = CallPhase::Reconnecting;
        emit changed();
        armTimer(m_reconnectTimer, timings().reconnectGiveUp);
        if (m_outgoing)
            armTimer(m_iceRestartTimer, timings().iceRestart, true);
        break;
    default:
        break;
    }
}

// ---- ending ---------------------------------------------------------------------------

void ActiveCall::finish(CallPhase phase, std::optional<QString> error, bool leave)
{
    // The first ending wins: later ones change neither the phase nor the error text. The flag is
    // set before anything is released, so callbacks fired by the release find the call finished
    // and return.
    if (m_finished)
        return;
    m_finished = true;
    m_phase = phase;
    m_error = std::move(error);
    if (leave && !m_left) {
        m_left = true;
        this->leave();
    }
    release();
    emit changed();
    // Ordinary endings close the screen after the short delay (2 s by default); failures stay for
    // the long one (4 s) so that their text can be read.
    const bool quick =
        phase == CallPhase::Ended || phase == CallPhase::Declined || phase == CallPhase::NoAnswer;
    armTimer(m_closeTimer, quick ? timings().closeShort : timings().closeLong);
}

void ActiveCall::leave()
{
    if (!m_api)
        return;
    runDetached(
        [](QPointer<ApiService> api, QString id) -> QCoro::Task<> {
            try {
                co_await ApiCalls::leaveCall(*api, id);
            } catch (...) {
                // Leaving is best effort.
            }
        }(m_api, m_callId),
        QStringLiteral("call"), QStringLiteral("leave"));
}

void ActiveCall::release()
{
    stopRinging();
    m_reconnectTimer.stop();
    m_iceRestartTimer.stop();
    m_heartbeatTimer.stop();
    m_connectTimer.stop();
    disconnect(m_eventsSub);
    disconnect(m_openedSub);
    // From here on this subscription only logs signalling that arrives late; the handlers of the
    // live call were disconnected above.
    if (m_socket && !m_lateSub)
        m_lateSub = connect(m_socket, &WebSocketService::eventReceived, this, &ActiveCall::onLateEvent);
    // The member is cleared before close(), so code called back from it sees no session.
    // deleteLater() keeps the object valid until the event loop runs again.
    if (CallMediaSession *session = std::exchange(m_session, nullptr)) {
        session->close();
        session->deleteLater();
    }
    for (const auto &stream : std::exchange(m_localStreams, {}))
        CallMedia::releaseLocalMedia(stream);
    if (auto screen = std::exchange(m_screenStream, nullptr))
        CallMedia::releaseLocalMedia(screen);
    m_screenSharing = false;
    m_remoteStream.reset();
    // Balances the hold() in start(). The flag prevents a release for a call that never took the
    // hold.
    if (m_holdingSocket && m_socket)
        m_socket->release();
    m_holdingSocket = false;
    runDetached(m_ringback->dispose(), QStringLiteral("call"), QStringLiteral("ringback dispose"));
}

void ActiveCall::closeCall()
{
    m_closeTimer.stop();
    if (m_closed)
        return;
    // The current-call slot may hold the last owner: letting go of it must
    // not destroy the call before it has told its listeners.
    const std::shared_ptr<ActiveCall> keep = weak_from_this().lock();
    m_closed = true;
    // Another call may have taken the slot by now, and it must not be cleared.
    if (current().get() == this)
        ActiveCallState::setCurrent(nullptr);
    emit changed();
}

void ActiveCall::hangUp()
{
    // On a call that has already finished this has no effect, and closeCall() then just skips the
    // remaining delay.
    finish(CallPhase::Ended, std::nullopt, true);
    closeCall();
}

void ActiveCall::dispose()
{
    // Listeners still get the final changes from hangUp(); only then are they cut off.
    hangUp();
    disconnect(this, nullptr, nullptr, nullptr);
}

void ActiveCall::showScreen()
{
    // One attached screen is enough, and a closed call has nothing to show. Without an opener set,
    // nothing happens.
    if (m_screens >= 1 || m_closed)
        return;
    if (const auto &opener = screenOpener())
        opener(shared_from_this());
}
