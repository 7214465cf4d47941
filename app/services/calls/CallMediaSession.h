#pragma once

#include "core/webrtc/MediaTrack.h"
#include "core/webrtc/RtcTypes.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>

#include <functional>
#include <memory>

// The media connection of one call as the call code drives it: offer and
// answer, local tracks, ICE restarts and video limits, with the peer's
// stream and the connection state reported back. The call engine makes the
// real one (CallSession, in the engine's own library); the app holds it
// through this interface only.
class CallMediaSession : public QObject {
public:
    using QObject::QObject;
    ~CallMediaSession() override;

    // Completes once the peer connection exists (or the session closed meanwhile).
    virtual QCoro::Task<> start() = 0;
    virtual QCoro::Task<> addLocalStream(std::shared_ptr<MediaStream> stream) = 0;
    virtual void receiveVideo() = 0;
    virtual QCoro::Task<> makeOffer() = 0;
    virtual void resendOffer() = 0;
    virtual QCoro::Task<> restartIce() = 0;
    virtual void raiseVideoBitrate() = 0;
    // Raises RtcError when the sender refuses the track.
    virtual void replaceVideoTrack(const std::shared_ptr<MediaTrack> &track, bool screen = false) = 0;
    virtual void close() = 0;

    std::function<void(std::shared_ptr<MediaStream>)> onRemoteStream;
    std::function<void(PeerConnectionState)> onConnectionState;
};
