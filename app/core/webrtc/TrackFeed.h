#pragma once

#include "core/webrtc/GstGlue.h"
#include "core/webrtc/RtcTypes.h"

#include <QtGui/QImage>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The raw media of one track as it leaves its source (a capture pipeline or a
// decoder of a peer connection): counted, handed to every attached sender's
// app source, and, while images are wanted, turned into QImages for a view.
// Every member is safe to call from any GStreamer thread.
class TrackFeed {
public:
    explicit TrackFeed(MediaKind kind) : m_kind(kind) {}
    ~TrackFeed();

    MediaKind kind() const { return m_kind; }

    // Wires an app sink's samples into deliver().
    void listenTo(GstElement *appSink);
    void deliver(GstSample *sample);

    // A sender's app source takes every later buffer (a new reference).
    void attach(GstElement *appSrc);
    void detach(GstElement *appSrc);

    // A disabled track sends silence or black frames of the same shape.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool enabled() const { return m_enabled; }

    // Images for the Qt object behind the relay; none while unset.
    void setImageSink(std::shared_ptr<Relay> relay, std::function<void(QImage)> onImage);

    // How far the pictures must be turned clockwise to stand upright (0, 90,
    // 180 or 270), as the stream's orientation tag says; 0 without one.
    int rotation() const { return m_rotation; }
    // The turn an "image-orientation" tag value names (a mirrored one turns
    // as far); 0 for none or an unknown value.
    static int rotationOf(const char *orientation);

    quint64 buffers() const { return m_buffers; }
    quint64 samples() const { return m_samples; }

private:
    struct Consumer {
        GstElement *appSrc;
        GstCaps *caps = nullptr;
    };
    GstBuffer *blankLike(GstBuffer *buffer, GstCaps *caps);
    void toImage(GstSample *sample);
    void noteTags(GstEvent *event);

    const MediaKind m_kind;
    std::atomic<bool> m_enabled{true};
    std::atomic<int> m_rotation{0};
    std::atomic<quint64> m_buffers{0};
    std::atomic<quint64> m_samples{0};
    std::mutex m_mutex;
    std::vector<Consumer> m_consumers;
    std::shared_ptr<Relay> m_imageRelay;
    std::function<void(QImage)> m_onImage;
    // The newest picture not yet taken by the Qt side: one wake-up is posted
    // for it, and a newer picture that comes first takes its place, so a busy
    // UI gets the latest frame instead of a growing queue of old ones.
    struct ImageMailbox {
        std::mutex mutex;
        QImage image;
        bool posted = false;
    };
    std::shared_ptr<ImageMailbox> m_mailbox = std::make_shared<ImageMailbox>();
    GstVideoConverter *m_converter = nullptr;
    GstVideoInfo m_convertedFrom{};
};
