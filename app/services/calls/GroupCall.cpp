/*
 * Runs a group call over a media room: start() obtains the room's address and token, connects, and
 * then mirrors the room's participants and link state into the call. Room callbacks and socket
 * events arrive between the coroutine's waits and may finish the call, so m_finished is checked
 * after them. The mute and camera controls change the call's own flags first and then pass them to
 * the room in the background through apply(). release() detaches the room from the call and lets
 * it disconnect on its own.
 */
#include "services/calls/GroupCall.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/api/ApiCalls.h"
#include "core/net/ApiException.h"
#include "core/net/WebSocketService.h"
#include "services/calls/RoomClientModule.h"

const QString GroupCall::kUnavailableText =
    QStringLiteral("Group calls aren't available right now. Please try again later.");

GroupCall::RoomFactory &GroupCall::roomFactory()
{
    // Returned by reference so it can be replaced. The constructor copies it when no factory is
    // passed, so a replacement affects only calls created afterwards.
    static RoomFactory factory = [] { return RoomClientModule::newRoom(); };
    return factory;
}

GroupCall::GroupCall(ApiService *api, WebSocketService *socket, QString callId, bool outgoing,
                     Options options, UserResolver userOf, RoomFactory newRoom)
    : ActiveCall(api, socket, std::move(callId), outgoing, std::move(options)),
      m_newRoom(newRoom ? std::move(newRoom) : roomFactory()), m_userOf(std::move(userOf))
{
    // A voice call starts with the camera off; start() reads this flag when it connects the room.
    m_cameraOff = !video();
}

GroupCall::~GroupCall()
{
    // Released here, while the room still belongs to a group call.
    if (!m_finished)
        finish(CallPhase::Ended, std::nullopt, true);
}

QString GroupCall::peerName() const
{
    if (m_peerNameHint && !m_peerNameHint->isEmpty())
        return *m_peerNameHint;
    return QStringLiteral("Group call");
}

std::optional<PublicUser> GroupCall::userOf(const QString &identity) const
{
    return m_userOf ? m_userOf(identity) : std::nullopt;
}

bool GroupCall::mayShareScreen() const
{
    // Voice-only group calls may share the screen too.
    return m_screenCapture && m_mediaReady && !m_finished;
}

// ---- starting ---------------------------------------------------------------------------

QCoro::Task<> GroupCall::start()
{
    // Holds the call alive across the waits below, even if its owner lets go meanwhile.
    auto self = shared_from_this();
    if (m_socket) {
        m_socket->hold();
        m_holdingSocket = true;
        // Subscribed before joining, so a "call.ended" that arrives while the join or connect is
        // pending still finishes the call.
        m_eventsSub = connect(m_socket, &WebSocketService::eventReceived, this, &GroupCall::onGroupEvent);
    }
    try {
        Call record;
        // An outgoing call whose record already carries a token uses it directly; otherwise the
        // server is asked to join and returns the record.
        if (m_outgoing && m_call && m_call->accessToken) {
            record = *m_call;
        } else {
            if (!m_api)
                throw RtcError(QStringLiteral("no server"));
            record = co_await ApiCalls::joinCall(*m_api, m_callId);
        }
        // The call may have been finished during the request; going on would open a room for a
        // call that is over.
        if (m_finished)
            co_return;
        m_call = record;
        if (!record.sfuUrl || record.sfuUrl->isEmpty() || !record.accessToken ||
            record.accessToken->isEmpty()) {
            finish(CallPhase::Failed, kUnavailableText, true);
            co_return;
        }
        std::shared_ptr<GroupRoom> room = m_newRoom();
        m_room = room;
        // The room may outlive the call while it disconnects in the background.
        QPointer<GroupCall> guard(this);
        // Both callbacks are set before connect(), so changes reported while connecting aren't
        // missed.
        room->onChanged = [guard] {
            if (guard)
                guard->onRoomChanged();
        };
        room->onLink = [guard](RoomLink link) {
            if (guard)
                guard->onLink(link);
        };
        co_await room->connect(*record.sfuUrl, *record.accessToken, !m_cameraOff);
        if (m_finished)
            co_return;
        // connect() is given the camera choice but not the mute, so a mute made before or during
        // connecting is applied here.
        if (m_muted)
            co_await room->setMicrophone(false);
        if (m_finished)
            co_return;
        // These are set before onRoomChanged(), whose changed() signal then shows listeners a
        // connected call with its participants.
        m_mediaReady = true;
        m_connectedAt = QDateTime::currentDateTime();
        m_phase = CallPhase::Connected;
        onRoomChanged();
    } catch (...) {
        failJoin(std::current_exception());
    }
}

void GroupCall::failJoin(const std::exception_ptr &error)
{
    // Rethrowing lets the catch clauses sort the stored error by type: a server refusal keeps its
    // own meaning, while anything else gets a general text.
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &api) {
        if (m_finished)
            return;
        const QString &code = api.code();
        // Known codes get fixed texts, so "busy" shows "User is busy."; an unknown code falls
        // through to the server's own message.
        finish(CallPhase::Failed,
               code == QLatin1String("call_ended")        ? QStringLiteral("This call has already ended.")
               : code == QLatin1String("busy")            ? QStringLiteral("User is busy.")
               : code == QLatin1String("sfu_unavailable") ? kUnavailableText
                                                          : api.message(),
               true);
    } catch (...) {
        logLine(QStringLiteral("group call: could not connect: ") + currentExceptionText());
        if (!m_finished)
            finish(
                CallPhase::Failed,
                QStringLiteral("Couldn't join the group call. Check your connection and microphone access."),
                true);
    }
}

// ---- the room and the socket -------------------------------------------------------------

void GroupCall::onRoomChanged()
{
    if (m_finished)
        return;
    // The whole list is replaced on each change, and it is empty when there is no room.
    m_participants = m_room ? m_room->participants() : QList<GroupParticipant>();
    if (m_screenSharing && !(m_room && m_room->screenSharing()))
        m_screenSharing = false; // the share ended outside the app
    emit changed();
}

void GroupCall::onLink(RoomLink link)
{
    if (m_finished)
        return;
    switch (link) {
    case RoomLink::Connected:
    // Reconnecting is not an end: the call stays open and returns to Connected when the room
    // reports it. The other link states finish the call.
    case RoomLink::Reconnecting:
        m_phase = link == RoomLink::Connected ? CallPhase::Connected : CallPhase::Reconnecting;
        emit changed();
        break;
    case RoomLink::Lost:
        finish(CallPhase::Failed, QStringLiteral("Call connection lost."), true);
        break;
    case RoomLink::Elsewhere:
        finish(CallPhase::Elsewhere);
        break;
    case RoomLink::Ended:
        finish(CallPhase::Ended);
        break;
    }
}

void GroupCall::onGroupEvent(const WsEvent &event)
{
    if (m_finished || event.event() != QLatin1String("call.ended"))
        return;
    // The socket also carries events of other calls, so the id must match before this one ends.
    if (event.data().value(QStringLiteral("call_id")).toString() == m_callId)
        finish(CallPhase::Ended);
}

// ---- controls -----------------------------------------------------------------------------

void GroupCall::apply(std::function<QCoro::Task<>(GroupRoom &)> action)
{
    // Without a room only the caller's flag has changed; start() reads the camera and mute flags
    // when it connects.
    if (!m_room)
        return;
    // The lambda captures nothing on purpose: its object dies when apply() returns, while the
    // coroutine may still be suspended. Parameters are copied into the coroutine's frame, so the
    // room and the action live until it ends.
    auto run = [](std::shared_ptr<GroupRoom> room,
                  std::function<QCoro::Task<>(GroupRoom &)> act) -> QCoro::Task<> {
        try {
            co_await act(*room);
        } catch (...) {
            // The user's choice stands; the room keeps its state.
            logLine(QStringLiteral("group call"), QStringLiteral("room control failed"),
                    currentExceptionText());
        }
    };
    runDetached(run(m_room, std::move(action)), QStringLiteral("group call"), QStringLiteral("room control"));
}

void GroupCall::toggleMute()
{
    // The flag flips before the room is told, so the screen reacts at once: from unmuted, m_muted
    // becomes true and the room gets setMicrophone(false).
    m_muted = !m_muted;
    const bool on = !m_muted;
    apply([on](GroupRoom &room) { return room.setMicrophone(on); });
    emit changed();
}

void GroupCall::toggleCamera()
{
    m_cameraOff = !m_cameraOff;
    const bool on = !m_cameraOff;
    apply([on](GroupRoom &room) { return room.setCamera(on); });
    emit changed();
}

QCoro::Task<bool> GroupCall::switchCamera()
{
    auto self = shared_from_this();
    std::shared_ptr<GroupRoom> room = m_room;
    // With no room or a switch already running there is nothing to do, and that counts as success;
    // false means only that the room's switch failed.
    if (!room || m_switchingCamera)
        co_return true;
    m_switchingCamera = true;
    try {
        co_await room->switchCamera();
    } catch (...) {
        // Cleared on failure too, or later attempts would be skipped while reporting success.
        m_switchingCamera = false;
        co_return false;
    }
    m_switchingCamera = false;
    if (!m_finished)
        emit changed();
    co_return true;
}

QCoro::Task<> GroupCall::publishScreen(QString sourceId)
{
    std::shared_ptr<GroupRoom> room = m_room;
    // Unlike the controls that go through apply(), starting a share reports its errors to the
    // caller, a missing room included.
    if (!room)
        throw RtcError(QStringLiteral("no room"));
    co_await room->setScreenShare(true, sourceId);
}

void GroupCall::unpublishScreen()
{
    apply([](GroupRoom &room) { return room.setScreenShare(false); });
}

// ---- ending -------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> GroupCall::endForEveryone()
{
    auto self = shared_from_this();
    if (!m_api)
        co_return std::nullopt;
    try {
        // Success doesn't finish the call here; onGroupEvent() does that when the server's event
        // arrives.
        co_await ApiCalls::endCallForAll(*m_api, m_callId);
    } catch (const ApiException &refused) {
        co_return refused.message();
    } catch (...) {
        logLine(QStringLiteral("group call"), QStringLiteral("end for everyone failed"),
                currentExceptionText());
    }
    co_return std::nullopt;
}

void GroupCall::release()
{
    ActiveCall::release();
    // Emptying m_room first means a late room callback or control finds no room, and a second
    // release() has nothing left to disconnect.
    std::shared_ptr<GroupRoom> room = std::exchange(m_room, nullptr);
    m_participants.clear();
    if (!room)
        return;
    // The coroutine's parameter keeps the room alive until disconnect() completes, even when the
    // call itself is already destroyed.
    auto run = [](std::shared_ptr<GroupRoom> leaving) -> QCoro::Task<> {
        try {
            co_await leaving->disconnect();
        } catch (...) {
            // Leaving the room is best effort.
        }
    };
    runDetached(run(std::move(room)), QStringLiteral("group call"), QStringLiteral("room disconnect"));
}
