#pragma once

#include "core/webrtc/MediaTrack.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

// Where local media comes from and where the peer's sound goes: the
// machine's devices, or test sources for runs without any. The call code
// asks through current(); tests and benchmarks install their own.
class MediaDevices {
public:
    virtual ~MediaDevices() = default;

    static MediaDevices &current();
    static void setCurrent(std::shared_ptr<MediaDevices> devices);

    // Opens the tracks that W3C-style constraints ask for: "audio" and
    // "video" are false or an object ("deviceId", "echoCancellation", ...).
    // Raises RtcError when a track cannot be opened (nothing stays open).
    std::shared_ptr<MediaStream> getUserMedia(const QJsonObject &constraints);
    // Opens the screen or window that `sourceId` names (see screens()).
    std::shared_ptr<MediaStream> getDisplayMedia(const QString &sourceId);

    virtual QList<CaptureDevice> videoInputs() = 0;
    virtual QList<CaptureDevice> screens() = 0;
    // Plays the peer's sound (only the newest remote audio track plays).
    virtual void playRemoteAudio(const std::shared_ptr<MediaTrack> &track) = 0;

    // Launch lines for recordings (voice notes, video messages): the
    // microphone as it is, without the call's echo and noise processing, and
    // the default camera at 640x480.
    virtual QString recordingAudioSource() { return audioSource({}); }
    // Whether a microphone can be opened at all: here, whether the
    // recording's launch line names elements that exist.
    virtual bool microphoneAvailable();
    QString recordingVideoSource();

protected:
    // GStreamer launch lines ending in S16LE 48 kHz mono / I420 video.
    virtual QString audioSource(const QJsonObject &audio) = 0;
    virtual QString videoSource(const QJsonObject &video) = 0;
    virtual QString screenSource(const QString &sourceId) = 0;
    // The device id a video constraint names ("" for the default one).
    static QString requestedDevice(const QJsonObject &video);
};
