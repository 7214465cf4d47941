#pragma once

#include "services/calls/GroupParticipant.h"
#include "services/calls/RoomLink.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>

#include <functional>

// The media room of one group call, as the call drives it. The owner sets
// the two callbacks before connecting; the room calls them on the UI thread.
// A room is connected once and never again after its disconnect.
class GroupRoom {
public:
    virtual ~GroupRoom() = default;

    // Something in the room changed (participants, tracks, speakers, link).
    std::function<void()> onChanged;
    // The connection changed state.
    std::function<void(RoomLink)> onLink;

    // Joins the room at `url` with `token`, publishes the microphone and, when
    // `camera`, the camera, then reports a change. Failures propagate.
    virtual QCoro::Task<> connect(QString url, QString token, bool camera) = 0;
    // Stops listening, leaves and lets go of every local track.
    virtual QCoro::Task<> disconnect() = 0;
    // The own participant first, then the others in the room's order.
    virtual QList<GroupParticipant> participants() const = 0;
    virtual bool screenSharing() const = 0;
    virtual QCoro::Task<> setMicrophone(bool on) = 0;
    virtual QCoro::Task<> setCamera(bool on) = 0;
    // Prefers the loudspeaker; only phones have the control that calls it.
    virtual QCoro::Task<> setSpeaker(bool on) = 0;
    virtual QCoro::Task<> setScreenShare(bool on, QString sourceId = {}) = 0;
    // Moves the camera to the next video input, in the device list's order.
    virtual QCoro::Task<> switchCamera() = 0;
};
