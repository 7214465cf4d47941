/*
 * Keeps the process-wide source of media devices and turns constraints into streams of running
 * capture tracks. current() creates the system implementation on first use unless setCurrent() has
 * installed another. The launch lines come from the virtual source methods, and
 * GstMediaTrack::capture() opens them or raises RtcError.
 */
#include "core/webrtc/MediaDevices.h"

#include "core/webrtc/GstGlue.h"
#include "core/webrtc/GstMediaTrack.h"
#include "core/webrtc/SystemMediaDevices.h"

#include "core/AppExit.h"

namespace {

std::shared_ptr<MediaDevices> &installed()
{
    static std::shared_ptr<MediaDevices> devices;
    // The speaker pipeline runs threads of its own: it stops while the
    // application object still exists, not with the statics after it.
    static const bool stopsWithTheApp = [] {
        AppExit::atTeardown([] { devices.reset(); });
        return true;
    }();
    Q_UNUSED(stopsWithTheApp)
    return devices;
}

} // namespace

MediaDevices &MediaDevices::current()
{
    auto &devices = installed();
    if (!devices)
        devices = std::make_shared<SystemMediaDevices>();
    return *devices;
}

void MediaDevices::setCurrent(std::shared_ptr<MediaDevices> devices)
{
    // After a null pointer, the next current() creates the system implementation again.
    installed() = std::move(devices);
}

QString MediaDevices::requestedDevice(const QJsonObject &video)
{
    return video.value(QStringLiteral("deviceId")).toString();
}

bool MediaDevices::microphoneAvailable()
{
    if (!GstGlue::ensureStarted())
        return false;
    QString error;
    // The probe is parsed but never started, so this does not open the microphone or tell whether
    // one is plugged in.
    GstElement *probe = GstGlue::parseBin(recordingAudioSource() + QStringLiteral(" ! fakesink"), &error);
    if (!probe)
        return false;
    gst_object_unref(probe);
    return true;
}

QString MediaDevices::recordingVideoSource()
{
    return videoSource(QJsonObject{{QStringLiteral("width"), QJsonObject{{QStringLiteral("ideal"), 640}}},
                                   {QStringLiteral("height"), QJsonObject{{QStringLiteral("ideal"), 480}}}});
}

std::shared_ptr<MediaStream> MediaDevices::getUserMedia(const QJsonObject &constraints)
{
    auto stream = std::make_shared<MediaStream>();
    try {
        const QJsonValue audio = constraints.value(QStringLiteral("audio"));
        // An object counts as a request even when it is empty; a plain true becomes an empty
        // object, so the source method sees no preferences.
        if (audio.isObject() || audio.toBool())
            stream->addTrack(GstMediaTrack::capture(MediaKind::Audio, audioSource(audio.toObject())));
        const QJsonValue video = constraints.value(QStringLiteral("video"));
        if (video.isObject() || video.toBool()) {
            const QJsonObject wanted = video.toObject();
            stream->addTrack(
                GstMediaTrack::capture(MediaKind::Video, videoSource(wanted), requestedDevice(wanted)));
        }
    } catch (...) {
        // If the camera fails after the microphone was opened, this stops the microphone before
        // the error travels on.
        stream->release();
        throw;
    }
    if (stream->tracks().isEmpty())
        throw RtcError(QStringLiteral("no media asked for"));
    return stream;
}

std::shared_ptr<MediaStream> MediaDevices::getDisplayMedia(const QString &sourceId)
{
    auto stream = std::make_shared<MediaStream>();
    stream->addTrack(GstMediaTrack::capture(MediaKind::Video, screenSource(sourceId), sourceId));
    return stream;
}
