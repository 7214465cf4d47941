/*
 * Mixes the sound of many streams into one track with a GStreamer pipeline: each stream gets an
 * appsrc linked to the audiomixer, and the mixed sound leaves through an appsink into the feed
 * behind the track. A stream must be added before its samples are pushed, since push drops those
 * of an unknown id. The mutex guards the table of inputs that push shares with adding and
 * removing. If the pipeline cannot be built, the table stays empty and the calls do nothing.
 */
#include "RoomAudioOutput.h"

#include "core/Log.h"
#include "core/webrtc/GstMediaTrack.h"
#include "core/webrtc/TrackFeed.h"

#include <cstring>

namespace {

const char *const kMonoCaps = "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1";

} // namespace

RoomAudioOutput::RoomAudioOutput()
{
    if (!GstGlue::ensureStarted())
        return;
    QString error;
    m_pipeline = GstGlue::parseBin(QStringLiteral("audiomixer name=mix ! audioconvert ! %1 ! "
                                                  "appsink name=mixed sync=false")
                                       .arg(QLatin1String(kMonoCaps)),
                                   &error);
    if (!m_pipeline) {
        logLine(QStringLiteral("group call"), QStringLiteral("no room sound"), error);
        return;
    }
    m_mixer = GstGlue::byName(m_pipeline, "mix");
    m_feed = std::make_shared<TrackFeed>(MediaKind::Audio);
    GstGlue::ObjectPtr<GstElement> sink(GstGlue::byName(m_pipeline, "mixed"));
    m_feed->listenTo(sink.get());
    m_track = GstMediaTrack::remoteTrack(m_feed);
    gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
}

RoomAudioOutput::~RoomAudioOutput()
{
    if (!m_pipeline)
        return;
    GstGlue::stopPipeline(m_pipeline);
    for (GstElement *input : std::as_const(m_inputs))
        gst_object_unref(input);
    gst_object_unref(m_mixer);
    gst_object_unref(m_pipeline);
}

void RoomAudioOutput::addStream(quint64 stream)
{
    if (!m_pipeline)
        return;
    GstElement *source = gst_element_factory_make("appsrc", nullptr);
    GstCaps *caps = gst_caps_from_string(kMonoCaps);
    // Pushed buffers carry a duration but no timestamp, so the source stamps them as they arrive.
    g_object_set(source, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "caps", caps,
                 nullptr);
    gst_caps_unref(caps);
    gst_bin_add(GST_BIN(m_pipeline), source);
    gst_element_link(source, m_mixer);
    // The pipeline is already playing, and a source added to it would otherwise stay stopped.
    gst_element_sync_state_with_parent(source);
    // Entered last, so push finds a source only once it is linked and started.
    const std::lock_guard lock(m_mutex);
    // The table holds its own reference besides the bin's.
    m_inputs.insert(stream, GST_ELEMENT(gst_object_ref(source)));
}

void RoomAudioOutput::removeStream(quint64 stream)
{
    GstElement *source = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        // Push holds the lock for its whole run, so once the entry is taken no push is using this
        // source.
        source = m_inputs.take(stream);
    }
    if (!source)
        return;
    GstPad *pad = gst_element_get_static_pad(source, "src");
    GstPad *peer = gst_pad_get_peer(pad);
    // The mixer's pad goes first: a source stopped while its thread waits
    // for the mixer to take a buffer would wait for that thread, and a
    // mixer that holds on to its input would hold the UI thread with it.
    // Releasing the pad makes the mixer refuse that buffer.
    if (peer) {
        gst_element_release_request_pad(m_mixer, peer);
        gst_object_unref(peer);
    }
    gst_element_set_state(source, GST_STATE_NULL);
    gst_object_unref(pad);
    gst_bin_remove(GST_BIN(m_pipeline), source);
    gst_object_unref(source);
}

void RoomAudioOutput::push(quint64 stream, const qint16 *samples, int count)
{
    const std::lock_guard lock(m_mutex);
    GstElement *source = m_inputs.value(stream);
    if (!source || count <= 0)
        return;
    const gsize bytes = gsize(count) * sizeof(qint16);
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    gst_buffer_fill(buffer, 0, samples, bytes);
    // 480 samples are 960 bytes and last 10 ms.
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(count, GST_SECOND, kRate);
    // The source takes over the buffer, so it is not released here.
    gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
}
