/*
 * Runs a small GStreamer pipeline from a track's feed through the given elements to a sink
 * function. The constructor builds and starts it, then attaches the feed; the destructor undoes
 * this in reverse.
 */
#include "FeedTap.h"

#include "core/Log.h"
#include "core/webrtc/TrackFeed.h"

FeedTap::FeedTap(std::shared_ptr<TrackFeed> feed, const QString &convert, Sink sink)
    : m_feed(std::move(feed)), m_sink(std::move(sink))
{
    // A return from here or below leaves m_pipeline null, so running() is false and the destructor
    // does nothing.
    if (!m_feed || !GstGlue::ensureStarted())
        return;
    QString error;
    m_pipeline =
        GstGlue::parseBin(QStringLiteral("appsrc name=tap-in is-live=true format=time do-timestamp=true ! ") +
                              convert + QStringLiteral(" ! appsink name=tap-out sync=false"),
                          &error);
    if (!m_pipeline) {
        logLine(QStringLiteral("group call"), QStringLiteral("capture not tapped"), error);
        return;
    }
    m_source = GstGlue::byName(m_pipeline, "tap-in");
    GstGlue::ObjectPtr<GstElement> out(GstGlue::byName(m_pipeline, "tap-out"));
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink *appSink, gpointer self) {
        GstSample *sample = gst_app_sink_pull_sample(appSink);
        if (!sample)
            return GST_FLOW_EOS;
        // The sample is only lent: a sink that keeps it must take its own reference.
        static_cast<FeedTap *>(self)->m_sink(sample);
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    // The pipeline stops (and its threads leave) before the tap goes.
    gst_app_sink_set_callbacks(GST_APP_SINK(out.get()), &callbacks, this, nullptr);
    gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
    m_feed->attach(m_source);
}

FeedTap::~FeedTap()
{
    if (!m_pipeline)
        return;
    // Detached first, so the feed no longer holds the source when the pipeline stops.
    m_feed->detach(m_source);
    GstGlue::stopPipeline(m_pipeline);
    gst_object_unref(m_source);
    gst_object_unref(m_pipeline);
}
