#pragma once

#include "core/webrtc/MediaTrack.h"

class Relay;

// A track of the call engine: a capture pipeline of its own, or the peer's
// media as a peer connection decodes it, both through a TrackFeed.
class GstMediaTrack : public MediaTrack {
    Q_OBJECT
public:
    ~GstMediaTrack() override;

    // Opens a capture pipeline; `description` is a GStreamer launch line
    // that ends in raw audio or video. Raises RtcError when it cannot start.
    static std::shared_ptr<MediaTrack> capture(MediaKind kind, const QString &description,
                                               const QString &deviceId = {});
    static std::shared_ptr<MediaTrack> remoteTrack(std::shared_ptr<TrackFeed> feed);

    MediaKind kind() const override;
    bool enabled() const override;
    void setEnabled(bool enabled) override;
    void stop() override;
    void setImagesWanted(bool wanted) override;
    quint64 bufferCount() const override;
    quint64 sampleCount() const override;
    std::shared_ptr<TrackFeed> feed() const override { return m_feed; }
    int rotation() const override;

private:
    GstMediaTrack(std::shared_ptr<TrackFeed> feed, QString deviceId, bool remote);
    void onPipelineError(const QString &error);

    std::shared_ptr<TrackFeed> m_feed;
    std::shared_ptr<Relay> m_relay;
    struct _GstElement *m_pipeline = nullptr;
};
