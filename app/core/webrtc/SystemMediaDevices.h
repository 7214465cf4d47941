#pragma once

#include "core/webrtc/MediaDevices.h"

// The machine's own devices through GStreamer: the default microphone
// (PulseAudio, which PipeWire also serves) with echo cancellation, noise
// suppression and gain control, the V4L2 cameras, the X11 screen and its
// windows, and the default speakers for the peer's sound.
class SystemMediaDevices : public MediaDevices {
public:
    SystemMediaDevices();
    ~SystemMediaDevices() override;

    QList<CaptureDevice> videoInputs() override;
    QList<CaptureDevice> screens() override;
    void playRemoteAudio(const std::shared_ptr<MediaTrack> &track) override;
    QString recordingAudioSource() override;
    // Whether the sound server lists any capture device.
    bool microphoneAvailable() override;

protected:
    QString audioSource(const QJsonObject &audio) override;
    QString videoSource(const QJsonObject &video) override;
    QString screenSource(const QString &sourceId) override;

private:
    // The speaker pipeline; it carries the echo canceller's probe, so it
    // opens before the first microphone.
    bool ensureOutput();

    struct Output;
    std::unique_ptr<Output> m_output;
};
