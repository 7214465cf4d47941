/*
 * Adapts a MediaRoomClient to the GroupRoom interface. Client events enter through onEvent(),
 * which turns connection changes into onLink calls and then reports a change through changed();
 * the listener is told only that something changed and reads the new state with participants(),
 * built afresh from the client on each call. The microphone, camera and screen setters do nothing
 * while the client has no local participant. Since a callback may destroy the room, code that runs
 * after one must check m_alive first.
 */
#include "MediaRoomGroupRoom.h"

#include "services/calls/CallEngine.h"

MediaRoomGroupRoom::MediaRoomGroupRoom() : m_client(std::make_unique<MediaRoomClient>())
{
}

MediaRoomGroupRoom::~MediaRoomGroupRoom()
{
    *m_alive = false;
    // The handler captures this, so it is cut off before the members go; an event raised while the
    // client is torn down would otherwise reach a room already being destroyed.
    QObject::disconnect(m_listener);
}

void MediaRoomGroupRoom::changed()
{
    if (onChanged)
        onChanged();
}

QCoro::Task<> MediaRoomGroupRoom::connect(QString url, QString token, bool camera)
{
    // Listening starts before the join, so events raised while connecting are handled too.
    m_listener = QObject::connect(m_client.get(), &MediaRoomClient::roomEvent, m_client.get(),
                                  [this](const MediaRoomClient::Event &event) { onEvent(event); });
    co_await m_client->connect(QUrl(url), token);
    m_client->setMicrophoneEnabled(true);
    if (camera)
        m_client->setCameraEnabled(true);
    changed();
}

QCoro::Task<> MediaRoomGroupRoom::disconnect()
{
    // Unhooked before the client disconnects, so a deliberate leave reaches neither onLink nor
    // onChanged.
    QObject::disconnect(m_listener);
    m_listener = {};
    m_client->disconnect();
    co_return;
}

void MediaRoomGroupRoom::onEvent(const MediaRoomClient::Event &event)
{
    using Kind = MediaRoomClient::EventKind;
    using Reason = MediaRoomClient::Reason;
    // A copy of the shared pointer, not of the flag: it stays readable after the room and its own
    // m_alive are gone.
    const std::shared_ptr<bool> alive = m_alive;
    if (event.kind == Kind::Reconnecting && onLink) {
        onLink(RoomLink::Reconnecting);
    } else if (event.kind == Kind::Reconnected && onLink) {
        onLink(RoomLink::Connected);
    } else if (event.kind == Kind::Disconnected && event.reason != Reason::ClientInitiated && onLink) {
        // A reason not listed counts as a lost link. A disconnect the client itself initiated
        // never gets here, but still reports a change below.
        switch (event.reason) {
        case Reason::DuplicateIdentity:
            onLink(RoomLink::Elsewhere);
            break;
        case Reason::RoomDeleted:
        case Reason::ParticipantRemoved:
            onLink(RoomLink::Ended);
            break;
        default:
            onLink(RoomLink::Lost);
            break;
        }
    }
    // onLink may have destroyed the room; calling changed() then would touch freed memory.
    if (*alive)
        changed();
}

GroupParticipant MediaRoomGroupRoom::participantOf(const MediaRoomClient::Participant &participant,
                                                   bool isLocal, bool speaking)
{
    GroupParticipant made;
    made.identity = participant.identity;
    made.isLocal = isLocal;
    made.speaking = speaking;
    // Muted until an unmuted microphone is found, so someone who publishes no microphone counts as
    // muted.
    made.muted = true;
    const MediaRoomClient::Publication *screen = nullptr;
    const MediaRoomClient::Publication *camera = nullptr;
    for (const MediaRoomClient::Publication &publication : participant.publications) {
        // One unmuted microphone is enough, whatever follows it. For screen and camera the first
        // unmuted publication wins, and muted ones are passed over.
        if (publication.source == MediaRoomClient::kMicrophone && !publication.muted)
            made.muted = false;
        else if (publication.source == MediaRoomClient::kScreenShare && !publication.muted && !screen)
            screen = &publication;
        else if (publication.source == MediaRoomClient::kCamera && !publication.muted && !camera)
            camera = &publication;
    }
    // A shared screen takes the place of the camera, as a snapshot carries a single track.
    const MediaRoomClient::Publication *shown = screen ? screen : camera;
    if (shown) {
        made.track = shown->track;
        // A share whose track is still null is not flagged as a screen share.
        made.screenShare = shown == screen && shown->track;
    }
    return made;
}

QList<GroupParticipant> MediaRoomGroupRoom::participants() const
{
    QList<GroupParticipant> list;
    if (const auto self = m_client->localParticipant())
        list.append(participantOf(*self, true, m_client->speaking(self->identity)));
    for (const MediaRoomClient::Participant &participant : m_client->remoteParticipants())
        list.append(participantOf(participant, false, m_client->speaking(participant.identity)));
    return list;
}

bool MediaRoomGroupRoom::screenSharing() const
{
    return m_client->localParticipant() && m_client->screenShareEnabled();
}

QCoro::Task<> MediaRoomGroupRoom::setMicrophone(bool on)
{
    if (m_client->localParticipant()) {
        m_client->setMicrophoneEnabled(on);
        changed();
    }
    co_return;
}

QCoro::Task<> MediaRoomGroupRoom::setCamera(bool on)
{
    if (m_client->localParticipant()) {
        m_client->setCameraEnabled(on);
        changed();
    }
    co_return;
}

QCoro::Task<> MediaRoomGroupRoom::setSpeaker(bool)
{
    // A desktop plays through the system's chosen output.
    co_return;
}

QCoro::Task<> MediaRoomGroupRoom::setScreenShare(bool on, QString sourceId)
{
    if (m_client->localParticipant()) {
        m_client->setScreenShareEnabled(on, sourceId);
        changed();
    }
    co_return;
}

QCoro::Task<> MediaRoomGroupRoom::switchCamera()
{
    const std::optional<QString> current = m_client->cameraDeviceId();
    if (!current)
        co_return;
    const QList<CaptureDevice> devices = CallEngine::get().videoInputs();
    if (devices.size() < 2)
        co_return;
    // Stays -1 when the current camera is no longer listed, which makes the next one the first:
    // (-1 + 1) % 3 = 0. With three devices, position 2 wraps round to 0 as well.
    qsizetype position = -1;
    for (qsizetype i = 0; i < devices.size(); ++i) {
        if (devices.at(i).id == *current)
            position = i;
    }
    const QString next = devices.at((position + 1) % devices.size()).id;
    m_client->setCameraEnabled(false);
    m_client->setCameraEnabled(true, next);
    changed();
}
