// A loopback video call at 1280×720, 30 frames a second, between two call
// objects of this process (signalling through the fake server, media over
// webrtcbin on 127.0.0.1), beside a bare pair of webrtcbin pipelines with the
// same sources, encoder settings and caps, wired to each other directly, in
// the same run. Both sides live in one process, so the CPU per side is half
// the process's CPU time over the measured window.
//
// The end-to-end frame delay is carried in the pictures themselves: as each
// frame leaves its test source, the moment (the monotonic clock, in µs) is
// painted into its top rows as 32 black-or-white 16×16 blocks followed by
// their 32 complements; as each decoded frame leaves the receiving VP8
// decoder, the blocks are read back and the delay is the clock then minus the
// painted moment. Both ends are reached through a GStreamer tracer hook on
// pad pushes, so the app's pipelines are measured untouched and exactly like
// the bare pair's. A stamp whose complement does not match (blurred by the
// encoder) or that repeats the previous one (a skipped update) is not counted.
// This covers capture hand-off, conversion, encoding, RTP, the jitter buffer,
// depayloading and decoding; pipeline latency queries would only give the
// latencies elements declare, not what the frames took.
//
// Usage: bench_call [seconds (60)]

#include "../tests/calls/CallClient.h"
#include "BenchFigures.h"

#include "core/AppLifecycle.h"
#include "core/api/ApiCalls.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

// GLib names a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>
#pragma pop_macro("signals")

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// The app call's test devices and the bare pair's pipeline text both take size and rate from these
// three, so a change here keeps the two runs comparable. The width must stay at least 1024, the
// room the painted stamp needs.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFps = 30;

// Polls the condition between 20 ms turns of the event loop, so Qt work such as signalling goes on
// while waiting. The condition is tested before the clock, so one that already holds succeeds even
// with a limit of 0. A timeout is noticed only after a turn ends and may therefore come slightly
// late.
template <typename Condition> bool waitFor(Condition condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        runEventLoopMs(20);
    }
    return true;
}

// ---- the frame delay -------------------------------------------------------------------

namespace frameDelay {

constexpr int kBits = 32;
// The two rows of blocks lie side by side: 2 × 32 blocks of 16 px take 1024 px of the 1280 px
// width, and the top 16 lines.
constexpr int kBlock = 16;

// Guards delaysMs and unreadable, which the GStreamer streaming threads write and the main thread
// resets and reads.
std::mutex mutex;
std::vector<double> delaysMs;
quint64 unreadable = 0;
std::atomic<bool> measuring{false};
// Kept per thread, so decoders running on different streaming threads do not compare their stamps
// with each other's.
thread_local quint32 lastStampSeen = 0;

// Tells whether the pad is a source pad of an element made by the named factory. The parent must
// be checked to be an element, since the inner pad of a ghost pad has a pad as its parent. The
// factory is borrowed from the element and is not released here.
bool leaves(GstPad *pad, const char *factoryName)
{
    GstObject *parent = GST_OBJECT_PARENT(pad);
    if (!parent || !GST_IS_ELEMENT(parent) || GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return false;
    GstElementFactory *factory = gst_element_get_factory(GST_ELEMENT(parent));
    return factory && g_str_equal(GST_OBJECT_NAME(factory), factoryName);
}

// The luma plane of a frame on this pad, mapped for the call.
template <typename Use> void withLuma(GstPad *pad, GstBuffer *buffer, GstMapFlags flags, Use use)
{
    // Skips the frame without a word when the pad has no caps yet, the caps are not raw video, or
    // the picture is too small for the 64 blocks. Otherwise the callback could write or read past
    // the end of a line.
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps)
        return;
    GstVideoInfo info;
    const bool known = gst_video_info_from_caps(&info, caps);
    gst_caps_unref(caps);
    if (!known || GST_VIDEO_INFO_WIDTH(&info) < 2 * kBits * kBlock || GST_VIDEO_INFO_HEIGHT(&info) < kBlock)
        return;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, flags))
        return;
    use(static_cast<guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
        GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
    gst_video_frame_unmap(&frame);
}

// Blocks 0 to 31 hold the stamp from its lowest bit up, and blocks 32 to 63 the same bits
// inverted. For stamp 5 (binary 101), blocks 0 and 2 are white and the rest of the first half
// black, while 32 and 34 are black and the rest of the second half white. 235 and 16 are white and
// black in limited-range luma.
void paint(guint8 *luma, int stride, quint32 stamp)
{
    for (int bit = 0; bit < 2 * kBits; ++bit) {
        const bool one = ((stamp >> (bit % kBits)) & 1) != (bit >= kBits);
        for (int y = 0; y < kBlock; ++y)
            std::memset(luma + y * stride + bit * kBlock, one ? 235 : 16, kBlock);
    }
}

// The painted stamp, or none when a block and its complement disagree.
std::optional<quint32> read(const guint8 *luma, int stride)
{
    // Averages only the middle 4×4 pixels of a block (rows and columns 6 to 9), away from edges
    // the encoder smears into the neighbours. The threshold of 125 lies halfway between 16 and
    // 235.
    auto bitAt = [luma, stride](int bit) {
        int sum = 0;
        for (int y = kBlock / 2 - 2; y < kBlock / 2 + 2; ++y)
            for (int x = kBlock / 2 - 2; x < kBlock / 2 + 2; ++x)
                sum += luma[y * stride + bit * kBlock + x];
        return sum / 16 > 125;
    };
    quint32 stamp = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        const bool one = bitAt(bit);
        if (one == bitAt(bit + kBits))
            return std::nullopt;
        stamp |= quint32(one) << bit;
    }
    return stamp;
}

// Runs on the pushing thread for each single buffer pushed in the process, so the cheap factory
// test comes first. Frames are painted even outside a measurement, so those already under way when
// a window opens carry a stamp too.
void onPushPre(GObject *, GstClockTime, GstPad *pad, GstBuffer *buffer)
{
    if (leaves(pad, "videotestsrc")) {
        // A buffer shared with another holder is left unpainted, as writing to it would change the
        // picture under that holder.
        if (gst_buffer_is_writable(buffer) && gst_buffer_is_all_memory_writable(buffer))
            withLuma(pad, buffer, GST_MAP_WRITE,
                     [](guint8 *luma, int stride) { paint(luma, stride, quint32(g_get_monotonic_time())); });
    } else if (leaves(pad, "vp8dec") && measuring) {
        withLuma(pad, buffer, GST_MAP_READ, [](guint8 *luma, int stride) {
            // The clock is read before the blocks are decoded and the lock is taken, so neither
            // adds to the delay.
            const quint32 now = quint32(g_get_monotonic_time());
            const std::optional<quint32> stamp = read(luma, stride);
            const std::lock_guard lock(mutex);
            // Repeated stamps are added to the same counter as mismatched ones, so the printed
            // "unreadable" figure is the sum of both.
            if (!stamp || *stamp == lastStampSeen) {
                ++unreadable;
                return;
            }
            lastStampSeen = *stamp;
            // The 32-bit microsecond stamp wraps about every 71.6 minutes, and the unsigned
            // subtraction stays right across a wrap: painted at 4294967290 and read at 10, it
            // gives 16 µs, or 0.016 ms.
            delaysMs.push_back(double(quint32(now - *stamp)) / 1000.0);
        });
    }
}

// The parent structure must come first in both the instance and the class, because GObject casts
// between the types by address.
struct Tracer {
    GstTracer parent;
};
struct TracerClass {
    GstTracerClass parent;
};

// Generates tracer_get_type() and ties in tracer_class_init and tracer_init by name, so the prefix
// and those two functions must be renamed together.
G_DEFINE_TYPE(Tracer, tracer, GST_TYPE_TRACER)

void tracer_class_init(TracerClass *)
{
}

void tracer_init(Tracer *self)
{
    // G_CALLBACK drops the function's type, so the compiler does not check that onPushPre's
    // parameters match what this hook passes.
    gst_tracing_register_hook(GST_TRACER(self), "pad-push-pre", G_CALLBACK(onPushPre));
}

// Needs gst_init() first, and must be called once: a second tracer would read each decoded frame
// again and count it as a repeat. Creating the object is enough, as its init function registers
// the hook.
void install()
{
    // Lives as long as the process.
    g_object_ref_sink(g_object_new(tracer_get_type(), nullptr));
}

void start()
{
    const std::lock_guard lock(mutex);
    delaysMs.clear();
    unreadable = 0;
    // Set last and under the lock, so no frame is recorded until the figures of the previous
    // window are gone.
    measuring = true;
}

struct Figures {
    double medianMs = 0;
    double p95Ms = 0;
    size_t frames = 0;
    quint64 unreadable = 0;
};

// Closes the window and sums up both directions together, as the two decoders feed one list. A
// frame that passed the measuring test just before may still be appended after this returns; the
// next start() clears it.
Figures stop()
{
    measuring = false;
    const std::lock_guard lock(mutex);
    Figures figures{0, 0, delaysMs.size(), unreadable};
    if (!delaysMs.empty()) {
        std::sort(delaysMs.begin(), delaysMs.end());
        // With 1000 delays the median is entry 500 and the 95th percentile entry 950 of the sorted
        // list. An even count takes the upper of the two middle values, not their mean. With no
        // delays both figures stay 0.
        figures.medianMs = delaysMs[delaysMs.size() / 2];
        figures.p95Ms = delaysMs[std::min(delaysMs.size() - 1, delaysMs.size() * 95 / 100)];
    }
    return figures;
}

} // namespace frameDelay

struct Window {
    double cpu = 0;
    double seconds = 0;
    quint64 framesA = 0;
    quint64 framesB = 0;
    frameDelay::Figures delay;
};

// The measured stretch: CPU time, wall time and frame delays over `seconds`.
template <typename Frames> Window measureWindow(int seconds, Frames frames)
{
    // The callback returns running totals, one for each side, and the window keeps their
    // differences, so frames from the warm-up do not count.
    const auto [a0, b0] = frames();
    frameDelay::start();
    const double cpu0 = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    runEventLoopMs(seconds * 1000);
    const double cpu = cpuSeconds() - cpu0;
    // The rates divide by the time that really passed, since the event loop may return later than
    // asked.
    const double wall = double(timer.nsecsElapsed()) / 1e9;
    const frameDelay::Figures delay = frameDelay::stop();
    const auto [a1, b1] = frames();
    return {cpu, wall, a1 - a0, b1 - b0, delay};
}

void report(const char *what, const Window &w)
{
    // The factor 50 is 100 % shared between two sides: 12 s of CPU over a 60 s window gives 50 ×
    // 12 / 60 = 10 % of a core per side.
    std::printf("%-28s CPU per side %5.1f %% of one core   frames received %5.1f/s and %5.1f/s\n", what,
                50.0 * w.cpu / w.seconds, double(w.framesA) / w.seconds, double(w.framesB) / w.seconds);
    std::printf("%-28s frame delay median %6.1f ms, 95th percentile %6.1f ms (%zu frames read, %llu "
                "unreadable)\n",
                "", w.delay.medianMs, w.delay.p95Ms, w.delay.frames, (unsigned long long)w.delay.unreadable);
}

// ---- the app's call objects -----------------------------------------------------------

quint64 remoteFrames(const std::shared_ptr<ActiveCall> &call)
{
    // The stream and its video track appear only once the call is connected, so 0 means "nothing
    // yet" and can be polled from the start.
    const auto stream = call->remoteStream();
    if (!stream)
        return 0;
    const auto tracks = stream->tracksOf(MediaKind::Video);
    return tracks.isEmpty() ? 0 : tracks.first()->bufferCount();
}

Window appCall(int seconds)
{
    auto devices = std::make_shared<TestMediaDevices>();
    devices->width = kWidth;
    devices->height = kHeight;
    devices->framesPerSecond = kFps;
    // These settings are process-wide and must be in place before the clients below create their
    // calls. The STUN addresses, here and in the fake server's list, also point at loopback, so
    // the lookup does not leave the machine.
    PeerConnection::setLocalAddresses({QStringLiteral("127.0.0.1")});
    CallMedia::setFallbackStunUrl(QStringLiteral("stun:127.0.0.1:9"));
    MediaDevices::setCurrent(devices);
    AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);

    FakeServer server;
    if (!server.listen())
        throw std::runtime_error("fake server did not start");
    FakeConversation conversation(server);
    conversation.addUser({"u1", "Ann"}, "a1");
    conversation.addUser({"u2", "Bob"}, "b1");
    const QString chat = conversation.addDirectChat("u1", "u2");
    FakeCalls calls(server, conversation);
    calls.iceServers = QJsonArray{QJsonObject{{"urls", QJsonArray{"stun:127.0.0.1:9"}}}};
    Window window;
    {
        // The clients live in an inner block so that they and their calls are destroyed before the
        // fake server and conversation they refer to.
        CallClient ann(server, conversation, "u1", "a1");
        CallClient bob(server, conversation, "u2", "b1");
        const Call record = runSync(ApiCalls::startCall(*ann.api, chat, QStringLiteral("video")));
        auto annCall = ann.call(record.id, true, record, QStringLiteral("video"));
        if (!waitFor([&] { return annCall->phase() == CallPhase::Ringing; }, 10000))
            throw std::runtime_error("the call did not ring");
        // The callee joins knowing only the call's id, while the caller was given the whole
        // record. It is created only after the caller has reached Ringing.
        auto bobCall = bob.call(record.id, false, std::nullopt, QStringLiteral("video"));
        // More than three frames are wanted in both directions, so the window cannot open on a
        // call that works one way.
        if (!waitFor([&] { return remoteFrames(annCall) > 3 && remoteFrames(bobCall) > 3; }, 30000))
            throw std::runtime_error("no pictures arrived");
        runEventLoopMs(seconds > 5 ? 2000 : 300); // past the first key frames and the bitrate ramp
        window =
            measureWindow(seconds, [&] { return std::pair(remoteFrames(annCall), remoteFrames(bobCall)); });
        // Only one side hangs up, and the other must learn of it through the server. The result of
        // the wait is ignored because the figures are already taken. The last half second lets the
        // event loop run on before the calls are destroyed.
        annCall->hangUp();
        waitFor([&] { return bobCall->phase() == CallPhase::Ended; }, 5000);
        runEventLoopMs(500);
    }
    return window;
}

// ---- the bare pair -------------------------------------------------------------------

struct BarePeer {
    // The peer owns a reference to pipeline and to webrtc, which barePair() releases, while other
    // is only borrowed. Callbacks hold the peer's address, so it must not move while its pipeline
    // runs.
    GstElement *pipeline = nullptr;
    GstElement *webrtc = nullptr;
    BarePeer *other = nullptr;
    bool offerer = false;
    // Atomic because the decoder side's streaming thread counts while the main thread reads.
    std::atomic<quint64> frames{0};
};

QString bareDescription()
{
    // The leaky queue throws away its oldest frame when two are waiting, so a slow encoder loses
    // pictures instead of piling up delay. The audio source makes 960 samples per buffer, which at
    // 48000 Hz is the 20 ms frame the Opus encoder is set to.
    return QStringLiteral(
               "webrtcbin name=w bundle-policy=max-bundle "
               "videotestsrc is-live=true pattern=ball ! "
               "video/x-raw,format=I420,width=%1,height=%2,framerate=%3/1 ! videoconvert ! "
               "queue max-size-buffers=2 leaky=downstream ! "
               "vp8enc deadline=1 cpu-used=8 end-usage=cbr target-bitrate=800000 keyframe-max-dist=60 "
               "lag-in-frames=0 error-resilient=partitions threads=2 ! "
               "rtpvp8pay pt=96 mtu=1200 picture-id-mode=15-bit ! "
               "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000 ! w. "
               "audiotestsrc is-live=true wave=sine freq=440 samplesperbuffer=960 ! "
               "audio/x-raw,format=S16LE,rate=48000,channels=1 ! audioconvert ! audioresample ! "
               "opusenc bitrate=32000 frame-size=20 ! rtpopuspay pt=111 ! "
               "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000 ! w.")
        .arg(kWidth)
        .arg(kHeight)
        .arg(kFps);
}

GstPadProbeReturn countFrame(GstPad *, GstPadProbeInfo *, gpointer data)
{
    ++static_cast<BarePeer *>(data)->frames;
    return GST_PAD_PROBE_OK;
}

void onPadAdded(GstElement *, GstPad *pad, gpointer data)
{
    auto *peer = static_cast<BarePeer *>(data);
    // webrtcbin also has sink pads for what is sent; only source pads carry received media.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    GstCaps *caps = gst_pad_get_current_caps(pad);
    // The pad may not have its caps settled when it is announced, so the caps it could carry are
    // asked for instead. Whatever is not VP8 gets the audio chain.
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const gchar *encoding = gst_structure_get_string(gst_caps_get_structure(caps, 0), "encoding-name");
    const bool video = encoding && g_str_equal(encoding, "VP8");
    gst_caps_unref(caps);
    // The same receive chains the app builds, ending in a sink that drops.
    GstElement *chain = gst_parse_bin_from_description(
        video ? "queue ! rtpvp8depay ! vp8dec ! videoconvert ! video/x-raw,format=I420 ! "
                "fakesink name=out sync=false"
              : "queue ! rtpopusdepay ! opusdec ! audioconvert ! audioresample ! "
                "audio/x-raw,format=S16LE,rate=48000,channels=1 ! fakesink sync=false",
        TRUE, nullptr);
    // The bin takes ownership of the chain, which must be brought to the pipeline's state before
    // it is linked: the pads of a stopped element refuse buffers, and the first packets would
    // fail.
    gst_bin_add(GST_BIN(peer->pipeline), chain);
    gst_element_sync_state_with_parent(chain);
    GstPad *sink = gst_element_get_static_pad(chain, "sink");
    gst_pad_link(pad, sink);
    gst_object_unref(sink);
    if (video) {
        GstElement *out = gst_bin_get_by_name(GST_BIN(chain), "out");
        GstPad *outPad = gst_element_get_static_pad(out, "sink");
        // Counts at the sink's input, so a frame counts only after it has been decoded and
        // converted.
        gst_pad_add_probe(outPad, GST_PAD_PROBE_TYPE_BUFFER, countFrame, peer, nullptr);
        gst_object_unref(outPad);
        gst_object_unref(out);
    }
}

void onIceCandidate(GstElement *, guint mline, gchar *candidate, gpointer data)
{
    auto *peer = static_cast<BarePeer *>(data);
    // Stands in for signalling: the candidate goes straight into the other webrtcbin, which must
    // therefore exist before either pipeline starts.
    g_signal_emit_by_name(peer->other->webrtc, "add-ice-candidate", mline, candidate);
}

// Takes over the promise and releases it. The reply belongs to the promise, but reading the boxed
// field copies it, so the description outlives the promise and the caller must free it.
GstWebRTCSessionDescription *takeDescription(GstPromise *promise, const char *field)
{
    const GstStructure *reply = gst_promise_get_reply(promise);
    GstWebRTCSessionDescription *description = nullptr;
    gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
    gst_promise_unref(promise);
    return description;
}

void onAnswer(GstPromise *promise, gpointer data)
{
    auto *answerer = static_cast<BarePeer *>(data);
    GstWebRTCSessionDescription *answer = takeDescription(promise, "answer");
    // The answer is the answerer's local description and the offerer's remote one. Passing no
    // promise means completion is not reported.
    g_signal_emit_by_name(answerer->webrtc, "set-local-description", answer, nullptr);
    g_signal_emit_by_name(answerer->other->webrtc, "set-remote-description", answer, nullptr);
    gst_webrtc_session_description_free(answer);
}

void onOffer(GstPromise *promise, gpointer data)
{
    auto *offerer = static_cast<BarePeer *>(data);
    GstWebRTCSessionDescription *offer = takeDescription(promise, "offer");
    g_signal_emit_by_name(offerer->webrtc, "set-local-description", offer, nullptr);
    BarePeer *answerer = offerer->other;
    GstPromise *remoteSet = gst_promise_new();
    g_signal_emit_by_name(answerer->webrtc, "set-remote-description", offer, remoteSet);
    // The answer is built from the remote offer, so that offer must be applied before
    // create-answer is asked for.
    gst_promise_wait(remoteSet);
    gst_promise_unref(remoteSet);
    gst_webrtc_session_description_free(offer);
    g_signal_emit_by_name(answerer->webrtc, "create-answer", nullptr,
                          gst_promise_new_with_change_func(onAnswer, answerer, nullptr));
}

void onNegotiationNeeded(GstElement *, gpointer data)
{
    auto *peer = static_cast<BarePeer *>(data);
    // Both webrtcbins can raise this signal; if both made an offer, the two would collide.
    if (!peer->offerer)
        return;
    g_signal_emit_by_name(peer->webrtc, "create-offer", nullptr,
                          gst_promise_new_with_change_func(onOffer, peer, nullptr));
}

// Must run before the pipeline starts, because candidates are gathered afterwards. Once libnice
// has been given a local address, it uses that instead of looking up all the machine's interfaces.
// If the agent cannot be reached, the default stays in force.
void loopbackOnly(GstElement *webrtc)
{
    GstObject *ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    NiceAgent *agent = nullptr;
    if (ice)
        g_object_get(ice, "agent", &agent, nullptr);
    if (agent) {
        NiceAddress local;
        nice_address_init(&local);
        if (nice_address_set_from_string(&local, "127.0.0.1"))
            nice_agent_add_local_address(agent, &local);
        g_object_unref(agent);
    }
    if (ice)
        gst_object_unref(ice);
}

void makePeer(BarePeer &peer)
{
    GError *error = nullptr;
    peer.pipeline = gst_parse_launch(bareDescription().toUtf8().constData(), &error);
    if (!peer.pipeline)
        throw std::runtime_error(std::string("bare pipeline: ") + (error ? error->message : "?"));
    peer.webrtc = gst_bin_get_by_name(GST_BIN(peer.pipeline), "w");
    // The address limit and the signal handlers are set while the pipeline is still stopped, so no
    // candidate, negotiation request or new pad comes before them.
    loopbackOnly(peer.webrtc);
    g_signal_connect(peer.webrtc, "on-negotiation-needed", G_CALLBACK(onNegotiationNeeded), &peer);
    g_signal_connect(peer.webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidate), &peer);
    g_signal_connect(peer.webrtc, "pad-added", G_CALLBACK(onPadAdded), &peer);
}

Window barePair(int seconds)
{
    BarePeer a;
    BarePeer b;
    a.other = &b;
    b.other = &a;
    a.offerer = true;
    // Both peers are complete before either plays, since the callbacks of one reach into the
    // other's webrtcbin. The answerer is started first, so it is already running when the offer
    // arrives.
    makePeer(a);
    makePeer(b);
    gst_element_set_state(b.pipeline, GST_STATE_PLAYING);
    gst_element_set_state(a.pipeline, GST_STATE_PLAYING);
    Window window;
    // Unlike appCall(), a timeout here does not throw: the window stays all zero and the app's
    // call is still measured.
    if (!waitFor([&] { return a.frames > 3 && b.frames > 3; }, 30000)) {
        std::fprintf(stderr, "bench_call: the bare pair sent no pictures\n");
    } else {
        runEventLoopMs(seconds > 5 ? 2000 : 300);
        window = measureWindow(seconds, [&] { return std::pair(a.frames.load(), b.frames.load()); });
    }
    for (BarePeer *peer : {&a, &b}) {
        // Going to the null state stops the streaming threads, which must happen before the peers
        // their callbacks point to go out of scope.
        gst_element_set_state(peer->pipeline, GST_STATE_NULL);
        gst_object_unref(peer->webrtc);
        gst_object_unref(peer->pipeline);
    }
    return window;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    frameDelay::install();
    // Text that is not a number reads as 0 and is raised to 1, so a window lasts at least a
    // second.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    int status = 0;
    // The work is posted so that it runs inside app.exec(), where quit() has a loop to end.
    // Exceptions are caught within the callback because they must not travel through Qt's event
    // loop.
    QTimer::singleShot(0, &app, [&] {
        try {
            std::printf("%d s of a %dx%d, %d frames/s video call with sound on loopback\n", seconds, kWidth,
                        kHeight, kFps);
            const Window bare = barePair(seconds);
            report("bare webrtcbin pair", bare);
            const Window call = appCall(seconds);
            report("two call objects", call);
            // Compares CPU per second of window, so windows of slightly different length do not
            // skew it: 15 s against 12 s, both over 60 s, prints 125 %. A bare pair that sent
            // nothing has no CPU figure, and the line is left out.
            if (bare.cpu > 0)
                std::printf("%-28s %5.0f %% of the bare pair's CPU\n", "",
                            100.0 * call.cpu / call.seconds / (bare.cpu / bare.seconds));
        } catch (const std::exception &error) {
            std::fprintf(stderr, "bench_call: %s\n", error.what());
            status = 1;
        }
        app.quit();
    });
    app.exec();
    return status;
}
