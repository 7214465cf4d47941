/*
 * Starts GStreamer once and wraps the calls that build, search and stop pipelines. ensureStarted()
 * comes first, since the other helpers need an initialised library. Elements returned by
 * parseBin() and byName() are for the caller to release.
 */
#include "core/webrtc/GstGlue.h"

namespace GstGlue {

bool ensureStarted()
{
    // Runs once per process, so a failure or a missing plugin is remembered too and not tried
    // again.
    static const bool started = [] {
        GError *error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            g_clear_error(&error);
            return false;
        }
        return hasElement("webrtcbin") && hasElement("appsrc") && hasElement("appsink");
    }();
    return started;
}

GstElement *parseBin(const QString &description, QString *error)
{
    GError *parseError = nullptr;
    GstElement *bin = gst_parse_launch_full(description.toUtf8().constData(), nullptr,
                                            GST_PARSE_FLAG_FATAL_ERRORS, &parseError);
    if (parseError) {
        if (error)
            *error = QString::fromUtf8(parseError->message);
        g_clear_error(&parseError);
        // A failed parse can still hand back a partial bin, which is dropped here.
        if (bin)
            gst_object_unref(bin);
        return nullptr;
    }
    return bin;
}

GstElement *byName(GstElement *bin, const char *name)
{
    // A description of one element may give that element itself rather than a bin.
    if (!GST_IS_BIN(bin))
        return nullptr;
    return gst_bin_get_by_name(GST_BIN(bin), name);
}

bool hasElement(const char *factory)
{
    GstElementFactory *found = gst_element_factory_find(factory);
    if (!found)
        return false;
    gst_object_unref(found);
    return true;
}

void stopPipeline(GstElement *pipeline)
{
    if (!pipeline)
        return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    // Waits without a time limit for the change to end, so it must not run on the pipeline's own
    // streaming threads. The caller keeps its reference.
    gst_element_get_state(pipeline, nullptr, nullptr, GST_CLOCK_TIME_NONE);
}

} // namespace GstGlue
