/*
 * Joins a media room, publishes the microphone, camera and screen into it, and plays and shows
 * what the others send. Requests go through LiveKitFfi; onRoomEvent turns the room's events into
 * the list m_remote, and participants() builds its snapshots from that list and the three local
 * Sending slots. Captures reach the room through tap, on the taps' own threads, while remote
 * frames arrive in stream handlers on library threads. A coroutine that waits copies m_alive first
 * and checks it afterwards, because the room can be destroyed meanwhile. A nonzero m_room means
 * joined.
 */
#include "LiveKitGroupRoom.h"

#include "FeedTap.h"
#include "RoomAudioOutput.h"
#include "RoomEvents.h"
#include "RoomSeams.h"
#include "core/Log.h"
#include "core/webrtc/GstMediaTrack.h"
#include "core/webrtc/MediaDevices.h"
#include "core/webrtc/TrackFeed.h"
#include "services/calls/CallEngine.h"
#include "services/calls/CallMedia.h"

#include <QCoro/QCoroFuture>
#include <QtCore/QDateTime>

#include <atomic>
#include <cmath>
#include <vector>

namespace {

// The client's numbers for what a track carries.
enum Source { kCamera = 1, kMicrophone = 2, kScreenShare = 3 };
// In subscribe, kAudio opens an audio stream and any other kind is opened as video.
enum Kind { kAudio = 1, kVideo = 2 };
using RoomEvents::kClientInitiated;
using RoomEvents::kRgba;
// tap labels its frames with kRate, while its caps string asks for 48000 as a literal, so the two
// have to agree or the sound would be sent at a false rate. At 48000 a frame holds 480 samples.
constexpr int kSamplesPerFrame = RoomAudioOutput::kRate / 100; // 10 ms
// Frames of microphone sound handed over and not yet taken by the client;
// more than this and the newest are let go instead of piling up.
constexpr int kMostPendingFrames = 50;
// A sound level older than this counts as silence.
constexpr qint64 kLevelLifetimeMs = 500;

// The screen-share limits: 15 frames a second, 1920 x 1080, 2.5 Mbit/s.
constexpr double kScreenFrameRate = 15.0;
constexpr quint64 kScreenBitrate = 2'500'000;
// Width and height are what publish declares to the video source. The pictures themselves are
// bounded by the caps string in tap, which repeats 1920, 1080 and 15 as literals, so a new limit
// has to be set in both places.
constexpr quint32 kScreenWidth = 1920;
constexpr quint32 kScreenHeight = 1080;

QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

// Raises the client's error text of an ended request.
void check(const std::string &error)
{
    if (!error.empty())
        throw RtcError(text(error));
}

} // namespace

// What a remote participant publishes. The entry lives from the publish to the unpublish; within
// that time the stream, the track handle and the track come and go with each subscription.
struct LiveKitGroupRoom::Publication {
    QString sid;
    int kind = 0;
    int source = 0;
    bool muted = false;
    // Belongs to the publication itself, so it outlasts an unsubscribe and is dropped when the
    // entry goes.
    quint64 handle = 0;
    // This and the stream are zero while nothing is subscribed; unsubscribe puts them back to
    // zero, so a second call finds nothing left to close.
    quint64 trackHandle = 0;
    quint64 stream = 0;
    // Set for video alone; sound goes to the shared output and has no track of its own here.
    std::shared_ptr<MediaTrack> track;
};

// A remote participant. The identity is the key by which room events find it.
struct LiveKitGroupRoom::Member {
    QString identity;
    quint64 handle = 0;
    QList<Publication> publications;
};

// One local track this client publishes.
struct LiveKitGroupRoom::Sending {
    int source = 0;
    // This and the next two handles are zero until publish receives them from the client; release
    // drops all three.
    quint64 sourceHandle = 0;
    quint64 trackHandle = 0;
    quint64 publicationHandle = 0;
    // Empty until the publish is answered. mute, unpublish and participants read an empty id as
    // "not in the room yet".
    QString sid;
    // The state the user wants, which the room may not have been told yet while the publish is
    // waiting.
    bool muted = false;
    // Read by the microphone's tap: while set it hands over silence.
    std::shared_ptr<std::atomic<bool>> silent = std::make_shared<std::atomic<bool>>(false);
    // Null while the camera is switched off: the publication stays in the room, muted, without a
    // capture behind it.
    std::shared_ptr<MediaTrack> capture;
    // The camera chosen by a switch, for captures that do not name theirs.
    QString device;
    // The sound not yet handed over (under 10 ms); the tap's thread only.
    std::vector<qint16> rest;
    // Raised on the tap's thread and lowered on a library thread when a capture ends. It is shared
    // because such an end can come after this object has gone.
    std::shared_ptr<std::atomic<int>> pending = std::make_shared<std::atomic<int>>(0);
    // Whether the client refuses the sound handed over; the tap's thread only.
    bool refused = false;
    // False once this track is let go (the room closed or it was replaced)
    // while a publish of it still waits for the client's answer.
    std::shared_ptr<bool> held = std::make_shared<bool>(true);
    // Last: its thread reads the members above until it goes.
    std::unique_ptr<FeedTap> tap;

    // The tap keeps plain pointers to `rest` and `refused`, so a Sending must stay where it was
    // made: copying is ruled out, and the slots hold it by unique_ptr.
    Sending() = default;
    Sending(const Sending &) = delete;
    Sending &operator=(const Sending &) = delete;
    // A publish that still waits holds its own copy of this flag and learns from it that its
    // Sending no longer exists.
    ~Sending() { *held = false; }
};

// The latest loudness of each remote participant's sound, written on the
// client's threads.
struct LiveKitGroupRoom::Levels {
    std::mutex mutex;
    // For each identity the loudness, from 0 to 1, and the time in milliseconds at which it was
    // noted.
    QHash<QString, QPair<double, qint64>> byIdentity;

    // Stores the root mean square of one frame, replacing the participant's earlier value.
    void note(const QString &identity, const qint16 *samples, int count)
    {
        double sum = 0;
        for (int i = 0; i < count; ++i)
            sum += double(samples[i]) * samples[i];
        // Divided by the full scale of 16-bit sound: samples that all measure 16384 or -16384 give
        // 0.5. An empty frame counts as silence, which also avoids a division by zero.
        const double rms = count > 0 ? std::sqrt(sum / count) / 32768.0 : 0.0;
        // Taken after the sum is done, so a snapshot on another thread does not wait for the loop.
        const std::lock_guard lock(mutex);
        byIdentity.insert(identity, {rms, QDateTime::currentMSecsSinceEpoch()});
    }
    double of(const QString &identity)
    {
        // With a lifetime of 500 ms, a level noted at 10000 is still returned at 10500 and reads
        // as 0 from 10501 on. That way a stream that ends without a last quiet frame does not
        // leave its level standing.
        const std::lock_guard lock(mutex);
        const auto found = byIdentity.constFind(identity);
        if (found == byIdentity.cend() ||
            QDateTime::currentMSecsSinceEpoch() - found->second > kLevelLifetimeMs)
            return 0.0;
        return found->first;
    }
};

// The levels are shared because the handlers of audio streams keep their own reference and write
// to them on library threads.
LiveKitGroupRoom::LiveKitGroupRoom() : m_levels(std::make_shared<Levels>())
{
}

// The flag is cleared before anything is let go, so listeners and waiting coroutines that hold a
// copy leave the members alone from then on.
LiveKitGroupRoom::~LiveKitGroupRoom()
{
    *m_alive = false;
    closeRoom();
}

void LiveKitGroupRoom::changed()
{
    // Callers make this their last use of the room, so a handler that destroys it leaves no code
    // behind that would touch its members.
    if (onChanged)
        onChanged();
}

void LiveKitGroupRoom::link(RoomLink state)
{
    // The handler may destroy the room, which is why onRoomEvent looks at its copy of the alive
    // flag after this.
    if (onLink)
        onLink(state);
}

// ---- joining and leaving ---------------------------------------------------------------------

QCoro::Task<> LiveKitGroupRoom::connect(QString url, QString token, bool camera)
{
    QString reason;
    // On failure m_ffi stays null, and disconnect and closeRoom then return at once.
    m_ffi = LiveKitFfi::instance(&reason);
    if (!m_ffi)
        throw RtcError(QStringLiteral("room client unavailable: ") + reason);
    const std::shared_ptr<bool> alive = m_alive;
    // Opened first: a microphone that cannot be opened fails the join.
    std::shared_ptr<MediaTrack> microphone =
        CallMedia::getLocalMedia(false)->tracksOf(MediaKind::Audio).value(0);

    // One id ties together the awaited answer, the two listeners and the request. The first two
    // are registered before the request is sent, because the answer can come on another thread at
    // any moment after it.
    const quint64 asyncId = m_ffi->newAsyncId();
    lk::FfiRequest request;
    lk::ConnectRequest *join = request.mutable_connect();
    join->set_url(url.toStdString());
    join->set_token(token.toStdString());
    join->set_request_async_id(asyncId);
    lk::RoomOptions *options = join->mutable_options();
    // Nothing here asks for single tracks: the client subscribes by itself, and each track is then
    // announced by the event that leads to subscribe.
    options->set_auto_subscribe(true);
    options->set_adaptive_stream(false);
    options->set_dynacast(false);
    // With a timeout of 10 s, say, two tries take up to 20 s, and the wait below gives up after 30
    // s, which leaves 10 s for the pauses.
    options->set_connect_timeout_ms(quint64(roomSeams().joinTimeout.count()));
    // One more try after a failed join, not the client's default of several:
    // a room that never answers ends the call within a few timeouts.
    options->set_join_retries(1);
    // Both tries and the pauses between them; a client that never answers
    // at all fails the join then.
    QFuture<LiveKitFfi::Event> joined = m_ffi->expect(asyncId, roomSeams().joinTimeout * 3);
    // onJoined runs from the first listener, so m_room and the remote list are filled before the
    // first room event is handled and before this coroutine goes on. The copies of the flag keep
    // both listeners from using a destroyed room.
    m_ffi->listenToRoom(
        asyncId,
        [this, alive](const lk::ConnectCallback &connected) {
            if (*alive && connected.has_result())
                onJoined(connected.result());
        },
        [this, alive](const lk::RoomEvent &event) {
            if (*alive)
                onRoomEvent(event);
        });
    m_ffi->request(request);
    const LiveKitFfi::Event answer = co_await joined;
    if (!*alive)
        co_return;
    // After a refused join this raises and m_room is still zero, because onJoined runs for a
    // result alone.
    check(answer->connect().error());
    // disconnect found no room to leave while the join was under way and just set this flag, so
    // the leaving is done here. The answer to it is not awaited.
    if (m_closed) {
        // Left while joining: the room goes at once.
        leave();
        closeRoom();
        co_return;
    }
    // The microphone goes first and is awaited, so the camera is published once the sound is in
    // the room. Mute choices made during the join are applied inside publishNew.
    co_await publishNew(m_microphone, kMicrophone, std::move(microphone));
    // The room may have been destroyed or left during the publish; opening the camera then would
    // turn it on for nobody.
    if (!*alive || m_closed)
        co_return;
    if (camera)
        co_await setCamera(true);
    if (*alive)
        changed();
}

QCoro::Task<> LiveKitGroupRoom::disconnect()
{
    // Set before anything else, so that a join under way ends itself and setCamera and
    // setScreenShare refuse to open new captures.
    m_closed = true;
    if (!m_ffi || !m_room)
        co_return; // a join under way closes the room when it ends
    // The devices are let go now and not after the wait, which can last as long as leaveTimeout.
    for (Sending *sending : {m_microphone.get(), m_camera.get(), m_screen.get()}) {
        if (sending)
            stopCapture(*sending);
    }
    QFuture<LiveKitFfi::Event> left = leave();
    const std::shared_ptr<bool> alive = m_alive;
    // The wait ends with an exception when the deadline passes or the library panics; it is caught
    // so that closeRoom below still runs.
    try {
        co_await left;
    } catch (const RtcError &error) {
        // The room is let go all the same: the client disposes of it with
        // its handle.
        logLine(QStringLiteral("group call"), QStringLiteral("leave not answered"),
                QString::fromStdString(error.what()));
    }
    // If the room was destroyed during the wait, its destructor has already done this.
    if (*alive)
        closeRoom();
}

QFuture<LiveKitFfi::Event> LiveKitGroupRoom::leave()
{
    // Events of a room this client leaves are no longer heard.
    m_ffi->forgetRoom(m_room);
    // Needs a joined room, since m_room names what to leave. The future is handed back unawaited:
    // disconnect waits for it, while a join that was left early goes straight on to closeRoom.
    const quint64 asyncId = m_ffi->newAsyncId();
    lk::FfiRequest request;
    request.mutable_disconnect()->set_room_handle(m_room);
    request.mutable_disconnect()->set_request_async_id(asyncId);
    request.mutable_disconnect()->set_reason(kClientInitiated);
    QFuture<LiveKitFfi::Event> left = m_ffi->expect(asyncId, roomSeams().leaveTimeout);
    m_ffi->request(request);
    return left;
}

// Runs inside the join listener, ahead of the coroutine in connect.
void LiveKitGroupRoom::onJoined(const lk::ConnectResult &result)
{
    // From here on the rest of the class takes the room as joined; closeRoom sets it back to zero.
    m_room = result.room().handle().id();
    m_localHandle = result.local_participant().handle().id();
    m_localIdentity = text(result.local_participant().info().identity());
    // Ready before the first remote track is subscribed.
    m_output = std::make_shared<RoomAudioOutput>();
    if (m_output->track())
        MediaDevices::current().playRemoteAudio(m_output->track());
    // Those already in the room are known from this result alone; later arrivals come as events.
    // Their publications have no stream yet, as that waits for the subscription of each track.
    for (const lk::ParticipantWithTracks &each : result.participants()) {
        Member remote;
        remote.identity = text(each.participant().info().identity());
        remote.handle = each.participant().handle().id();
        for (const lk::OwnedTrackPublication &published : each.publications())
            remote.publications.append(publicationOf(published));
        m_remote.append(remote);
    }
}

// Copies what the room lists and takes over the publication's handle. The track handle and the
// stream stay zero until subscribe fills them.
LiveKitGroupRoom::Publication LiveKitGroupRoom::publicationOf(const lk::OwnedTrackPublication &published)
{
    Publication known;
    known.sid = text(published.info().sid());
    known.kind = published.info().kind();
    known.source = published.info().source();
    known.muted = published.info().muted();
    known.handle = published.handle().id();
    return known;
}

// Lets go of everything the client handed over; the room is disposed with
// its handle.
void LiveKitGroupRoom::closeRoom()
{
    // Null when connect was not called or found no library; then the client has handed nothing
    // over.
    if (!m_ffi)
        return;
    // Done while m_output still exists, because unsubscribe takes each audio stream out of it.
    for (Member &remote : m_remote)
        forgetMember(remote);
    m_remote.clear();
    for (std::unique_ptr<Sending> *sending : {&m_microphone, &m_camera, &m_screen})
        release(*sending);
    // Zero once the room has been closed, so the destructor can call this again after disconnect:
    // the lists are empty, the slots null, and this block is skipped.
    if (m_room) {
        // Repeated here for a room destroyed without disconnect, where leave has not run and
        // events would still be delivered.
        m_ffi->forgetRoom(m_room);
        m_ffi->dropHandle(m_localHandle);
        m_ffi->dropHandle(std::exchange(m_room, 0));
    }
    m_output.reset();
}

// ---- room events -------------------------------------------------------------------------------

void LiveKitGroupRoom::onRoomEvent(const lk::RoomEvent &event)
{
    // Kept because link calls out to the owner, who could destroy the room before the switch ends.
    const std::shared_ptr<bool> alive = m_alive;
    switch (event.message_case()) {
    case lk::RoomEvent::kParticipantConnected: {
        const lk::OwnedParticipant &joined = event.participant_connected().info();
        if (!member(text(joined.info().identity())))
            m_remote.append({text(joined.info().identity()), joined.handle().id(), {}});
        break;
    }
    case lk::RoomEvent::kParticipantDisconnected: {
        const QString identity = text(event.participant_disconnected().participant_identity());
        for (qsizetype i = 0; i < m_remote.size(); ++i) {
            if (m_remote[i].identity == identity) {
                // The streams and handles are closed before the entry is erased, since the entry
                // holds the last record of them.
                forgetMember(m_remote[i]);
                m_remote.removeAt(i);
                break;
            }
        }
        break;
    }
    // The publication is listed without a picture or sound; these follow when its track is
    // subscribed.
    case lk::RoomEvent::kTrackPublished: {
        const lk::TrackPublished &published = event.track_published();
        if (Member *owner = member(text(published.participant_identity())))
            owner->publications.append(publicationOf(published.publication()));
        break;
    }
    case lk::RoomEvent::kTrackUnpublished: {
        const lk::TrackUnpublished &gone = event.track_unpublished();
        if (Member *owner = member(text(gone.participant_identity()))) {
            for (qsizetype i = 0; i < owner->publications.size(); ++i) {
                if (owner->publications[i].sid == text(gone.publication_sid())) {
                    // The stream and the track end first, then the publication they came from is
                    // given up.
                    unsubscribe(owner->publications[i]);
                    m_ffi->dropHandle(owner->publications[i].handle);
                    owner->publications.removeAt(i);
                    break;
                }
            }
        }
        break;
    }
    // Making the stream can be refused with an RtcError. It is caught here so that one bad track
    // neither escapes into the event dispatch nor stops the notice to the owner below.
    case lk::RoomEvent::kTrackSubscribed:
        try {
            subscribe(text(event.track_subscribed().participant_identity()),
                      event.track_subscribed().track());
        } catch (const RtcError &error) {
            // The participant's tile and sound stay without this track.
            logLine(QStringLiteral("group call"), QStringLiteral("remote track not received"),
                    QString::fromStdString(error.what()));
        }
        break;
    // The entry stays listed, without its stream, so the same publication can be subscribed again
    // later.
    case lk::RoomEvent::kTrackUnsubscribed:
        if (Member *owner = member(text(event.track_unsubscribed().participant_identity()))) {
            if (Publication *known = publication(*owner, text(event.track_unsubscribed().track_sid())))
                unsubscribe(*known);
        }
        break;
    // Both messages carry the same fields, so one branch serves them, and which of the two is set
    // gives the new state.
    case lk::RoomEvent::kTrackMuted:
    case lk::RoomEvent::kTrackUnmuted: {
        const bool muted = event.has_track_muted();
        const lk::TrackMuteChanged &change = muted ? event.track_muted() : event.track_unmuted();
        if (Member *owner = member(text(change.participant_identity()))) {
            if (Publication *known = publication(*owner, text(change.track_sid())))
                known->muted = muted;
        }
        break;
    }
    case lk::RoomEvent::kLocalTrackPublishedAgain:
        rename(text(event.local_track_published_again().previous_sid()),
               text(event.local_track_published_again().publication().sid()));
        break;
    case lk::RoomEvent::kActiveSpeakersChanged:
        // The event carries the whole list, so the old one is replaced and whoever is missing from
        // it has stopped speaking. The local identity is looked up in this list too.
        m_speakers.clear();
        for (const std::string &identity : event.active_speakers_changed().participant_identities())
            m_speakers.append(text(identity));
        break;
    default:
        if (const std::optional<RoomLink> state = RoomEvents::linkOf(event))
            link(*state);
        break;
    }
    // Said after each event, also when it altered nothing the owner can see.
    if (*alive)
        changed();
}

void LiveKitGroupRoom::rename(const QString &previous, const QString &sid)
{
    // The room knows the track by its new id only: an unpublish by the old
    // one would be refused and leave the track in the room.
    for (Sending *sending : {m_microphone.get(), m_camera.get(), m_screen.get()}) {
        // A track whose publish is unanswered has an empty id. Without the test for an empty
        // `previous`, such an event would match that track and give it a foreign id.
        if (sending && !previous.isEmpty() && sending->sid == previous)
            sending->sid = sid;
    }
}

// The pointer leads into m_remote and holds until that list is next changed, so callers use it at
// once and do not keep it. Null when the identity is not listed.
LiveKitGroupRoom::Member *LiveKitGroupRoom::member(const QString &identity)
{
    for (Member &each : m_remote) {
        if (each.identity == identity)
            return &each;
    }
    return nullptr;
}

// Like member, this returns a pointer into a list, good until a publication is added or removed;
// null for an unknown id.
LiveKitGroupRoom::Publication *LiveKitGroupRoom::publication(Member &owner, const QString &sid)
{
    for (Publication &each : owner.publications) {
        if (each.sid == sid)
            return &each;
    }
    return nullptr;
}

void LiveKitGroupRoom::subscribe(const QString &identity, const lk::OwnedTrack &track)
{
    Member *owner = member(identity);
    Publication *known = owner ? publication(*owner, text(track.info().sid())) : nullptr;
    // A track of an unlisted participant or publication has no entry that would later drop its
    // handle, so it is dropped here.
    if (!known) {
        m_ffi->dropHandle(track.handle().id());
        return;
    }
    // A second subscription of the same publication replaces the first, whose stream would
    // otherwise lose its last record.
    unsubscribe(*known);
    // Recorded before the request, which may raise: a later unsubscribe then still finds the
    // handle and drops it.
    known->trackHandle = track.handle().id();
    lk::FfiRequest request;
    if (track.info().kind() == kAudio) {
        lk::NewAudioStreamRequest *stream = request.mutable_new_audio_stream();
        stream->set_track_handle(known->trackHandle);
        // The handler below reads the data as single-channel 16-bit samples at this rate, so the
        // request has to ask for just that.
        stream->set_sample_rate(RoomAudioOutput::kRate);
        stream->set_num_channels(1);
        known->stream = m_ffi->request(request).new_audio_stream().stream().handle().id();
        if (!known->stream || !m_output)
            return;
        // The output learns of the stream before the handler is set, so the first frame pushed
        // finds it there.
        m_output->addStream(known->stream);
        // Runs on a library thread, so it captures shared copies of the output and the levels and
        // not the room itself.
        m_ffi->setStreamHandler(known->stream, [output = m_output, levels = m_levels, identity,
                                                stream = known->stream](const lk::FfiEvent &event) {
            const std::optional<RoomEvents::Sound> sound =
                RoomEvents::soundOf(event.audio_stream_event().frame_received().frame().info());
            if (!sound)
                return;
            const auto *samples = reinterpret_cast<const qint16 *>(sound->data);
            levels->note(identity, samples, sound->count);
            output->push(stream, samples, sound->count);
        });
        return;
    }
    lk::NewVideoStreamRequest *stream = request.mutable_new_video_stream();
    stream->set_track_handle(known->trackHandle);
    stream->set_format(kRgba);
    stream->set_normalize_stride(true);
    known->stream = m_ffi->request(request).new_video_stream().stream().handle().id();
    if (!known->stream)
        return;
    // The feed joins the two sides: the handler delivers pictures into it on a library thread, and
    // the remote track made from it shows them.
    auto feed = std::make_shared<TrackFeed>(MediaKind::Video);
    known->track = GstMediaTrack::remoteTrack(feed);
    m_ffi->setStreamHandler(known->stream, [feed](const lk::FfiEvent &event) {
        const std::optional<RoomEvents::Picture> picture =
            RoomEvents::pictureOf(event.video_stream_event().frame_received().buffer().info());
        if (!picture)
            return;
        // The picture is copied, so the sample does not depend on the event's memory once the
        // handler returns.
        GstBuffer *buffer = gst_buffer_new_allocate(nullptr, picture->bytes, nullptr);
        gst_buffer_fill(buffer, 0, reinterpret_cast<const void *>(picture->data), picture->bytes);
        // A frame rate of 0/1 tells GStreamer that the rate varies: pictures come whenever the
        // sender produces them.
        GstCaps *caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", "width",
                                            G_TYPE_INT, picture->width, "height", G_TYPE_INT, picture->height,
                                            "framerate", GST_TYPE_FRACTION, 0, 1, nullptr);
        // The stride is passed along because a row may be longer than its pixels: 100 pixels of
        // RGBA take 400 bytes, but a row could span 512. Without this GStreamer would assume 400
        // and skew the picture. The meta is added before the sample takes its reference, while the
        // buffer is still writable.
        gsize offset[GST_VIDEO_MAX_PLANES] = {0};
        gint strides[GST_VIDEO_MAX_PLANES] = {picture->stride};
        gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_RGBA,
                                       guint(picture->width), guint(picture->height), 1, offset, strides);
        GstSample *sample = gst_sample_new(buffer, caps, nullptr, nullptr);
        feed->deliver(sample);
        // The sample holds references of its own to the buffer and the caps, so all three local
        // ones are given back here.
        gst_sample_unref(sample);
        gst_caps_unref(caps);
        gst_buffer_unref(buffer);
    });
}

// Ends a subscription and keeps the publication. Each field is cleared as it is let go, so the
// call can be repeated, and subscribe relies on that.
void LiveKitGroupRoom::unsubscribe(Publication &known)
{
    if (known.stream) {
        // Waits for a frame being handed over on the client's thread.
        m_ffi->removeStreamHandler(known.stream);
        // Follows the removal of the handler; in the other order a frame could still be pushed to
        // a stream the output has let go.
        if (m_output && known.kind == kAudio)
            m_output->removeStream(known.stream);
        m_ffi->dropHandle(std::exchange(known.stream, 0));
    }
    m_ffi->dropHandle(std::exchange(known.trackHandle, 0));
    // The field is emptied before the signal, so a slot that asks for the participants finds no
    // ended track in the snapshot.
    if (const std::shared_ptr<MediaTrack> track = std::exchange(known.track, nullptr))
        emit track->ended();
}

void LiveKitGroupRoom::forgetMember(Member &gone)
{
    // Empties the entry but leaves it in m_remote; the callers remove it afterwards.
    for (Publication &known : gone.publications) {
        unsubscribe(known);
        m_ffi->dropHandle(known.handle);
    }
    gone.publications.clear();
    m_ffi->dropHandle(std::exchange(gone.handle, 0));
}

// ---- snapshots -----------------------------------------------------------------------------

GroupParticipant LiveKitGroupRoom::remoteSnapshot(const Member &remote) const
{
    GroupParticipant made;
    made.identity = remote.identity;
    made.speaking = m_speakers.contains(remote.identity);
    // Someone without a microphone publication counts as muted; one unmuted microphone is enough
    // to change that.
    made.muted = true;
    const Publication *screen = nullptr;
    const Publication *camera = nullptr;
    for (const Publication &known : remote.publications) {
        if (known.source == kMicrophone && !known.muted)
            made.muted = false;
        else if (known.kind == kVideo && known.source == kScreenShare && !known.muted && !screen)
            screen = &known;
        else if (known.kind == kVideo && known.source == kCamera && !known.muted && !camera)
            camera = &known;
    }
    // A shared screen is preferred to the camera, and of several the first unmuted one is taken.
    const Publication *shown = screen ? screen : camera;
    // The track is null until the subscription has been set up, and the tile has no picture till
    // then.
    if (shown && shown->track) {
        made.track = shown->track;
        made.screenShare = shown == screen;
    }
    // A level noted just before the mute would still be valid for up to 500 ms; the test keeps it
    // from showing on a muted participant.
    made.soundLevel = made.muted ? 0.0 : m_levels->of(remote.identity);
    return made;
}

QList<GroupParticipant> LiveKitGroupRoom::participants() const
{
    QList<GroupParticipant> list;
    // The local participant comes first in the list, and not before the join has succeeded.
    if (m_room) {
        GroupParticipant self;
        self.identity = m_localIdentity;
        self.isLocal = true;
        self.speaking = m_speakers.contains(m_localIdentity);
        // Shown as muted until the publish is answered, because nobody can hear this client before
        // that.
        self.muted = !m_microphone || m_microphone->sid.isEmpty() || m_microphone->muted;
        const Sending *shown = nullptr;
        // A camera switched off keeps its slot but has no capture, so both are tested. The screen
        // wins over the camera, as it does for remote participants.
        if (m_screen && !m_screen->muted && m_screen->capture)
            shown = m_screen.get();
        else if (m_camera && !m_camera->muted && m_camera->capture)
            shown = m_camera.get();
        if (shown) {
            self.track = shown->capture;
            self.screenShare = shown == m_screen.get();
        }
        list.append(self);
    }
    for (const Member &remote : m_remote)
        list.append(remoteSnapshot(remote));
    return list;
}

bool LiveKitGroupRoom::screenSharing() const
{
    // A capture can stop by itself while m_screen still exists; the share then no longer counts as
    // running.
    return m_room && m_screen && m_screen->capture && !m_screen->capture->stopped();
}

// ---- publishing ----------------------------------------------------------------------------

QCoro::Task<> LiveKitGroupRoom::publish(Sending &sending, std::shared_ptr<MediaTrack> capture)
{
    // Works in four steps: a source in the client, a track on that source, the tap that feeds it,
    // and then the publish, which is awaited. The handles are stored in `sending` as they come, so
    // release can drop them if a later step raises.
    const bool audio = sending.source == kMicrophone;
    lk::FfiRequest request;
    if (audio) {
        lk::NewAudioSourceRequest *source = request.mutable_new_audio_source();
        // The call engine's capture already cancels echo and noise.
        source->mutable_options()->set_echo_cancellation(false);
        source->mutable_options()->set_noise_suppression(false);
        source->mutable_options()->set_auto_gain_control(false);
        source->set_sample_rate(RoomAudioOutput::kRate);
        source->set_num_channels(1);
        source->set_queue_size_ms(200);
        sending.sourceHandle = m_ffi->request(request).new_audio_source().source().handle().id();
    } else {
        lk::NewVideoSourceRequest *source = request.mutable_new_video_source();
        // Declares the expected size. Each picture later carries its own width and height, so a
        // camera of another size is not scaled to 1280 x 720.
        source->mutable_resolution()->set_width(sending.source == kScreenShare ? kScreenWidth : 1280);
        source->mutable_resolution()->set_height(sending.source == kScreenShare ? kScreenHeight : 720);
        source->set_is_screencast(sending.source == kScreenShare);
        sending.sourceHandle = m_ffi->request(request).new_video_source().source().handle().id();
    }
    lk::FfiRequest create;
    const std::string name = audio ? "microphone" : sending.source == kScreenShare ? "screen" : "camera";
    if (audio) {
        create.mutable_create_audio_track()->set_name(name);
        create.mutable_create_audio_track()->set_source_handle(sending.sourceHandle);
        sending.trackHandle = m_ffi->request(create).create_audio_track().track().handle().id();
    } else {
        create.mutable_create_video_track()->set_name(name);
        create.mutable_create_video_track()->set_source_handle(sending.sourceHandle);
        sending.trackHandle = m_ffi->request(create).create_video_track().track().handle().id();
    }
    // The capture has not been handed to `sending` yet, so release could not reach it and it is
    // stopped here.
    if (!sending.sourceHandle || !sending.trackHandle) {
        capture->stop();
        throw RtcError(QStringLiteral("the room client made no track"));
    }
    // From here stopCapture and release look after the capture. It has to be in place before tap,
    // which reads its feed.
    sending.capture = std::move(capture);
    tap(sending);

    const quint64 asyncId = m_ffi->newAsyncId();
    lk::FfiRequest publishing;
    lk::PublishTrackRequest *publish = publishing.mutable_publish_track();
    publish->set_local_participant_handle(m_localHandle);
    publish->set_track_handle(sending.trackHandle);
    publish->set_request_async_id(asyncId);
    lk::TrackPublishOptions *options = publish->mutable_options();
    options->set_source(sending.source);
    options->set_simulcast(false);
    if (sending.source == kScreenShare) {
        options->mutable_video_encoding()->set_max_bitrate(kScreenBitrate);
        options->mutable_video_encoding()->set_max_framerate(kScreenFrameRate);
    }
    // Without a deadline: the wait ends with the client's answer or its panic.
    QFuture<LiveKitFfi::Event> published = m_ffi->expect(asyncId);
    m_ffi->request(publishing);
    if (roomSeams().whenPublishAsked)
        roomSeams().whenPublishAsked(sending.source);
    // Both flags are copied before the wait, because `this` and `sending` can each be destroyed
    // during it. Afterwards `alive` is tested first, since withdraw needs the room, and `sending`
    // is not touched until `held` has been found true.
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<bool> held = sending.held;
    const LiveKitFfi::Event answer = co_await published;
    ++roomSeams().publishesAnswered;
    if (roomSeams().whenPublishAnswered)
        roomSeams().whenPublishAnswered();
    if (!*alive)
        co_return;
    const lk::PublishTrackCallback &result = answer->publish_track();
    if (!*held) {
        // The track was let go while its publish waited: the others in the
        // room would keep a tile of it that never moves again.
        withdraw(result);
        co_return;
    }
    std::string error = result.error();
    // This seam lets the publish succeed, takes it back, and then follows the same path as a
    // refusal by the client.
    if (sending.source == kScreenShare && roomSeams().refuseScreenPublish && error.empty()) {
        withdraw(result);
        error = "publish refused";
    }
    // The text is not empty, so check raises, and the handler in publishNew releases the slot with
    // its handles.
    if (!error.empty()) {
        // Nothing is sent: the capture stops with it.
        stopCapture(sending);
        check(error);
    }
    sending.publicationHandle = result.publication().handle().id();
    sending.sid = text(result.publication().info().sid());
    // Covers a mute that came during the wait. An unmuted track needs no message, as that is how
    // it was published.
    if (sending.muted)
        tellMuted(sending);
}

// Fills the slot before it waits, so that closeRoom, mute and rename can reach a track whose
// publish is still under way. `slot` is one of the room's own members and is gone when the room
// is.
QCoro::Task<> LiveKitGroupRoom::publishNew(std::unique_ptr<Sending> &slot, int source,
                                           std::shared_ptr<MediaTrack> capture)
{
    slot = std::make_unique<Sending>();
    slot->source = source;
    Sending &sending = *slot;
    // Mute pressed before the microphone opened holds from its first frame.
    if (source == kMicrophone && !m_microphoneOn)
        mute(sending, true);
    const std::shared_ptr<bool> alive = m_alive;
    // A failed publish releases the slot if it still holds the same Sending: the slot may have
    // been emptied or filled anew during the wait, and a newer track must not suffer for an older
    // failure. The error goes on to the caller.
    try {
        co_await publish(sending, std::move(capture));
    } catch (...) {
        // A track that could not be published is let go with its capture.
        if (*alive && slot.get() == &sending)
            release(slot);
        throw;
    }
}

void LiveKitGroupRoom::withdraw(const lk::PublishTrackCallback &result)
{
    // A refused publish brings no publication, so there is nothing to take back.
    if (!result.has_publication())
        return;
    // Once closeRoom has run, the local participant's handle has been dropped and no request can
    // name it; the publication's own handle still has to go. The answer to this unpublish is not
    // awaited.
    if (m_room)
        requestUnpublish(text(result.publication().info().sid()), m_ffi->newAsyncId());
    m_ffi->dropHandle(result.publication().handle().id());
}

// Registers no wait for the answer. A caller that needs it calls expect with the same id
// beforehand, as unpublish does.
void LiveKitGroupRoom::requestUnpublish(const QString &sid, quint64 asyncId)
{
    lk::FfiRequest request;
    lk::UnpublishTrackRequest *unpublish = request.mutable_unpublish_track();
    unpublish->set_local_participant_handle(m_localHandle);
    unpublish->set_track_sid(sid.toStdString());
    unpublish->set_stop_on_unpublish(true);
    unpublish->set_request_async_id(asyncId);
    m_ffi->request(request);
}

void LiveKitGroupRoom::release(std::unique_ptr<Sending> &sending)
{
    if (!sending)
        return;
    // The tap has to be gone before the source handle is dropped, because its thread sends frames
    // to that handle. The handles then go in the reverse order of their making, and the reset
    // tells a waiting publish that the track was let go.
    stopCapture(*sending);
    m_ffi->dropHandle(sending->publicationHandle);
    m_ffi->dropHandle(sending->trackHandle);
    m_ffi->dropHandle(sending->sourceHandle);
    sending.reset();
}

QCoro::Task<> LiveKitGroupRoom::unpublish(Sending &sending)
{
    stopCapture(sending);
    // Without an id there is nothing to name to the room. The caller releases the Sending next,
    // and the waiting publish then withdraws the track when its answer comes.
    if (sending.sid.isEmpty())
        co_return;
    const quint64 asyncId = m_ffi->newAsyncId();
    QFuture<LiveKitFfi::Event> done = m_ffi->expect(asyncId);
    requestUnpublish(sending.sid, asyncId);
    co_await done;
}

// Hands the capture's sound or pictures to the client's source.
void LiveKitGroupRoom::tap(Sending &sending)
{
    // The callbacks run on the tap's thread, so they capture values, shared counters and the
    // library, and not the room. The plain pointers to `rest` and `refused` hold because the tap
    // is destroyed before the Sending's other members.
    LiveKitFfi *ffi = m_ffi;
    const quint64 source = sending.sourceHandle;
    if (sending.source == kMicrophone) {
        std::vector<qint16> *rest = &sending.rest;
        std::shared_ptr<std::atomic<int>> pending = sending.pending;
        std::shared_ptr<std::atomic<bool>> silent = sending.silent;
        bool *refused = &sending.refused;
        sending.tap = std::make_unique<FeedTap>(
            sending.capture->feed(),
            QStringLiteral("audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=1"),
            [ffi, source, rest, pending, silent, refused](GstSample *sample) {
                GstMapInfo map;
                GstBuffer *buffer = gst_sample_get_buffer(sample);
                if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
                    return;
                const auto *samples = reinterpret_cast<const qint16 *>(map.data);
                // Samples arrive in blocks of other sizes than the client's frames. With 480 to a
                // frame, 100 left over and 1024 new ones make 1124: two frames go out and 164 stay
                // for the next call.
                rest->insert(rest->end(), samples, samples + map.size / sizeof(qint16));
                gst_buffer_unmap(buffer, &map);
                size_t used = 0;
                for (; rest->size() - used >= size_t(kSamplesPerFrame); used += kSamplesPerFrame) {
                    // The loop's step still moves `used` on, so this frame is skipped and later
                    // erased with the rest. Fifty frames of 10 ms let half a second pile up at
                    // most.
                    if (*pending >= kMostPendingFrames)
                        continue;
                    // Read by the client until it says the frame is taken.
                    auto frame = std::make_shared<std::vector<qint16>>(
                        rest->begin() + qsizetype(used), rest->begin() + qsizetype(used) + kSamplesPerFrame);
                    // Frames keep flowing while muted, with every sample zero, so the source sees
                    // no gap.
                    if (*silent)
                        std::fill(frame->begin(), frame->end(), qint16(0));
                    const quint64 asyncId = ffi->newAsyncId();
                    // Counted before the request is sent: the end of the capture can come on
                    // another thread at once, and would otherwise lower the count before it was
                    // raised.
                    ++*pending;
                    // The callback's copy of `frame` keeps the samples alive, since the request
                    // carries nothing but their address.
                    ffi->onCaptureDone(asyncId, [frame, pending] { --*pending; });
                    lk::FfiRequest request;
                    lk::CaptureAudioFrameRequest *capture = request.mutable_capture_audio_frame();
                    capture->set_source_handle(source);
                    capture->set_request_async_id(asyncId);
                    capture->mutable_buffer()->set_data_ptr(
                        quint64(reinterpret_cast<quintptr>(frame->data())));
                    capture->mutable_buffer()->set_num_channels(1);
                    capture->mutable_buffer()->set_sample_rate(RoomAudioOutput::kRate);
                    capture->mutable_buffer()->set_samples_per_channel(kSamplesPerFrame);
                    // A refusal takes the count back only if the callback had not run yet;
                    // otherwise one frame would lower it twice.
                    try {
                        // The first test keeps the seam's counter from sinking below zero: set to
                        // 2, it refuses two frames and then rests at 0.
                        if (roomSeams().refuseSoundFrames > 0 && roomSeams().refuseSoundFrames-- > 0)
                            throw RtcError(QStringLiteral("frame refused"));
                        ffi->request(request);
                        *refused = false;
                    } catch (const RtcError &error) {
                        // The frame is lost and will never be taken; the
                        // next one may pass. Said once per run of refusals.
                        if (ffi->forgetCaptureDone(asyncId))
                            --*pending;
                        if (!std::exchange(*refused, true))
                            logLine(QStringLiteral("group call"), QStringLiteral("microphone sound refused"),
                                    QString::fromStdString(error.what()));
                    }
                }
                // Erased once after the loop and not per frame, which would move the remaining
                // samples each time.
                rest->erase(rest->begin(), rest->begin() + qsizetype(used));
            });
        return;
    }
    // The ranges shrink a larger screen and let a smaller one through, and square pixels keep its
    // shape: 3840 x 2160 becomes 1920 x 1080, while 1280 x 720 stays as it is. videorate drops
    // pictures beyond 15 a second. A camera has just its format converted.
    const QString convert = sending.source == kScreenShare
                                ? QStringLiteral("videorate max-rate=15 ! videoscale ! videoconvert ! "
                                                 "video/x-raw,format=RGBA,width=[1,1920],height=[1,1080],"
                                                 "pixel-aspect-ratio=1/1")
                                : QStringLiteral("videoconvert ! video/x-raw,format=RGBA");
    sending.tap =
        std::make_unique<FeedTap>(sending.capture->feed(), convert, [ffi, source](GstSample *sample) {
            GstVideoInfo info;
            GstVideoFrame frame;
            // A sample whose caps cannot be read or whose buffer cannot be mapped is left out, and
            // the next one is tried.
            if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) ||
                !gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ))
                return;
            lk::FfiRequest request;
            lk::CaptureVideoFrameRequest *capture = request.mutable_capture_video_frame();
            capture->set_source_handle(source);
            // Microseconds of the monotonic clock at the moment of handing over, not the sample's
            // own timestamp.
            capture->set_timestamp_us(g_get_monotonic_time());
            capture->set_rotation(0);
            lk::VideoBufferInfo *buffer = capture->mutable_buffer();
            buffer->set_type(kRgba);
            buffer->set_width(GST_VIDEO_INFO_WIDTH(&info));
            buffer->set_height(GST_VIDEO_INFO_HEIGHT(&info));
            // Taken from the mapped frame, as its rows may be padded beyond four bytes a pixel.
            buffer->set_stride(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
            buffer->set_data_ptr(quint64(reinterpret_cast<quintptr>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0))));
            try {
                // The client copies the picture before it answers.
                ffi->request(request);
            } catch (const RtcError &) {
            }
            // Comes after the request, whose data pointer leads into the mapped frame. A refused
            // picture reaches this line too, as the catch lets control go on.
            gst_video_frame_unmap(&frame);
        });
}

void LiveKitGroupRoom::stopCapture(Sending &sending)
{
    // The tap goes first, as its thread works on what the capture feeds it. The capture is then
    // moved out of its field before it is stopped, so a handler reacting to the stop sees none,
    // and a repeated call does nothing.
    sending.tap.reset();
    if (sending.capture)
        std::exchange(sending.capture, nullptr)->stop();
}

void LiveKitGroupRoom::mute(Sending &sending, bool muted)
{
    // Kept twice: this one for the snapshots and the room on the UI thread, the atomic one for the
    // microphone's tap on its own thread.
    sending.muted = muted;
    *sending.silent = muted;
    // The client loses a mute that comes while it still publishes the track
    // (the room would list it unmuted and hear it): it is told once the
    // publish is answered. The microphone sends silence meanwhile.
    if (!sending.sid.isEmpty())
        tellMuted(sending);
}

// Sends the state as it is now, so several presses during a publish come down to the last one.
void LiveKitGroupRoom::tellMuted(const Sending &sending)
{
    lk::FfiRequest request;
    request.mutable_local_track_mute()->set_track_handle(sending.trackHandle);
    request.mutable_local_track_mute()->set_mute(sending.muted);
    m_ffi->request(request);
}

// ---- controls ------------------------------------------------------------------------------

QCoro::Task<> LiveKitGroupRoom::setMicrophone(bool on)
{
    // Kept for a microphone not opened yet.
    m_microphoneOn = on;
    // m_microphone is null until connect has come to its publish; publishNew then reads the wish
    // kept above.
    if (!m_room || !m_microphone)
        co_return;
    mute(*m_microphone, !on);
    changed();
}

QCoro::Task<> LiveKitGroupRoom::setCamera(bool on)
{
    if (!m_room || m_closed)
        co_return;
    // The publication is muted and not withdrawn, so that switching on again needs no new publish.
    if (!on) {
        if (m_camera) {
            // A muted publication; the camera itself is let go meanwhile.
            mute(*m_camera, true);
            stopCapture(*m_camera);
            changed();
        }
        co_return;
    }
    // Opened before anything existing is touched: a camera that cannot be opened leaves the
    // present state as it was.
    std::shared_ptr<MediaTrack> capture =
        CallMedia::getLocalMedia(true, false)->tracksOf(MediaKind::Video).value(0);
    if (!capture)
        throw RtcError(QStringLiteral("no camera"));
    // The first use publishes a new track; later ones take the lower path and put a new capture
    // behind the old publication.
    if (!m_camera) {
        const std::shared_ptr<bool> alive = m_alive;
        co_await publishNew(m_camera, kCamera, std::move(capture));
        if (*alive)
            changed();
        co_return;
    }
    // The old tap and capture stop before the field is refilled. tap then reads the new capture's
    // feed, and the unmute comes last, when the source is already being fed.
    stopCapture(*m_camera);
    m_camera->capture = std::move(capture);
    tap(*m_camera);
    mute(*m_camera, false);
    changed();
}

QCoro::Task<> LiveKitGroupRoom::setSpeaker(bool)
{
    // A desktop plays through the system's chosen output.
    co_return;
}

QCoro::Task<> LiveKitGroupRoom::setScreenShare(bool on, QString sourceId)
{
    if (!m_room || m_closed)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    if (m_screen) {
        // Moved out before the wait, so that screenSharing and participants stop reporting the
        // share at once. An old share is ended also when a new one is asked for, so another screen
        // means a new publication.
        std::unique_ptr<Sending> ending = std::move(m_screen);
        co_await unpublish(*ending);
        if (!*alive)
            co_return;
        release(ending);
    }
    if (on) {
        // Can be reached after a wait; the capture is opened once the earlier share has gone.
        std::shared_ptr<MediaTrack> capture =
            CallEngine::get().displayMedia(sourceId)->tracksOf(MediaKind::Video).value(0);
        if (!capture)
            throw RtcError(QStringLiteral("no screen"));
        co_await publishNew(m_screen, kScreenShare, std::move(capture));
    }
    if (*alive)
        changed();
}

QCoro::Task<> LiveKitGroupRoom::switchCamera()
{
    if (!m_camera || !m_camera->capture)
        co_return;
    const QList<CaptureDevice> devices = CallEngine::get().videoInputs();
    // With a single camera there is nothing to switch to.
    if (devices.size() < 2)
        co_return;
    // Not each capture names its device; then the id remembered from the last switch is used.
    const QString current =
        m_camera->capture->deviceId().isEmpty() ? m_camera->device : m_camera->capture->deviceId();
    // Stays -1 when the current camera is not in the list, and the next one is then (-1 + 1) % n =
    // 0, the first. With three cameras, position 2 wraps round to 0 as well.
    qsizetype position = -1;
    for (qsizetype i = 0; i < devices.size(); ++i) {
        if (devices.at(i).id == current)
            position = i;
    }
    const QString next = devices.at((position + 1) % devices.size()).id;
    // The new camera is opened while the old one still runs, so a failure leaves the old picture
    // in place.
    std::shared_ptr<MediaTrack> capture =
        CallMedia::getLocalMedia(true, false, next)->tracksOf(MediaKind::Video).value(0);
    if (!capture)
        throw RtcError(QStringLiteral("no camera"));
    // Just the capture and its tap are exchanged; the source, the track and the publication stay,
    // so the others see the same track go on.
    stopCapture(*m_camera);
    m_camera->capture = std::move(capture);
    m_camera->device = next;
    tap(*m_camera);
    changed();
}

// The one entry the app looks up; the caller owns the room.
extern "C" __attribute__((visibility("default"))) GroupRoom *kestrano_group_room()
{
    // Made without a connection: nothing is opened until connect is called.
    return new LiveKitGroupRoom();
}
