#pragma once

#include "core/webrtc/GstGlue.h"

#include <functional>
#include <memory>

class TrackFeed;

// Takes a track's raw media as it leaves the call engine's capture,
// converts it to the shape `caps` describe and hands each piece to `sink`
// on a streaming thread, until the tap goes.
class FeedTap {
public:
    using Sink = std::function<void(GstSample *sample)>;

    // `convert` is a launch line of the elements between the two ends.
    FeedTap(std::shared_ptr<TrackFeed> feed, const QString &convert, Sink sink);
    ~FeedTap();
    FeedTap(const FeedTap &) = delete;
    FeedTap &operator=(const FeedTap &) = delete;

    bool running() const { return m_pipeline != nullptr; }

private:
    std::shared_ptr<TrackFeed> m_feed;
    Sink m_sink;
    GstElement *m_pipeline = nullptr;
    GstElement *m_source = nullptr;
};
