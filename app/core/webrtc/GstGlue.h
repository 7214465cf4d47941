#pragma once

// GStreamer and libnice for the WebRTC layer's own sources; nothing outside
// core/webrtc includes this. GLib's GIO declares members named like Qt's
// keyword macros, so those are hidden while its headers are read.
#pragma push_macro("signals")
#pragma push_macro("slots")
#pragma push_macro("emit")
#undef signals
#undef slots
#undef emit
#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>
#pragma pop_macro("emit")
#pragma pop_macro("slots")
#pragma pop_macro("signals")

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <mutex>

namespace GstGlue {

// Starts GStreamer once per process; false when the WebRTC elements are missing.
bool ensureStarted();

// Unrefs a GstObject (element, pad, bus) when it goes out of scope.
struct ObjectUnref {
    void operator()(gpointer object) const
    {
        if (object)
            gst_object_unref(object);
    }
};
template <typename T> using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

// Builds a bin from a launch description; the error text when it fails.
GstElement *parseBin(const QString &description, QString *error);
// The first element of a bin with that name (a new reference), or null.
GstElement *byName(GstElement *bin, const char *name);
// Whether an element factory of that name is installed.
bool hasElement(const char *factory);
// Stops a pipeline and waits until every streaming thread has left it.
void stopPipeline(GstElement *pipeline);

} // namespace GstGlue

// Carries work from GStreamer's threads to the Qt thread of one object. The
// object detaches before it goes away; work posted after that is dropped, and
// work already queued dies with the object's event queue.
class Relay {
public:
    explicit Relay(QObject *target) : m_target(target) {}

    void post(std::function<void()> work)
    {
        const std::lock_guard lock(m_mutex);
        if (m_target)
            QMetaObject::invokeMethod(m_target, std::move(work), Qt::QueuedConnection);
    }
    void detach()
    {
        const std::lock_guard lock(m_mutex);
        m_target = nullptr;
    }

private:
    std::mutex m_mutex;
    QObject *m_target;
};
