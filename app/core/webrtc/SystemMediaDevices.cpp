/*
 * Describes the machine's microphone, cameras and X11 screen as GStreamer launch strings, lists
 * the devices a user can pick, and plays the peer's sound. The source methods return text and open
 * no capture device themselves. Playback and microphone meet in one speaker pipeline, which
 * ensureOutput() opens on first need and which stays until this object is destroyed. The
 * microphone's webrtcdsp refers by name to the echo probe in that pipeline, so audioSource() opens
 * the output before it writes its string.
 */
#include "core/webrtc/SystemMediaDevices.h"

#include "core/Log.h"
#include "core/webrtc/GstGlue.h"
#include "core/webrtc/TrackFeed.h"
#include "core/webrtc/X11Windows.h"

#include <QtCore/QRegularExpression>

namespace {

// The speaker pipeline and the microphone string must use the same name, because webrtcdsp looks
// its probe up by it.
const char kEchoProbe[] = "kestrano-echo-probe";

// A missing key or a value that is not a boolean counts as true, so an empty object leaves the
// processing on and only an explicit false turns it off.
QString flag(const QJsonObject &audio, const char *key)
{
    return audio.value(QLatin1String(key)).toBool(true) ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

struct SystemMediaDevices::Output {
    GstElement *pipeline = nullptr;
    GstElement *source = nullptr;
    std::weak_ptr<TrackFeed> playing;

    ~Output()
    {
        // The feed is detached while the source still exists, before the pipeline stops. The weak
        // pointer does not keep a feed alive, and one already gone needs no detaching.
        if (auto feed = playing.lock())
            feed->detach(source);
        GstGlue::stopPipeline(pipeline);
        if (source)
            gst_object_unref(source);
        if (pipeline)
            gst_object_unref(pipeline);
    }
};

SystemMediaDevices::SystemMediaDevices() = default;
SystemMediaDevices::~SystemMediaDevices() = default;

// Returns at once when the pipeline exists. After a failure m_output stays empty, so the next call
// tries again.
bool SystemMediaDevices::ensureOutput()
{
    if (m_output)
        return true;
    if (!GstGlue::ensureStarted())
        return false;
    QString error;
    GstElement *pipeline = GstGlue::parseBin(
        QStringLiteral("appsrc name=kestrano-in is-live=true format=time do-timestamp=true ! audioconvert ! "
                       "audioresample ! webrtcechoprobe name=%1 ! autoaudiosink")
            .arg(QLatin1String(kEchoProbe)),
        &error);
    if (!pipeline) {
        logLine(QStringLiteral("media"), QStringLiteral("no sound output"), error);
        return false;
    }
    m_output = std::make_unique<Output>();
    m_output->pipeline = pipeline;
    m_output->source = GstGlue::byName(pipeline, "kestrano-in");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    return true;
}

// The output opens even when the caller declines echo cancellation, since ensureOutput() is
// evaluated first. With echoCancellation false and the other keys absent, the string has
// echo-cancel=false but noise-suppression=true and gain-control=true.
QString SystemMediaDevices::audioSource(const QJsonObject &audio)
{
    // Without the speaker pipeline there is no probe to cancel echo against.
    const bool echo = ensureOutput() && audio.value(QStringLiteral("echoCancellation")).toBool(true);
    return QStringLiteral("pulsesrc ! audioconvert ! audioresample ! "
                          "audio/x-raw,format=S16LE,rate=48000,channels=1 ! "
                          "webrtcdsp probe=%1 echo-cancel=%2 noise-suppression=%3 gain-control=%4 ! "
                          "audioconvert ! audio/x-raw,format=S16LE,rate=48000,channels=1")
        .arg(QLatin1String(kEchoProbe), echo ? QStringLiteral("true") : QStringLiteral("false"),
             flag(audio, "noiseSuppression"), flag(audio, "autoGainControl"));
}

// The same sample format as audioSource() but without webrtcdsp, so it needs no speaker pipeline.
QString SystemMediaDevices::recordingAudioSource()
{
    return QStringLiteral(
        "pulsesrc ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=1");
}

QString SystemMediaDevices::videoSource(const QJsonObject &video)
{
    // Reads constraints of the form {"width": {"ideal": 640}}. A plain number, as in {"width":
    // 640}, is not an object and gives the fallback.
    const auto ideal = [&](const char *key, int fallback) {
        return video.value(QLatin1String(key)).toObject().value(QStringLiteral("ideal")).toInt(fallback);
    };
    const QString device = requestedDevice(video);
    // Device ids come from videoInputs(); anything else is not a device path.
    static const QRegularExpression devicePath(QStringLiteral("^/dev/video[0-9]{1,3}$"));
    // The id becomes part of a launch string, so only a matching path is inserted: "/dev/video2"
    // gives device=/dev/video2, while an empty or other id leaves v4l2src on its default device.
    const QString source = devicePath.match(device).hasMatch()
                               ? QStringLiteral("v4l2src device=%1").arg(device)
                               : QStringLiteral("v4l2src");
    return source + QStringLiteral(" ! videoconvert ! videoscale ! videorate ! "
                                   "video/x-raw,format=I420,width=%1,height=%2,framerate=%3/1")
                        .arg(ideal("width", 1280))
                        .arg(ideal("height", 720))
                        .arg(ideal("frameRate", 30));
}

QString SystemMediaDevices::screenSource(const QString &sourceId)
{
    // "screen:N" is the whole X screen, "window:XID" one window.
    static const QRegularExpression window(QStringLiteral("^window:([0-9]{1,10})$"));
    // "window:4194307" gives xid=4194307; an id that does not match, "screen:0" included, captures
    // the whole screen.
    const auto match = window.match(sourceId);
    const QString source = match.hasMatch()
                               ? QStringLiteral("ximagesrc use-damage=false xid=%1").arg(match.captured(1))
                               : QStringLiteral("ximagesrc use-damage=false");
    return source + QStringLiteral(" ! videoconvert ! videorate ! video/x-raw,format=I420,framerate=15/1");
}

QList<CaptureDevice> SystemMediaDevices::videoInputs()
{
    QList<CaptureDevice> cameras;
    if (!GstGlue::ensureStarted())
        return cameras;
    GstDeviceMonitor *monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GList *devices = gst_device_monitor_get_devices(monitor);
    for (GList *item = devices; item; item = item->next) {
        GstDevice *device = GST_DEVICE(item->data);
        GstStructure *properties = gst_device_get_properties(device);
        const char *path = properties ? gst_structure_get_string(properties, "device.path") : nullptr;
        if (!path && properties)
            path = gst_structure_get_string(properties, "api.v4l2.path");
        gchar *name = gst_device_get_display_name(device);
        // A camera without a path is left out, because videoSource() selects by path. The path
        // belongs to the properties structure, so it is copied before that is freed.
        if (path)
            cameras.append({QString::fromUtf8(path), QString::fromUtf8(name)});
        g_free(name);
        if (properties)
            gst_structure_free(properties);
    }
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(monitor);
    return cameras;
}

bool SystemMediaDevices::microphoneAvailable()
{
    if (!GstGlue::ensureStarted())
        return false;
    GstDeviceMonitor *monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
    GList *devices = gst_device_monitor_get_devices(monitor);
    // An empty GList is a null pointer, so one listed device is enough.
    const bool any = devices != nullptr;
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(monitor);
    return any;
}

QList<CaptureDevice> SystemMediaDevices::screens()
{
    QList<CaptureDevice> sources{{QStringLiteral("screen:0"), QStringLiteral("Entire screen")}};
    // X11 names its windows. Under Wayland nothing lists them and the
    // desktop portal is not asked: "screen:0" is the X server's (XWayland's)
    // screen, which shows the windows of X programs alone.
    if (qEnvironmentVariable("XDG_SESSION_TYPE") != QLatin1String("wayland"))
        sources.append(X11Windows::list());
    return sources;
}

// One track plays at a time. A null track changes nothing, and the previous feed is detached first
// so that two feeds do not share the one source.
void SystemMediaDevices::playRemoteAudio(const std::shared_ptr<MediaTrack> &track)
{
    if (!track || !ensureOutput())
        return;
    if (auto previous = m_output->playing.lock())
        previous->detach(m_output->source);
    track->feed()->attach(m_output->source);
    m_output->playing = track->feed();
}
