#pragma once

#include <QtCore/QString>

#include <memory>

class MediaTrack;

// One participant of a group call's room as it stood at the last room
// change; a new list of these is made on every change.
struct GroupParticipant {
    // The participant's user id.
    QString identity;
    bool isLocal = false;
    // The microphone is not enabled.
    bool muted = false;
    bool speaking = false;
    // The picture to show: an unmuted screen share first, else an unmuted
    // camera; none while neither has a track.
    std::shared_ptr<MediaTrack> track;
    // The track is a screen share (fitted whole, never mirrored).
    bool screenShare = false;
    // How loud the participant's sound arrives here lately (0 to 1); 0 for
    // the own participant and while nothing arrives.
    double soundLevel = 0.0;
};
