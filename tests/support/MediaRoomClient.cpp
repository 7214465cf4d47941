/*
 * Keeps one participant's view of a media room in step with JSON frames on a WebSocket. connect()
 * opens the socket and sleeps until settle() records how the join ended; after that onText hands
 * each frame to apply(), which updates m_remote and m_speakers and reports through roomEvent.
 * Local tracks live in m_local, and their changes are announced with send(). A socket lost while
 * joined is reopened by onSocketGone and the retry timer, and the next "joined" frame rebuilds the
 * remote list and publishes m_local again. m_left ends all of this for good, so a client serves
 * one connect() only.
 */
#include "MediaRoomClient.h"

#include "core/Log.h"
#include "core/net/NetworkFactory.h"
#include "core/webrtc/MediaTrack.h"
#include "services/calls/CallEngine.h"
#include "services/calls/CallMedia.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>
#include <QtNetwork/QNetworkRequest>
#include <QtWebSockets/QWebSocket>

namespace MediaRoomFrames {

const QString kType = QStringLiteral("type");
const QString kIdentity = QStringLiteral("identity");
const QString kSid = QStringLiteral("sid");
const QString kTrack = QStringLiteral("track");
const QString kMuted = QStringLiteral("muted");

// The wire form of a publication. The track object itself stays on this side; the room learns only
// its sid, source and mute state.
QJsonObject trackJson(const MediaRoomClient::Publication &publication)
{
    return {
        {kSid, publication.sid}, {QStringLiteral("source"), publication.source}, {kMuted, publication.muted}};
}

// Gives the first track of the wanted kind or throws RtcError. The stream is released before the
// throw, since the caller never gets a handle to it; callers append to m_local only afterwards, so
// a failure leaves their state as it was.
std::shared_ptr<MediaTrack> firstTrack(const std::shared_ptr<MediaStream> &stream, MediaKind kind)
{
    const auto tracks = stream ? stream->tracksOf(kind) : QList<std::shared_ptr<MediaTrack>>();
    if (tracks.isEmpty()) {
        CallMedia::releaseLocalMedia(stream);
        throw RtcError(QStringLiteral("no ") + mediaKindName(kind) + QStringLiteral(" track"));
    }
    return tracks.first();
}

} // namespace MediaRoomFrames

const QString MediaRoomClient::kMicrophone = QStringLiteral("microphone");
const QString MediaRoomClient::kCamera = QStringLiteral("camera");
const QString MediaRoomClient::kScreenShare = QStringLiteral("screen_share");

// Returned by reference to a function-local static, so assigning through it changes the source for
// every client in the process. The two reconnect settings below work the same way, and
// onSocketGone reads them afresh at each loss.
MediaRoomClient::RemoteMedia &MediaRoomClient::remoteMedia()
{
    static RemoteMedia media;
    return media;
}

int &MediaRoomClient::reconnectTries()
{
    static int tries = 3;
    return tries;
}

std::chrono::milliseconds &MediaRoomClient::reconnectDelay()
{
    static std::chrono::milliseconds delay{500};
    return delay;
}

MediaRoomClient::MediaRoomClient(QObject *parent) : QObject(parent)
{
    m_joinTimer.setSingleShot(true);
    QObject::connect(&m_joinTimer, &QTimer::timeout, this,
                     [this] { settle(QStringLiteral("the room did not answer")); });
    m_retryTimer.setSingleShot(true);
    QObject::connect(&m_retryTimer, &QTimer::timeout, this, &MediaRoomClient::open);
}

MediaRoomClient::~MediaRoomClient()
{
    disconnect();
}

// ---- joining and leaving ------------------------------------------------------------------

QCoro::Task<> MediaRoomClient::connect(QUrl url, QString token)
{
    // m_socket stays set after a failed join, so a second attempt needs a new client.
    if (m_left || m_socket)
        throw RtcError(QStringLiteral("room client already used"));
    m_url = std::move(url);
    m_token = std::move(token);
    m_settled = false;
    m_joinTimer.start(NetworkFactory::instance().connectTimeout());
    open();
    // The flag is tested before the first wait, so a join that already settled inside open() is
    // not missed. The client may be deleted while this coroutine sleeps, hence the QPointer check
    // before any member is read again.
    QPointer<MediaRoomClient> alive(this);
    while (alive && !m_settled)
        co_await qCoro(this, &MediaRoomClient::joinSettled);
    if (!alive)
        throw RtcError(QStringLiteral("room client gone"));
    if (m_joinError)
        throw RtcError(QStringLiteral("could not join the room: ") + *m_joinError);
}

void MediaRoomClient::open()
{
    // disconnect() stops the retry timer, but a roomEvent listener may call it from inside
    // onSocketGone, which then goes on to start that timer. This check makes such a late retry
    // harmless.
    if (m_left)
        return;
    // The old socket is cut off first: a late signal from it would reach onSocketGone and mark the
    // new socket as lost. It is deleted later because it may still be on the call stack.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->setParent(nullptr);
        m_socket->deleteLater();
    }
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    QObject::connect(m_socket, &QWebSocket::textMessageReceived, this, &MediaRoomClient::onText);
    QObject::connect(m_socket, &QWebSocket::disconnected, this, &MediaRoomClient::onSocketGone);
    // A connection that never opened reports an error and no disconnect.
    QObject::connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     &MediaRoomClient::onSocketGone);
    // Reset before opening, so that a failure raised during the open itself is counted.
    m_socketGone = false;
    QNetworkRequest request(m_url);
    request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    NetworkFactory::instance().open(*m_socket, request);
}

// Runs at most once, also when a listener calls it again or the destructor follows. It tests
// m_disposed and not m_left, because a "disconnected" frame sets m_left alone and the socket and
// local tracks still have to be cleaned up here.
void MediaRoomClient::disconnect()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_left = true;
    m_retryTimer.stop();
    if (m_socket) {
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            send({{MediaRoomFrames::kType, QStringLiteral("leave")}});
        // Detached before close(), otherwise the resulting disconnected signal would come back
        // into onSocketGone.
        m_socket->disconnect(this);
        m_socket->close();
        // This may run inside one of the socket's own signals.
        m_socket->setParent(nullptr);
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    // The list is emptied before the tracks stop, so the handler for an ended screen share finds
    // no publication and sends nothing.
    for (const Publication &publication : std::exchange(m_local, {})) {
        if (publication.track)
            publication.track->stop();
    }
    for (Participant &participant : m_remote)
        dropTracks(participant);
    m_remote.clear();
    m_speakers.clear();
    // False when the room has already ended the connection, so listeners do not get a second
    // Disconnected. A connect() still waiting is woken by settle() with an error.
    const bool wasJoined = std::exchange(m_joined, false);
    settle(QStringLiteral("left before joining"));
    if (wasJoined)
        emitEvent(EventKind::Disconnected, Reason::ClientInitiated);
}

// The first outcome wins: later calls, such as the one from a "joined" after a reconnect, change
// nothing. The error is stored before the signal because connect() reads it on waking.
void MediaRoomClient::settle(std::optional<QString> error)
{
    if (m_settled)
        return;
    m_settled = true;
    m_joinTimer.stop();
    m_joinError = std::move(error);
    emit joinSettled();
}

void MediaRoomClient::onSocketGone()
{
    // One loss can raise both error and disconnected; only the first signal per socket counts, or
    // a single drop would use up two tries.
    if (m_left || std::exchange(m_socketGone, true))
        return;
    if (!m_joined) {
        // A first join that fails is not retried; the error goes to the waiting connect().
        if (!m_reconnecting) {
            settle(m_socket ? m_socket->errorString() : QStringLiteral("closed"));
            return;
        }
    } else {
        // Lost while in the room: try again a few times before giving up.
        m_joined = false;
        m_reconnecting = true;
        m_tries = 0;
        emitEvent(EventKind::Reconnecting);
    }
    if (m_tries >= reconnectTries()) {
        m_reconnecting = false;
        logLine(QStringLiteral("room"), QStringLiteral("connection lost"), QStringLiteral("gave up"));
        emitEvent(EventKind::Disconnected, Reason::Other);
        return;
    }
    ++m_tries;
    // The wait grows with each try. With the defaults of 3 tries and 500 ms the pauses are 500,
    // 1000 and 1500 ms; when the third reopened socket fails too, m_tries is 3 and the branch
    // above gives up.
    m_retryTimer.start(reconnectDelay() * m_tries);
}

// Frames are dropped, not queued, while the socket is down. Changes made during a reconnect still
// reach the room, because they are kept in m_local and the next "joined" publishes that list with
// its current mute states.
void MediaRoomClient::send(const QJsonObject &frame)
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

// The reason matters only with Disconnected; the other kinds carry the default.
void MediaRoomClient::emitEvent(EventKind kind, Reason reason)
{
    emit roomEvent(Event{kind, reason});
}

// ---- frames from the room -----------------------------------------------------------------

void MediaRoomClient::onText(const QString &text)
{
    if (m_left)
        return;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (!document.isObject()) {
        logLine(QStringLiteral("room"), QStringLiteral("frame dropped"), QStringLiteral("not a JSON object"));
        return;
    }
    apply(document.object());
}

// Applies one frame to the state and then emits its event, so listeners already see the new state.
// Frames of an unknown type fall through without effect.
void MediaRoomClient::apply(const QJsonObject &frame)
{
    using namespace MediaRoomFrames;
    const QString type = frame.value(kType).toString();
    const QString identity = frame.value(kIdentity).toString();
    if (type == QLatin1String("joined")) {
        m_identity = identity;
        // A "joined" frame carries the whole participant list, so the old one is replaced, not
        // merged. Until it comes, a reconnecting client keeps showing the remote participants it
        // knew.
        for (Participant &participant : m_remote)
            dropTracks(participant);
        m_remote.clear();
        for (const QJsonValue &value : frame.value(QStringLiteral("participants")).toArray()) {
            const Participant participant = participantOf(value.toObject());
            if (!participant.identity.isEmpty() && participant.identity != m_identity)
                m_remote.append(participant);
        }
        m_joined = true;
        // m_joined is already true here, so code woken by settle() or by the event sees the client
        // as joined.
        const bool again = std::exchange(m_reconnecting, false);
        if (again) {
            // The room forgot this client's tracks with the old socket.
            for (const Publication &publication : std::as_const(m_local))
                publish(publication);
        }
        settle(std::nullopt);
        emitEvent(again ? EventKind::Reconnected : EventKind::Joined);
    } else if (type == QLatin1String("participant_joined")) {
        Participant participant = participantOf(frame.value(QStringLiteral("participant")).toObject());
        if (participant.identity.isEmpty() || participant.identity == m_identity)
            return;
        // A participant that is already known is replaced by the new entry; its old tracks are
        // stopped first, as the assignment drops the list's references to them.
        if (Participant *known = remote(participant.identity)) {
            dropTracks(*known);
            *known = participant;
        } else {
            m_remote.append(participant);
        }
        emitEvent(EventKind::ParticipantJoined);
    } else if (type == QLatin1String("participant_left")) {
        for (qsizetype i = 0; i < m_remote.size(); ++i) {
            if (m_remote[i].identity == identity) {
                dropTracks(m_remote[i]);
                m_remote.removeAt(i);
                break;
            }
        }
        m_speakers.remove(identity);
        // Sent even when the identity was not in the list.
        emitEvent(EventKind::ParticipantLeft);
    } else if (type == QLatin1String("track_published")) {
        Participant *participant = remote(identity);
        const Publication publication = publicationOf(identity, frame.value(kTrack).toObject());
        if (!participant || publication.sid.isEmpty())
            return;
        participant->publications.append(publication);
        emitEvent(EventKind::TrackPublished);
    } else if (type == QLatin1String("track_unpublished") || type == QLatin1String("track_muted")) {
        Participant *participant = remote(identity);
        if (!participant)
            return;
        const QString sid = frame.value(kSid).toString();
        const bool unpublished = type == QLatin1String("track_unpublished");
        for (qsizetype i = 0; i < participant->publications.size(); ++i) {
            Publication &publication = participant->publications[i];
            if (publication.sid != sid)
                continue;
            if (!unpublished) {
                publication.muted = frame.value(kMuted).toBool();
            } else {
                if (publication.track)
                    publication.track->stop();
                // `publication` refers into this list and dangles after the removal, so the loop
                // must end without touching it again.
                participant->publications.removeAt(i);
            }
            break;
        }
        emitEvent(unpublished ? EventKind::TrackUnpublished : EventKind::TrackMuted);
    } else if (type == QLatin1String("speaking")) {
        // Each frame carries the full set of speakers; anyone not named in it has stopped
        // speaking.
        QSet<QString> speakers;
        for (const QJsonValue &value : frame.value(QStringLiteral("identities")).toArray())
            speakers.insert(value.toString());
        m_speakers = speakers;
        emitEvent(EventKind::SpeakersChanged);
    } else if (type == QLatin1String("reconnecting") || type == QLatin1String("reconnected")) {
        // The room's own notices are only passed on. m_reconnecting stays as it is, since it
        // tracks this client's socket and decides how the next "joined" is treated.
        emitEvent(type == QLatin1String("reconnecting") ? EventKind::Reconnecting : EventKind::Reconnected);
    } else if (type == QLatin1String("disconnected")) {
        // A missing or unknown reason becomes Other.
        const QString reason = frame.value(QStringLiteral("reason")).toString();
        const Reason why = reason == QLatin1String("duplicate_identity")    ? Reason::DuplicateIdentity
                           : reason == QLatin1String("room_deleted")        ? Reason::RoomDeleted
                           : reason == QLatin1String("participant_removed") ? Reason::ParticipantRemoved
                                                                            : Reason::Other;
        // The room ends this connection: nothing to reopen.
        m_joined = false;
        // Set before the event goes out: from here onText ignores frames, and neither onSocketGone
        // nor open() starts a new connection.
        m_left = true;
        if (m_socket)
            m_socket->disconnect(this);
        emitEvent(EventKind::Disconnected, why);
    }
}

MediaRoomClient::Participant MediaRoomClient::participantOf(const QJsonObject &json)
{
    Participant participant;
    participant.identity = json.value(MediaRoomFrames::kIdentity).toString();
    for (const QJsonValue &value : json.value(QStringLiteral("tracks")).toArray()) {
        const Publication publication = publicationOf(participant.identity, value.toObject());
        if (!publication.sid.isEmpty())
            participant.publications.append(publication);
    }
    return participant;
}

// A missing sid comes out as an empty string, which callers take as invalid and discard. Only
// camera and screen share ask remoteMedia() for a track, so a remote microphone has none and users
// of `track` must allow for null.
MediaRoomClient::Publication MediaRoomClient::publicationOf(const QString &identity, const QJsonObject &json)
{
    Publication publication;
    publication.sid = json.value(MediaRoomFrames::kSid).toString();
    publication.source = json.value(QStringLiteral("source")).toString();
    publication.muted = json.value(MediaRoomFrames::kMuted).toBool();
    const bool video = publication.source == kCamera || publication.source == kScreenShare;
    if (!publication.sid.isEmpty() && video && remoteMedia())
        publication.track = remoteMedia()(identity, publication.source);
    return publication;
}

// The pointer leads into m_remote and holds only until that list changes.
MediaRoomClient::Participant *MediaRoomClient::remote(const QString &identity)
{
    for (Participant &participant : m_remote) {
        if (participant.identity == identity)
            return &participant;
    }
    return nullptr;
}

void MediaRoomClient::dropTracks(Participant &participant)
{
    for (const Publication &publication : std::as_const(participant.publications)) {
        if (publication.track)
            publication.track->stop();
    }
}

// ---- local tracks -----------------------------------------------------------------------------

std::optional<MediaRoomClient::Participant> MediaRoomClient::localParticipant() const
{
    // Still answers while a lost socket is being reopened, so the local side does not vanish for
    // the length of a short drop. The copy shares its tracks with m_local.
    if (!m_joined && !m_reconnecting)
        return std::nullopt;
    return Participant{m_identity, m_local};
}

MediaRoomClient::Publication *MediaRoomClient::local(const QString &source)
{
    for (Publication &publication : m_local) {
        if (publication.source == source)
            return &publication;
    }
    return nullptr;
}

void MediaRoomClient::publish(const Publication &publication, const QJsonObject &limits)
{
    QJsonObject track = MediaRoomFrames::trackJson(publication);
    if (!limits.isEmpty())
        track.insert(QStringLiteral("limits"), limits);
    send({{MediaRoomFrames::kType, QStringLiteral("publish")}, {MediaRoomFrames::kTrack, track}});
}

void MediaRoomClient::unpublishLocal(const QString &source)
{
    for (qsizetype i = 0; i < m_local.size(); ++i) {
        if (m_local[i].source != source)
            continue;
        // Taken out of the list before stop(), so an ended signal raised by that call would find
        // no share and could not unpublish it twice.
        const Publication gone = m_local.takeAt(i);
        if (gone.track)
            gone.track->stop();
        send({{MediaRoomFrames::kType, QStringLiteral("unpublish")}, {MediaRoomFrames::kSid, gone.sid}});
        return;
    }
}

void MediaRoomClient::setMicrophoneEnabled(bool on)
{
    if (m_left)
        return;
    // Muting keeps the track open and the publication in place. Switching off an unmuted
    // microphone sets muted to true, disables the track and sends "mute" with true; asking for the
    // state it already has sends nothing.
    if (Publication *microphone = local(kMicrophone)) {
        if (microphone->muted == !on)
            return;
        microphone->muted = !on;
        microphone->track->setEnabled(on);
        send({{MediaRoomFrames::kType, QStringLiteral("mute")},
              {MediaRoomFrames::kSid, microphone->sid},
              {MediaRoomFrames::kMuted, !on}});
        return;
    }
    if (!on)
        return;
    const auto track = MediaRoomFrames::firstTrack(CallMedia::getLocalMedia(false, true), MediaKind::Audio);
    // One counter numbers all sources: a microphone and then a camera become TR_L1 and TR_L2, and
    // a camera switched off and on again gets TR_L3. A sid is therefore not reused within a
    // client.
    m_local.append(Publication{QStringLiteral("TR_L%1").arg(++m_serial), kMicrophone, false, track});
    publish(m_local.last());
}

void MediaRoomClient::setCameraEnabled(bool on, const QString &deviceId)
{
    if (m_left)
        return;
    if (!on) {
        unpublishLocal(kCamera);
        return;
    }
    // One camera publication at a time: while it exists, `deviceId` is not looked at, so changing
    // the device takes a switch off and on.
    if (local(kCamera))
        return;
    const auto track =
        MediaRoomFrames::firstTrack(CallMedia::getLocalMedia(true, false, deviceId), MediaKind::Video);
    m_local.append(Publication{QStringLiteral("TR_L%1").arg(++m_serial), kCamera, false, track});
    publish(m_local.last());
}

void MediaRoomClient::setScreenShareEnabled(bool on, const QString &sourceId)
{
    if (m_left)
        return;
    if (!on) {
        unpublishLocal(kScreenShare);
        return;
    }
    if (local(kScreenShare))
        return;
    const auto track =
        MediaRoomFrames::firstTrack(CallEngine::get().displayMedia(sourceId), MediaKind::Video);
    // A share that ends outside the app (the shared window closed) ends here too.
    QObject::connect(track.get(), &MediaTrack::ended, this, [this, weak = std::weak_ptr<MediaTrack>(track)] {
        // The weak pointer keeps this connection from holding the track alive. Comparing it with
        // the current share means the late end of an earlier one does not stop its successor. The
        // event is emitted because nobody on this side asked for the stop.
        const Publication *screen = local(kScreenShare);
        if (screen && screen->track == weak.lock()) {
            unpublishLocal(kScreenShare);
            emitEvent(EventKind::TrackUnpublished);
        }
    });
    m_local.append(Publication{QStringLiteral("TR_L%1").arg(++m_serial), kScreenShare, false, track});
    // At most 15 frames a second of 1920 x 1080 within 2.5 Mbit/s, no screen audio.
    publish(m_local.last(), {{QStringLiteral("width"), 1920},
                             {QStringLiteral("height"), 1080},
                             {QStringLiteral("max_fps"), 15},
                             {QStringLiteral("max_bitrate"), 2500000},
                             {QStringLiteral("audio"), false}});
}

bool MediaRoomClient::screenShareEnabled() const
{
    // Searches by hand because local() is not const.
    for (const Publication &publication : m_local) {
        if (publication.source == kScreenShare)
            return true;
    }
    return false;
}

// The first camera publication with a track decides; switching the camera off removes it, and the
// answer is then empty.
std::optional<QString> MediaRoomClient::cameraDeviceId() const
{
    for (const Publication &publication : m_local) {
        if (publication.source == kCamera && publication.track)
            return publication.track->deviceId();
    }
    return std::nullopt;
}
