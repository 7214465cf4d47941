#pragma once

#include "core/webrtc/MediaTrack.h"
#include "core/webrtc/RtcTypes.h"
#include "services/calls/DirectLink.h"
#include "services/calls/MediaRecorder.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>

#include <memory>

class ApiService;
class CallMediaSession;
class CallSignaling;
class WebSocketService;

// The media side of calls and direct transfers: WebRTC over GStreamer, ICE
// through libnice, the capture devices. It lives in a library of its own
// beside the app library (libkestrano_calls), opened the first time a call or
// a direct transfer needs media, so a run without calls never loads any of
// it. The call code reaches the engine through this interface only.
class CallEngine {
public:
    virtual ~CallEngine() = default;

    // A media session for one call; the caller owns it. Its offers, answers
    // and candidates go over the socket unless `signaling` carries them (the
    // session does not own it).
    virtual CallMediaSession *newSession(const QString &callId, WebSocketService *socket, ApiService *api,
                                         CallSignaling *signaling = nullptr) = 0;
    // The tracks W3C-style constraints ask for ("audio", "video"); raises
    // RtcError when a track cannot be opened (nothing stays open).
    virtual std::shared_ptr<MediaStream> userMedia(const QJsonObject &constraints) = 0;
    // The screen or window `sourceId` names.
    virtual std::shared_ptr<MediaStream> displayMedia(const QString &sourceId) = 0;
    virtual QList<CaptureDevice> videoInputs() = 0;
    // The screens and windows that can be shared.
    virtual QList<CaptureDevice> screens() = 0;
    // A direct link over a WebRTC data channel.
    virtual std::unique_ptr<DirectLink> newDirectLink(bool initiator, const QJsonArray &iceServers,
                                                      DirectLink::SignalSink sendSignal) = 0;
    // A recording of the microphone (and the camera) into a file, not yet
    // started.
    virtual MediaRecorder *newRecorder(const RecordingSettings &settings, QObject *parent) = 0;
    // The format voice notes are written in on this machine.
    virtual RecordingSettings::VoiceFormat voiceFormat() = 0;
    // Whether a microphone is there to record from (asked before a video
    // message starts, so a refusal is told apart from other failures).
    virtual bool microphoneAvailable() = 0;

    // The engine of this process, opened on first use. Where its library
    // cannot be opened, every operation raises RtcError.
    static CallEngine &get();
};
