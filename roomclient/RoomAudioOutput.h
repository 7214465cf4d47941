#pragma once

#include "core/webrtc/GstGlue.h"

#include <QtCore/QHash>

#include <memory>
#include <mutex>

class MediaTrack;
class TrackFeed;

// The sound of every remote participant of one room mixed into one remote
// track, which plays through the call engine's output like the peer's sound
// of a one-to-one call. Pieces of 16-bit mono sound at 48 kHz come in per
// stream, from any thread.
class RoomAudioOutput {
public:
    static constexpr int kRate = 48000;

    RoomAudioOutput();
    ~RoomAudioOutput();
    RoomAudioOutput(const RoomAudioOutput &) = delete;
    RoomAudioOutput &operator=(const RoomAudioOutput &) = delete;

    // The mixed sound; none when the mixer could not be built.
    std::shared_ptr<MediaTrack> track() const { return m_track; }
    void addStream(quint64 stream);
    void removeStream(quint64 stream);
    void push(quint64 stream, const qint16 *samples, int count);

private:
    std::shared_ptr<TrackFeed> m_feed;
    std::shared_ptr<MediaTrack> m_track;
    GstElement *m_pipeline = nullptr;
    GstElement *m_mixer = nullptr;
    std::mutex m_mutex;
    QHash<quint64, GstElement *> m_inputs;
};
