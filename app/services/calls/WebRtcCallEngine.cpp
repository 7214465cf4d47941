// libkestrano_calls: the call engine (WebRTC over GStreamer, libnice, the
// capture devices) in a library of its own that the app opens on the first
// call (services/calls/CallEngine.cpp); the app library never links it.
#include "core/webrtc/MediaDevices.h"
#include "services/calls/CallEngine.h"
#include "services/calls/CallSession.h"
#include "services/calls/GstMediaRecorder.h"
#include "services/calls/WebRtcDirectLink.h"

namespace {

class WebRtcCallEngine : public CallEngine {
public:
    CallMediaSession *newSession(const QString &callId, WebSocketService *socket, ApiService *api,
                                 CallSignaling *signaling) override
    {
        return new CallSession(callId, socket, api, signaling);
    }
    std::shared_ptr<MediaStream> userMedia(const QJsonObject &constraints) override
    {
        return MediaDevices::current().getUserMedia(constraints);
    }
    std::shared_ptr<MediaStream> displayMedia(const QString &sourceId) override
    {
        return MediaDevices::current().getDisplayMedia(sourceId);
    }
    QList<CaptureDevice> videoInputs() override { return MediaDevices::current().videoInputs(); }
    QList<CaptureDevice> screens() override { return MediaDevices::current().screens(); }
    std::unique_ptr<DirectLink> newDirectLink(bool initiator, const QJsonArray &iceServers,
                                              DirectLink::SignalSink sendSignal) override
    {
        return std::make_unique<WebRtcDirectLink>(initiator, iceServers, std::move(sendSignal));
    }
    MediaRecorder *newRecorder(const RecordingSettings &settings, QObject *parent) override
    {
        return new GstMediaRecorder(settings, parent);
    }
    RecordingSettings::VoiceFormat voiceFormat() override { return GstMediaRecorder::voiceFormat(); }
    bool microphoneAvailable() override { return MediaDevices::current().microphoneAvailable(); }
};

} // namespace

// The one entry the app looks up; the caller owns the object.
extern "C" __attribute__((visibility("default"))) CallEngine *kestrano_call_engine()
{
    return new WebRtcCallEngine();
}
