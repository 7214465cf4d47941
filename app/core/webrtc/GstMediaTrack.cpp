/*
 * Presents a local capture pipeline or a peer's decoded feed as one kind of track, with the media
 * itself passing through a shared TrackFeed. capture() builds a pipeline, ties its appsink to a
 * new feed and starts it; remoteTrack() has no pipeline, so stop() there only marks the end and
 * announces it. Pipeline errors arise on GStreamer's threads and cross to the Qt thread through
 * the Relay, where they stop the track.
 */
#include "core/webrtc/GstMediaTrack.h"

#include "core/Log.h"
#include "core/webrtc/GstGlue.h"
#include "core/webrtc/TrackFeed.h"

GstMediaTrack::GstMediaTrack(std::shared_ptr<TrackFeed> feed, QString deviceId, bool remote)
    : MediaTrack(std::move(deviceId), remote), m_feed(std::move(feed)), m_relay(std::make_shared<Relay>(this))
{
}

GstMediaTrack::~GstMediaTrack()
{
    // Detached first, so that work posted while the pipeline is still shutting down no longer
    // targets this object.
    m_relay->detach();
    stop();
    // The feed is shared and may outlive this track, while the image callback captures this.
    m_feed->setImageSink(nullptr, {});
}

std::shared_ptr<MediaTrack> GstMediaTrack::remoteTrack(std::shared_ptr<TrackFeed> feed)
{
    // The constructor is private and out of reach for std::make_shared, hence the plain new.
    return std::shared_ptr<MediaTrack>(new GstMediaTrack(std::move(feed), {}, true));
}

std::shared_ptr<MediaTrack> GstMediaTrack::capture(MediaKind kind, const QString &description,
                                                   const QString &deviceId)
{
    if (!GstGlue::ensureStarted())
        throw RtcError(QStringLiteral("media stack unavailable"));
    QString error;
    // With drop=true a slow reader loses the oldest of the 4 buffers instead of blocking the
    // capture.
    GstElement *pipeline = GstGlue::parseBin(
        description + QStringLiteral(" ! appsink name=kestrano-out sync=false max-buffers=4 drop=true"),
        &error);
    if (!pipeline)
        throw RtcError(QStringLiteral("capture not built: ") + error);
    std::shared_ptr<GstMediaTrack> track(
        new GstMediaTrack(std::make_shared<TrackFeed>(kind), deviceId, false));
    // From here on the track owns the pipeline, and stop() releases it.
    track->m_pipeline = pipeline;
    GstGlue::ObjectPtr<GstElement> sink(GstGlue::byName(pipeline, "kestrano-out"));
    track->m_feed->listenTo(sink.get());

    GstGlue::ObjectPtr<GstBus> bus(gst_element_get_bus(pipeline));
    std::weak_ptr<Relay> relay = track->m_relay;
    GstMediaTrack *self = track.get();
    // A sync handler runs on the thread that posts the message. Dropping each message here keeps
    // the bus from filling up, as no loop reads it.
    gst_bus_set_sync_handler(
        bus.get(),
        [](GstBus *, GstMessage *message, gpointer data) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                GError *gerror = nullptr;
                gst_message_parse_error(message, &gerror, nullptr);
                const QString text = QString::fromUtf8(gerror ? gerror->message : "error");
                g_clear_error(&gerror);
                auto *pair = static_cast<std::pair<std::weak_ptr<Relay>, GstMediaTrack *> *>(data);
                if (auto relay = pair->first.lock()) {
                    GstMediaTrack *track = pair->second;
                    relay->post([track, text] { track->onPipelineError(text); });
                }
            }
            return GST_BUS_DROP;
        },
        new std::pair<std::weak_ptr<Relay>, GstMediaTrack *>(relay, self),
        [](gpointer data) { delete static_cast<std::pair<std::weak_ptr<Relay>, GstMediaTrack *> *>(data); });

    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        track->stop();
        throw RtcError(QStringLiteral("capture could not start"));
    }
    return track;
}

MediaKind GstMediaTrack::kind() const
{
    return m_feed->kind();
}

bool GstMediaTrack::enabled() const
{
    return m_feed->enabled();
}

void GstMediaTrack::setEnabled(bool enabled)
{
    m_feed->setEnabled(enabled);
}

void GstMediaTrack::stop()
{
    if (m_stopped)
        return;
    // Set before the teardown and the signal, so a slot on ended() that calls stop() again returns
    // at once.
    m_stopped = true;
    if (m_pipeline) {
        GstGlue::stopPipeline(m_pipeline);
        gst_object_unref(m_pipeline);
        m_pipeline = nullptr;
    }
    emit ended();
}

void GstMediaTrack::onPipelineError(const QString &error)
{
    // An error queued before stop() can still arrive after it.
    if (m_stopped)
        return;
    logLine(QStringLiteral("media"), QStringLiteral("capture stopped"), error);
    stop();
}

void GstMediaTrack::setImagesWanted(bool wanted)
{
    if (!wanted) {
        m_feed->setImageSink(nullptr, {});
        return;
    }
    m_feed->setImageSink(m_relay, [this](QImage frame) { emit image(frame); });
}

quint64 GstMediaTrack::bufferCount() const
{
    return m_feed->buffers();
}

quint64 GstMediaTrack::sampleCount() const
{
    return m_feed->samples();
}

int GstMediaTrack::rotation() const
{
    return m_feed->rotation();
}
