/*
 * Drives a webrtcbin in a pipeline of its own and offers it as a peer connection whose negotiation
 * steps are awaited as coroutines. Calls go from the Qt thread straight to webrtcbin; its replies
 * and events arise on GStreamer's threads and come back as work queued through the Relay. Sent
 * media runs from a track's feed through an appsrc and an encoder into a requested pad; received
 * media runs from a new pad through a decoder into a feed that becomes a remote track. close()
 * ends this in a fixed order: senders, native side, open waits, remote tracks.
 */
#include "core/webrtc/PeerConnection.h"

#include "core/Log.h"
#include "core/webrtc/DataChannel.h"
#include "core/webrtc/GstGlue.h"
#include "core/webrtc/GstMediaTrack.h"
#include "core/webrtc/MediaDevices.h"
#include "core/webrtc/TrackFeed.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QUrl>

#include <coroutine>

// One asynchronous webrtcbin operation, finished on the Qt thread.
struct RtcPending {
    bool done = false;
    QString error;
    SessionDescription description;
    // Room for one waiting coroutine: a second await on the same record would overwrite the first
    // handle.
    std::coroutine_handle<> waiter;

    // Both a reply and close() can end an operation; the first call wins and later ones do
    // nothing.
    void finish()
    {
        if (done)
            return;
        done = true;
        // The handle is taken out before the resume, because the resumed coroutine may run to its
        // end and destroy its own frame.
        if (auto waiting = std::exchange(waiter, {}))
            waiting.resume();
    }
};

// Awaiters may be copied on their way into a coroutine, so this one only
// shares the pending record.
struct RtcPendingAwaiter {
    std::shared_ptr<RtcPending> pending;
    // When the operation finished before the await, the coroutine must not suspend, since finish()
    // would not resume it any more.
    bool await_ready() const noexcept { return pending->done; }
    void await_suspend(std::coroutine_handle<> handle) { pending->waiter = handle; }
    void await_resume() const {}
};

namespace PeerConnectionGlue {

QStringList &localAddresses()
{
    static QStringList addresses;
    return addresses;
}

// The awaiting side holds only the pending record, never the connection, so
// a connection closed meanwhile is never touched after the wait.
QCoro::Task<> awaitPending(std::shared_ptr<RtcPending> pending)
{
    co_await RtcPendingAwaiter{pending};
    if (!pending->error.isEmpty())
        throw RtcError(pending->error);
}

// Reads the description only after awaitPending() has raised any error, so a failed operation
// never yields an empty description.
QCoro::Task<SessionDescription> awaitDescription(std::shared_ptr<RtcPending> pending)
{
    co_await awaitPending(pending);
    co_return pending->description;
}

// The payload numbers 96 and 111 appear again in senderChain() and receiverCapabilities() and have
// to agree there.
const char kVideoCaps[] = "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000";
const char kAudioCaps[] =
    "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,encoding-params=(string)2";

// The element names are a contract with RtpSender, which looks up "src", "enc" and "rate" in the
// finished bin. Audio has no "rate". The starting bitrates are repeated in RtpSender's
// constructor.
QString senderChain(MediaKind kind)
{
    const QString source = QStringLiteral("appsrc name=src is-live=true format=time do-timestamp=true "
                                          "max-buffers=4 leaky-type=downstream ! ");
    // Both the appsrc (4 buffers) and the queue (2 buffers) throw away old frames when the encoder
    // lags, so the delay stays short at the cost of skipped pictures. At 30 frames a second,
    // keyframe-max-dist=60 means a key frame at least every 2 seconds.
    if (kind == MediaKind::Video) {
        return source +
               QStringLiteral("videoconvert ! videorate name=rate max-rate=30 ! "
                              "queue max-size-buffers=2 leaky=downstream ! "
                              "vp8enc name=enc deadline=1 cpu-used=8 end-usage=cbr target-bitrate=800000 "
                              "keyframe-max-dist=60 lag-in-frames=0 error-resilient=partitions threads=2 ! "
                              "rtpvp8pay pt=96 mtu=1200 picture-id-mode=15-bit");
    }
    // Frames of 20 ms make 50 packets a second, so 32000 bit/s comes to about 80 bytes of sound in
    // each.
    return source +
           QStringLiteral("audioconvert ! audioresample ! opusenc name=enc bitrate=32000 frame-size=20 ! "
                          "rtpopuspay pt=111");
}

// Expects the encoding name in upper case, as onPadAdded() passes it. The decoded end is an
// appsink named "out", by which the caller finds it.
QString receiverChain(const QString &encoding)
{
    const QString tail = QStringLiteral(" ! appsink name=out sync=false max-buffers=4 drop=true");
    if (encoding == QLatin1String("VP8"))
        return QStringLiteral("queue ! rtpvp8depay ! vp8dec ! videoconvert ! video/x-raw,format=I420") + tail;
    if (encoding == QLatin1String("OPUS"))
        return QStringLiteral("queue ! rtpopusdepay ! opusdec ! audioconvert ! audioresample ! "
                              "audio/x-raw,format=S16LE,rate=48000,channels=1") +
               tail;
    // An unknown encoding still gets a sink, because a pad left unlinked would fail the flow
    // upstream. It has no element named "out", so no track comes of it.
    return QStringLiteral("fakesink");
}

// Returns caps that the caller must unref, or null for a codec other than these two. The MIME type
// is compared without regard to case.
GstCaps *codecCaps(const RtpCodec &codec)
{
    const QString mime = codec.mimeType.toLower();
    if (mime == QLatin1String("video/vp8"))
        return gst_caps_from_string(kVideoCaps);
    if (mime == QLatin1String("audio/opus"))
        return gst_caps_from_string(kAudioCaps);
    return nullptr;
}

// "stun:host:port" → "stun://host:port"; TURN entries carry their
// credentials in the URL webrtcbin takes.
QString gstIceUrl(const QString &url, const QJsonObject &server)
{
    const int colon = url.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {};
    // Split at the first colon only, so the port stays with the host: "turn:host:3478" gives
    // "turn" and "host:3478".
    const QString scheme = url.left(colon).toLower();
    const QString rest = url.mid(colon + 1);
    if (scheme == QLatin1String("stun"))
        return QStringLiteral("stun://") + rest;
    // Other schemes, "stuns" among them, give an empty string, which the constructor skips.
    if (scheme != QLatin1String("turn") && scheme != QLatin1String("turns"))
        return {};
    // Encoded so that a ':' or '@' in the credentials is not taken for a separator of the URL:
    // user "a@b" with password "c:d" becomes "a%40b:c%3Ad@".
    const QString user =
        QString::fromUtf8(QUrl::toPercentEncoding(server.value(QStringLiteral("username")).toString()));
    const QString secret =
        QString::fromUtf8(QUrl::toPercentEncoding(server.value(QStringLiteral("credential")).toString()));
    return scheme + QStringLiteral("://") + user + QLatin1Char(':') + secret + QLatin1Char('@') + rest;
}

PeerConnectionState stateOf(GstWebRTCPeerConnectionState state)
{
    switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW:
        return PeerConnectionState::New;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
        return PeerConnectionState::Connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
        return PeerConnectionState::Connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
        return PeerConnectionState::Disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
        return PeerConnectionState::Failed;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
        return PeerConnectionState::Closed;
    }
    // Reached only for a value outside the cases above. Without a default label the compiler can
    // still warn when an enumerator is not handled.
    return PeerConnectionState::New;
}

// The stream id ("a=msid:<stream> <track>") of the remote m-line with that mid.
QString streamIdOf(GstElement *webrtc, const QString &mid)
{
    GstWebRTCSessionDescription *remote = nullptr;
    // The property is handed out as a copy, which has to be freed below.
    g_object_get(webrtc, "remote-description", &remote, nullptr);
    QString found;
    if (remote && remote->sdp) {
        for (guint i = 0; i < gst_sdp_message_medias_len(remote->sdp) && found.isEmpty(); ++i) {
            const GstSDPMedia *media = gst_sdp_message_get_media(remote->sdp, i);
            const char *mediaMid = gst_sdp_media_get_attribute_val(media, "mid");
            const char *msid = gst_sdp_media_get_attribute_val(media, "msid");
            // An empty mid accepts the first m-line that has an msid. An m-line without a mid
            // reads as an empty string and so matches no named one.
            if (msid && (mid.isEmpty() || QString::fromUtf8(mediaMid) == mid))
                found = QString::fromUtf8(msid).section(QLatin1Char(' '), 0, 0);
        }
    }
    if (remote)
        gst_webrtc_session_description_free(remote);
    // A peer that sends no msid still gets a usable stream id, the same one for all of its tracks.
    return found.isEmpty() ? QStringLiteral("remote") : found;
}

} // namespace PeerConnectionGlue

using namespace PeerConnectionGlue;

// The native side. Handlers get this record; it outlives them because the
// pipeline is stopped (every thread gone) before it is freed.
struct PeerConnection::Native {
    PeerConnection *owner = nullptr;
    // Shared, because a promise still under way keeps its own reference and may post after this
    // record is gone; by then the relay is detached.
    std::shared_ptr<Relay> relay;
    GstElement *pipeline = nullptr;
    GstElement *webrtc = nullptr;
    // Guards remoteFeeds, which is appended to on streaming threads.
    std::mutex mutex;
    // Keeps each feed alive while the pipeline may deliver into it, even if the Qt side never
    // makes a track of it.
    std::vector<std::shared_ptr<TrackFeed>> remoteFeeds;

    ~Native()
    {
        // The order matters. Detaching turns late posts into no-ops, and stopPipeline() returns
        // once the streaming threads have left, so no handler is using this record when its
        // members go.
        relay->detach();
        GstGlue::stopPipeline(pipeline);
        // Matching on the data pointer removes all the signal handlers connected with this record,
        // so their ids need not be kept. It must come before the unref, as webrtc is borrowed from
        // the pipeline.
        if (webrtc)
            g_signal_handlers_disconnect_matched(webrtc, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
        if (pipeline)
            gst_object_unref(pipeline);
    }

    static void onIceCandidate(GstElement *, guint mline, gchar *candidate, Native *n)
    {
        // The string is only lent for the length of the signal, so it is copied before it crosses
        // threads.
        const QString line = QString::fromUtf8(candidate);
        n->relay->post([o = n->owner, mline, line] { o->onLocalCandidate(int(mline), line); });
    }

    static void onStateNotify(GstElement *webrtc, GParamSpec *, Native *n)
    {
        GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
        // A notify signal carries no value, so the state is read back here. Posts run in the order
        // they were queued, and onState() drops repeats.
        g_object_get(webrtc, "connection-state", &state, nullptr);
        n->relay->post([o = n->owner, state] { o->onState(stateOf(state)); });
    }

    static void onDataChannel(GstElement *, GstWebRTCDataChannel *channel, Native *n)
    {
        // Listen before anything can arrive; the Qt object follows.
        DataChannel::listen(channel, n->relay);
        // The argument is only lent for the length of the signal, so a reference travels with the
        // queued work.
        gst_object_ref(channel);
        n->relay->post([o = n->owner, channel] {
            o->onDataChannel(channel);
            gst_object_unref(channel);
        });
    }

    // Decoding is wired here, on the streaming thread, before media flows;
    // only the finished track crosses to the Qt thread.
    static void onPadAdded(GstElement *webrtc, GstPad *pad, Native *n)
    {
        // The sink pads that addTrack() requests are announced by this signal too; only source
        // pads carry received media.
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
            return;
        // A pad has no current caps before negotiation; the query then tells what it can offer.
        // Both calls return a reference, so one unref below serves either.
        GstCaps *caps = gst_pad_get_current_caps(pad);
        if (!caps)
            caps = gst_pad_query_caps(pad, nullptr);
        const GstStructure *structure = gst_caps_get_structure(caps, 0);
        const QString media = QString::fromUtf8(gst_structure_get_string(structure, "media"));
        const QString encoding =
            QString::fromUtf8(gst_structure_get_string(structure, "encoding-name")).toUpper();
        // The structure belongs to the caps and must not be read after this; the strings were
        // copied above.
        gst_caps_unref(caps);

        GError *error = nullptr;
        // TRUE gives the bin a ghost pad for the free input of its first element, which is the
        // "sink" pad fetched below.
        GstElement *bin =
            gst_parse_bin_from_description(receiverChain(encoding).toUtf8().constData(), TRUE, &error);
        if (!bin) {
            g_clear_error(&error);
            return;
        }
        // Whatever is not announced as audio counts as video.
        const MediaKind kind = media == QLatin1String("audio") ? MediaKind::Audio : MediaKind::Video;
        std::shared_ptr<TrackFeed> feed;
        // Only a decoding chain has this appsink. For the bare fakesink the feed stays null, and
        // the handler ends once the pad is linked.
        if (GstGlue::ObjectPtr<GstElement> sink{GstGlue::byName(bin, "out")}) {
            feed = std::make_shared<TrackFeed>(kind);
            feed->listenTo(sink.get());
            const std::lock_guard lock(n->mutex);
            n->remoteFeeds.push_back(feed);
        }
        // The bin has to be in the pipeline before it can follow its state, and it runs before the
        // pad is linked, so the first buffer meets an element that accepts data.
        gst_bin_add(GST_BIN(n->pipeline), bin);
        gst_element_sync_state_with_parent(bin);
        GstGlue::ObjectPtr<GstPad> sinkPad(gst_element_get_static_pad(bin, "sink"));
        gst_pad_link(pad, sinkPad.get());
        if (!feed)
            return;
        GstWebRTCRTPTransceiver *transceiver = nullptr;
        // Asked for first, because g_object_get() logs a warning for a property that does not
        // exist.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(pad), "transceiver"))
            g_object_get(pad, "transceiver", &transceiver, nullptr);
        gchar *mid = nullptr;
        if (transceiver) {
            g_object_get(transceiver, "mid", &mid, nullptr);
            gst_object_unref(transceiver);
        }
        // Without a mid this falls back to the first m-line that names a stream.
        const QString streamId = streamIdOf(webrtc, QString::fromUtf8(mid));
        g_free(mid);
        n->relay->post([o = n->owner, feed, kind, streamId] { o->onRemoteFeed(feed, kind, streamId); });
    }

    // Runs on the thread that posted the message. An error is logged but does not close the
    // connection; callers learn of its end through connection-state. All messages are dropped,
    // since no loop reads this bus.
    static GstBusSyncReply onBus(GstBus *, GstMessage *message, gpointer data)
    {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError *error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            const QString text = QString::fromUtf8(error ? error->message : "error");
            g_clear_error(&error);
            auto *n = static_cast<Native *>(data);
            n->relay->post(
                [text] { logLine(QStringLiteral("webrtc"), QStringLiteral("media error"), text); });
        }
        return GST_BUS_DROP;
    }
};

// ---- peer connection ---------------------------------------------------------

void PeerConnection::setLocalAddresses(const QStringList &addresses)
{
    localAddresses() = addresses;
}

QList<RtpCodec> PeerConnection::receiverCapabilities(MediaKind kind)
{
    if (kind == MediaKind::Video)
        return {{QStringLiteral("video/VP8"), 90000, 0, 96}};
    return {{QStringLiteral("audio/opus"), 48000, 2, 111}};
}

PeerConnection::PeerConnection(const QJsonObject &configuration, QObject *parent)
    : QObject(parent), m_native(std::make_unique<Native>())
{
    if (!GstGlue::ensureStarted())
        throw RtcError(QStringLiteral("media stack unavailable"));
    Native &n = *m_native;
    n.owner = this;
    n.relay = std::make_shared<Relay>(this);
    n.pipeline = gst_pipeline_new(nullptr);
    n.webrtc = gst_element_factory_make("webrtcbin", "webrtc");
    // The pipeline takes over webrtcbin's floating reference; n.webrtc is a borrowed pointer that
    // is valid as long as the pipeline.
    gst_bin_add(GST_BIN(n.pipeline), n.webrtc);
    // With max-bundle all m-lines share one transport, so audio, video and data channels need a
    // single ICE connection.
    g_object_set(n.webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);

    bool haveStun = false;
    for (const QJsonValue &entry : configuration.value(QStringLiteral("iceServers")).toArray()) {
        const QJsonObject server = entry.toObject();
        const QJsonValue urls = server.value(QStringLiteral("urls"));
        // "urls" may be one string or an array of them; a single one is wrapped so that the loop
        // serves both.
        const QJsonArray list = urls.isArray() ? urls.toArray() : QJsonArray{urls};
        for (const QJsonValue &url : list) {
            const QString gstUrl = gstIceUrl(url.toString(), server);
            if (gstUrl.startsWith(QLatin1String("stun://"))) {
                // The property holds one server, so the first STUN entry wins and later ones are
                // passed over. TURN servers add up instead.
                if (!haveStun)
                    g_object_set(n.webrtc, "stun-server", gstUrl.toUtf8().constData(), nullptr);
                haveStun = true;
            } else if (!gstUrl.isEmpty()) {
                gboolean added = FALSE;
                g_signal_emit_by_name(n.webrtc, "add-turn-server", gstUrl.toUtf8().constData(), &added);
            }
        }
    }
    // Once it has been given an address, libnice gathers host candidates from the given ones alone
    // instead of looking up the machine's interfaces. This has to happen before gathering begins.
    if (!localAddresses().isEmpty()) {
        GstWebRTCICE *ice = nullptr;
        g_object_get(n.webrtc, "ice-agent", &ice, nullptr);
        NiceAgent *agent = nullptr;
        if (ice)
            g_object_get(ice, "agent", &agent, nullptr);
        for (const QString &address : std::as_const(localAddresses())) {
            NiceAddress local;
            nice_address_init(&local);
            // An address that does not parse is skipped without an error.
            if (agent && nice_address_set_from_string(&local, address.toUtf8().constData()))
                nice_agent_add_local_address(agent, &local);
        }
        if (agent)
            g_object_unref(agent);
        if (ice)
            gst_object_unref(ice);
    }

    // Connected before the pipeline starts, so that no early signal is lost. The handlers get the
    // address of the record, which stays the same because m_native keeps it on the heap.
    g_signal_connect(n.webrtc, "on-ice-candidate", G_CALLBACK(&Native::onIceCandidate), &n);
    g_signal_connect(n.webrtc, "notify::connection-state", G_CALLBACK(&Native::onStateNotify), &n);
    g_signal_connect(n.webrtc, "on-data-channel", G_CALLBACK(&Native::onDataChannel), &n);
    g_signal_connect(n.webrtc, "pad-added", G_CALLBACK(&Native::onPadAdded), &n);
    GstGlue::ObjectPtr<GstBus> bus(gst_element_get_bus(n.pipeline));
    gst_bus_set_sync_handler(bus.get(), &Native::onBus, &n, nullptr);
    // Throwing from the constructor skips ~PeerConnection(), but m_native is a finished member, so
    // its destructor still stops the pipeline.
    if (gst_element_set_state(n.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw RtcError(QStringLiteral("peer connection could not start"));
}

PeerConnection::~PeerConnection()
{
    close();
}

// m_native is null after close(), so a method must call this or check m_closed before it touches
// the native side.
void PeerConnection::requireOpen() const
{
    if (m_closed)
        throw RtcError(QStringLiteral("peer connection closed"));
}

void PeerConnection::close()
{
    if (m_closed)
        return;
    // Set before anything else, so that a slot which calls back into the connection finds it
    // closed and a nested close() returns at once.
    m_closed = true;
    // The feeds let go of the appsrc elements while the pipeline still exists.
    for (RtpTransceiver *transceiver : std::as_const(m_transceivers)) {
        if (RtpSender *sender = transceiver->sender())
            sender->detachTrack();
    }
    // Returns after the streaming threads are gone; work they queued earlier can still run, which
    // is why the on... methods check m_closed.
    m_native.reset();
    failPending();
    for (const auto &track : std::as_const(m_remoteTracks))
        track->stop();
    m_remoteTracks.clear();
    // The destructor comes through here as well, so the signal can be sent while the object is
    // being destroyed.
    onState(PeerConnectionState::Closed);
}

std::shared_ptr<RtcPending> PeerConnection::startPending()
{
    // Raises before a record exists, so callers may use m_native once this has returned.
    requireOpen();
    auto pending = std::make_shared<RtcPending>();
    // The list holds weak references and does not keep an operation alive by itself; entries that
    // have expired are swept here.
    m_pending.removeIf([](const std::weak_ptr<RtcPending> &p) { return p.expired(); });
    m_pending.append(pending);
    return pending;
}

void PeerConnection::failPending()
{
    // Waiters resume on a later turn of the event loop, never inside close().
    for (const auto &weak : std::exchange(m_pending, {})) {
        if (auto pending = weak.lock()) {
            // Queued on the application object rather than on this one, whose own queue would be
            // discarded if it were deleted right after close().
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [pending] {
                    // Keeps the error of a reply that came first. For a record that is already
                    // done, finish() has no effect.
                    if (pending->error.isEmpty())
                        pending->error = QStringLiteral("peer connection closed");
                    pending->finish();
                },
                Qt::QueuedConnection);
        }
    }
}

namespace PeerConnectionGlue {

// What a promise callback needs to report back, without any pointer to the connection. The field
// name is a string literal and is not owned.
struct PromiseData {
    std::shared_ptr<Relay> relay;
    std::shared_ptr<RtcPending> pending;
    const char *field; // "offer", "answer", or null
};

void onPromise(GstPromise *promise, gpointer data)
{
    auto *d = static_cast<PromiseData *>(data);
    QString error;
    SessionDescription description;
    // The callback runs once the promise has left its pending state, so this wait does not block;
    // it only fetches the result.
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
        error = QStringLiteral("operation interrupted");
    } else if (const GstStructure *reply = gst_promise_get_reply(promise)) {
        GError *gerror = nullptr;
        // webrtcbin also answers a failed operation with a reply, so the error field is checked
        // before the description. With no reply structure, or no field to fetch, the error stays
        // empty, which awaitPending() takes as success.
        if (gst_structure_has_field(reply, "error")) {
            gst_structure_get(reply, "error", G_TYPE_ERROR, &gerror, nullptr);
            error = QString::fromUtf8(gerror ? gerror->message : "operation failed");
            g_clear_error(&gerror);
        } else if (d->field) {
            GstWebRTCSessionDescription *sdp = nullptr;
            // This yields a copy of the description, freed below once its text has been taken.
            gst_structure_get(reply, d->field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &sdp, nullptr);
            if (sdp) {
                gchar *text = gst_sdp_message_as_text(sdp->sdp);
                description = {QString::fromUtf8(d->field), QString::fromUtf8(text)};
                g_free(text);
                gst_webrtc_session_description_free(sdp);
            } else {
                error = QStringLiteral("no session description");
            }
        }
    }
    // The record is written on the Qt thread only, as in failPending(), so it needs no lock. The
    // values are copied because d belongs to the promise.
    d->relay->post([pending = d->pending, error, description] {
        pending->error = error;
        pending->description = description;
        pending->finish();
    });
}

GstPromise *promiseFor(std::shared_ptr<Relay> relay, std::shared_ptr<RtcPending> pending, const char *field)
{
    return gst_promise_new_with_change_func(&onPromise,
                                            new PromiseData{std::move(relay), std::move(pending), field},
                                            [](gpointer data) { delete static_cast<PromiseData *>(data); });
}

// The caller frees the result. It takes over the parsed message, so the message is freed by hand
// only when the type is refused.
GstWebRTCSessionDescription *nativeDescription(const SessionDescription &description)
{
    GstSDPMessage *sdp = nullptr;
    if (gst_sdp_message_new_from_text(description.sdp.toUtf8().constData(), &sdp) != GST_SDP_OK)
        throw RtcError(QStringLiteral("unreadable session description"));
    const GstWebRTCSDPType type =
        description.type == QLatin1String("offer") ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER;
    // Types such as "pranswer" and "rollback" end here, before the ANSWER chosen above as the
    // other case can be used.
    if (description.type != QLatin1String("offer") && description.type != QLatin1String("answer")) {
        gst_sdp_message_free(sdp);
        throw RtcError(QStringLiteral("unknown session description type"));
    }
    return gst_webrtc_session_description_new(type, sdp);
}

} // namespace PeerConnectionGlue

QCoro::Task<SessionDescription> PeerConnection::createOffer()
{
    // This method is not a coroutine itself: a closed connection raises at the call, not at the
    // await, and the returned task holds no pointer to the connection.
    auto pending = startPending();
    g_signal_emit_by_name(m_native->webrtc, "create-offer", nullptr,
                          promiseFor(m_native->relay, pending, "offer"));
    return awaitDescription(pending);
}

QCoro::Task<SessionDescription> PeerConnection::createAnswer()
{
    auto pending = startPending();
    g_signal_emit_by_name(m_native->webrtc, "create-answer", nullptr,
                          promiseFor(m_native->relay, pending, "answer"));
    return awaitDescription(pending);
}

QCoro::Task<> PeerConnection::setLocalDescription(SessionDescription description)
{
    auto pending = startPending();
    // May throw for unreadable text; the pending record then just expires, as nothing else holds
    // it.
    GstWebRTCSessionDescription *native = nativeDescription(description);
    // The null field tells onPromise() that success brings no description back.
    g_signal_emit_by_name(m_native->webrtc, "set-local-description", native,
                          promiseFor(m_native->relay, pending, nullptr));
    // The signal does not take over the description, so it is freed here, while the operation may
    // still be running.
    gst_webrtc_session_description_free(native);
    return awaitPending(pending);
}

QCoro::Task<> PeerConnection::setRemoteDescription(SessionDescription description)
{
    auto pending = startPending();
    GstWebRTCSessionDescription *native = nativeDescription(description);
    g_signal_emit_by_name(m_native->webrtc, "set-remote-description", native,
                          promiseFor(m_native->relay, pending, nullptr));
    gst_webrtc_session_description_free(native);
    return awaitPending(pending);
}

// Searches the remote description for the position of the m-line: with the mids "a" and "b", "b"
// gives 1. Returns -1 for an unknown mid, or when no remote description is set yet.
int PeerConnection::mlineOfMid(const QString &mid) const
{
    GstWebRTCSessionDescription *remote = nullptr;
    g_object_get(m_native->webrtc, "remote-description", &remote, nullptr);
    int found = -1;
    if (remote && remote->sdp) {
        for (guint i = 0; i < gst_sdp_message_medias_len(remote->sdp) && found < 0; ++i) {
            const char *mediaMid =
                gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(remote->sdp, i), "mid");
            if (mediaMid && QString::fromUtf8(mediaMid) == mid)
                found = int(i);
        }
    }
    if (remote)
        gst_webrtc_session_description_free(remote);
    return found;
}

QCoro::Task<> PeerConnection::addIceCandidate(IceCandidate candidate)
{
    // Unlike the methods above, this one is a coroutine, so its errors surface when the task is
    // awaited.
    requireOpen();
    // The index takes precedence. Without one, -1 leads to the lookup by mid, which needs the
    // remote description; a candidate that has only a mid is refused before that is set.
    int mline = candidate.sdpMLineIndex.value_or(-1);
    if (mline < 0 && candidate.sdpMid)
        mline = mlineOfMid(*candidate.sdpMid);
    if (mline < 0)
        throw RtcError(QStringLiteral("candidate for no known m-line"));
    // webrtcbin takes candidates without an answer; bundled m-lines share one transport.
    const QByteArray line = candidate.candidate.toUtf8();
    g_signal_emit_by_name(m_native->webrtc, "add-ice-candidate", guint(mline), line.constData());
    co_return;
}

void PeerConnection::restartIce()
{
    // webrtcbin keeps its ICE credentials for the life of the connection: the
    // next offer renegotiates over the same transport. A transport that stays
    // failed ends the call through the call's own give-up timer.
}

void PeerConnection::onLocalCandidate(int mline, const QString &line)
{
    // Work queued before close() can still run after it, when m_native is already null.
    if (m_closed)
        return;
    IceCandidate candidate;
    // Drops the SDP line prefix: "a=candidate:..." becomes "candidate:...".
    candidate.candidate = line.startsWith(QLatin1String("a=")) ? line.mid(2) : line;
    candidate.sdpMLineIndex = mline;
    GstWebRTCRTPTransceiver *transceiver = nullptr;
    g_signal_emit_by_name(m_native->webrtc, "get-transceiver", mline, &transceiver);
    // With no transceiver, or one without a mid, sdpMid stays unset and the candidate goes out
    // with its index alone.
    if (transceiver) {
        gchar *mid = nullptr;
        g_object_get(transceiver, "mid", &mid, nullptr);
        if (mid)
            candidate.sdpMid = QString::fromUtf8(mid);
        g_free(mid);
        gst_object_unref(transceiver);
    }
    emit iceCandidate(candidate);
}

void PeerConnection::onState(PeerConnectionState state)
{
    // Repeats send no signal. After close() only Closed gets through, so a state queued earlier
    // cannot bring the connection back to life.
    if (m_state == state || (m_closed && state != PeerConnectionState::Closed))
        return;
    m_state = state;
    emit connectionStateChanged(state);
}

void PeerConnection::onRemoteFeed(const std::shared_ptr<TrackFeed> &feed, MediaKind kind,
                                  const QString &streamId)
{
    if (m_closed)
        return;
    auto remote = GstMediaTrack::remoteTrack(feed);
    // The list keeps the track alive until close(), even if no slot takes it.
    m_remoteTracks.append(remote);
    // Sound is handed to the speakers at once, while pictures wait until a view asks for them.
    if (kind == MediaKind::Audio)
        MediaDevices::current().playRemoteAudio(remote);
    emit track(remote, streamId);
}

void PeerConnection::onDataChannel(void *channel)
{
    if (m_closed)
        return;
    emit dataChannel(new DataChannel(channel, this));
}

DataChannel *PeerConnection::createDataChannel(const QString &label, bool ordered)
{
    requireOpen();
    GstStructure *options =
        gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, gboolean(ordered), nullptr);
    GstWebRTCDataChannel *native = nullptr;
    g_signal_emit_by_name(m_native->webrtc, "create-data-channel", label.toUtf8().constData(), options,
                          &native);
    // The signal does not take over the options, so they are freed here whether or not a channel
    // was made.
    gst_structure_free(options);
    if (!native)
        throw RtcError(QStringLiteral("data channel not created"));
    // Listening starts before the Qt object exists, as in onDataChannel(), so that nothing
    // arriving in between is missed.
    DataChannel::listen(native, m_native->relay);
    auto *channel = new DataChannel(native, this);
    gst_object_unref(native);
    return channel;
}

// Both arguments may be null: native when a pad shows no transceiver, sender when addTransceiver()
// asks for one. The list filled here is what senders() and close() walk.
RtpTransceiver *PeerConnection::transceiverFor(void *native, MediaKind kind, RtpSender *sender)
{
    auto *transceiver = new RtpTransceiver(kind, native, sender, this);
    m_transceivers.append(transceiver);
    return transceiver;
}

RtpSender *PeerConnection::addTrack(const std::shared_ptr<MediaTrack> &track,
                                    const std::shared_ptr<MediaStream> &)
{
    requireOpen();
    GError *error = nullptr;
    GstElement *chain =
        gst_parse_bin_from_description(senderChain(track->kind()).toUtf8().constData(), TRUE, &error);
    if (!chain) {
        const QString text = QString::fromUtf8(error ? error->message : "no encoder");
        g_clear_error(&error);
        throw RtcError(QStringLiteral("sender not built: ") + text);
    }
    // The pipeline takes over the chain's floating reference; RtpSender adds one of its own.
    gst_bin_add(GST_BIN(m_native->pipeline), chain);
    GstGlue::ObjectPtr<GstPad> sinkPad(gst_element_request_pad_simple(m_native->webrtc, "sink_%u"));
    GstGlue::ObjectPtr<GstPad> chainPad(gst_element_get_static_pad(chain, "src"));
    GstWebRTCRTPTransceiver *native = nullptr;
    g_object_get(sinkPad.get(), "transceiver", &native, nullptr);
    if (native) {
        // Set before an offer is made, so that the m-line names just the codec this chain encodes.
        // SENDRECV lets the peer send its media on the same m-line.
        GstCaps *caps = gst_caps_from_string(track->kind() == MediaKind::Video ? kVideoCaps : kAudioCaps);
        g_object_set(native, "codec-preferences", caps, "direction",
                     GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, nullptr);
        gst_caps_unref(caps);
    }
    // Linked before the chain starts, since a running source with no peer would fail its first
    // push.
    gst_pad_link(chainPad.get(), sinkPad.get());
    gst_element_sync_state_with_parent(chain);

    auto *sender = new RtpSender(track->kind(), chain, this);
    // The track is attached last, when the way from the appsrc to webrtcbin is complete.
    sender->replaceTrack(track);
    transceiverFor(native, track->kind(), sender);
    if (native)
        gst_object_unref(native);
    return sender;
}

RtpTransceiver *PeerConnection::addTransceiver(MediaKind kind, TransceiverDirection direction)
{
    requireOpen();
    const GstWebRTCRTPTransceiverDirection native =
        direction == TransceiverDirection::RecvOnly   ? GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY
        : direction == TransceiverDirection::SendOnly ? GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY
        : direction == TransceiverDirection::Inactive ? GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE
                                                      : GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
    GstCaps *caps = gst_caps_from_string(kind == MediaKind::Video ? kVideoCaps : kAudioCaps);
    GstWebRTCRTPTransceiver *transceiver = nullptr;
    g_signal_emit_by_name(m_native->webrtc, "add-transceiver", native, caps, &transceiver);
    gst_caps_unref(caps);
    if (!transceiver)
        throw RtcError(QStringLiteral("transceiver not added"));
    // There is no encoder chain here, so the transceiver has no sender and senders() leaves it
    // out.
    RtpTransceiver *added = transceiverFor(transceiver, kind, nullptr);
    gst_object_unref(transceiver);
    return added;
}

QList<RtpSender *> PeerConnection::senders() const
{
    QList<RtpSender *> found;
    for (RtpTransceiver *transceiver : m_transceivers) {
        if (transceiver->sender())
            found.append(transceiver->sender());
    }
    return found;
}

QList<RtpTransceiver *> PeerConnection::transceivers() const
{
    return m_transceivers;
}

// ---- sender -----------------------------------------------------------------------

RtpSender::RtpSender(MediaKind kind, GstElement *chain, QObject *parent)
    : QObject(parent), m_kind(kind), m_chain(GST_ELEMENT(gst_object_ref(chain))),
      m_source(GstGlue::byName(chain, "src"))
{
    // Repeats the bitrates that senderChain() gives the encoders, so the parameters match the
    // running chain before setParameters() is ever called.
    RtpEncoding encoding;
    encoding.maxBitrate = kind == MediaKind::Video ? 800000 : 32000;
    m_parameters.encodings = {encoding};
}

RtpSender::~RtpSender()
{
    // The feed is shared with the track and can outlive this sender, so it must let go of the
    // source before the reference is dropped.
    detachTrack();
    gst_object_unref(m_source);
    gst_object_unref(m_chain);
}

// Leaves m_track set, so that setParameters() can attach the same track again. It can run twice in
// a row for one track, as when close() is followed by the destructor.
void RtpSender::detachTrack()
{
    if (m_track)
        m_track->feed()->detach(m_source);
}

void RtpSender::replaceTrack(const std::shared_ptr<MediaTrack> &track)
{
    auto *connection = qobject_cast<PeerConnection *>(parent());
    if (connection && connection->isClosed())
        throw RtcError(QStringLiteral("peer connection closed"));
    // A null track is allowed and stops the sending, while the chain and its transceiver stay as
    // they are. Since the encoder is fixed, a track of the other kind is refused before the old
    // one is detached.
    if (track && track->kind() != m_kind)
        throw RtcError(QStringLiteral("a track of another kind"));
    detachTrack();
    m_track = track;
    // An empty list counts as active. A track set while the encoding is inactive is remembered and
    // attached once setParameters() makes it active.
    const bool active = m_parameters.encodings.isEmpty() || m_parameters.encodings.first().active;
    if (m_track && active)
        m_track->feed()->attach(m_source);
}

void RtpSender::setParameters(const RtpParameters &parameters)
{
    m_parameters = parameters;
    // An empty list is stored but changes neither the encoder nor what is attached. Otherwise only
    // the first encoding counts.
    if (parameters.encodings.isEmpty())
        return;
    const RtpEncoding &encoding = parameters.encodings.first();
    GstGlue::ObjectPtr<GstElement> encoder(GstGlue::byName(m_chain, "enc"));
    // Both properties are in bits per second, so the value passes unscaled. When no limit is
    // given, the encoder keeps its present one.
    if (encoder && encoding.maxBitrate) {
        g_object_set(encoder.get(), m_kind == MediaKind::Video ? "target-bitrate" : "bitrate",
                     gint(*encoding.maxBitrate), nullptr);
    }
    GstGlue::ObjectPtr<GstElement> rate(GstGlue::byName(m_chain, "rate"));
    // Audio chains have no such element and skip this; a rate below 1 is ignored and the former
    // limit stays.
    if (rate && encoding.maxFramerate && *encoding.maxFramerate >= 1)
        g_object_set(rate.get(), "max-rate", gint(*encoding.maxFramerate), nullptr);
    // Detached in any case, so that a source which was already active is not attached a second
    // time.
    detachTrack();
    if (m_track && encoding.active)
        m_track->feed()->attach(m_source);
}

// ---- transceiver -------------------------------------------------------------------

RtpTransceiver::RtpTransceiver(MediaKind kind, void *native, RtpSender *sender, QObject *parent)
    : QObject(parent), m_kind(kind), m_native(native ? gst_object_ref(native) : nullptr), m_sender(sender)
{
}

RtpTransceiver::~RtpTransceiver()
{
    if (m_native)
        gst_object_unref(m_native);
}

QString RtpTransceiver::mid() const
{
    if (!m_native)
        return {};
    gchar *mid = nullptr;
    // Read from webrtcbin at each call, because the mid is assigned during negotiation; until then
    // it is null and the result is empty.
    g_object_get(m_native, "mid", &mid, nullptr);
    const QString text = QString::fromUtf8(mid);
    g_free(mid);
    return text;
}

// All or nothing: one unsupported codec raises before anything is applied, and the former
// preferences stay. The order of the list is the order of preference.
void RtpTransceiver::setCodecPreferences(const QList<RtpCodec> &codecs)
{
    GstCaps *caps = gst_caps_new_empty();
    for (const RtpCodec &codec : codecs) {
        GstCaps *one = codecCaps(codec);
        if (!one) {
            gst_caps_unref(caps);
            throw RtcError(QStringLiteral("codec not supported: ") + codec.mimeType);
        }
        // The append takes over the reference to one, so it needs no unref of its own.
        gst_caps_append(caps, one);
    }
    // An empty list is remembered in m_codecs but leaves webrtcbin's preferences as they were.
    if (m_native && !gst_caps_is_empty(caps))
        g_object_set(m_native, "codec-preferences", caps, nullptr);
    gst_caps_unref(caps);
    m_codecs = codecs;
}
