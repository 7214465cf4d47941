#pragma once

#include "core/webrtc/RtcTypes.h"

#include <QtCore/QObject>
#include <QtGui/QImage>

#include <memory>

class Relay;
class TrackFeed;

// One audio or video track: a local one over its own capture pipeline, or
// the peer's one that a peer connection decodes. Video reaches views as
// QImages while someone asks for them (setImagesWanted).
class MediaTrack : public QObject {
    Q_OBJECT
public:
    ~MediaTrack() override;

    // Opens a capture pipeline; `description` is a GStreamer launch line
    // that ends in raw audio or video. Raises RtcError when it cannot start.
    static std::shared_ptr<MediaTrack> capture(MediaKind kind, const QString &description,
                                               const QString &deviceId = {});

    QString id() const { return m_id; }
    MediaKind kind() const;
    QString kindName() const { return mediaKindName(kind()); }
    // The device behind a local track ("" for test sources and remote tracks).
    QString deviceId() const { return m_deviceId; }
    bool remote() const { return m_remote; }

    bool enabled() const;
    void setEnabled(bool enabled);
    // Ends the capture; the track sends nothing afterwards.
    void stop();
    bool stopped() const { return m_stopped; }

    void setImagesWanted(bool wanted);
    // Buffers and (audio) samples that went through the track so far.
    quint64 bufferCount() const;
    quint64 sampleCount() const;

    // For the peer connection: the feed its senders and decoders use.
    std::shared_ptr<TrackFeed> feed() const { return m_feed; }
    static std::shared_ptr<MediaTrack> remoteTrack(std::shared_ptr<TrackFeed> feed);

signals:
    void image(const QImage &frame);
    // The source failed or was stopped.
    void ended();

private:
    MediaTrack(std::shared_ptr<TrackFeed> feed, QString deviceId);
    void onPipelineError(const QString &error);

    QString m_id;
    QString m_deviceId;
    std::shared_ptr<TrackFeed> m_feed;
    std::shared_ptr<Relay> m_relay;
    struct _GstElement *m_pipeline = nullptr;
    bool m_stopped = false;
    bool m_remote = false;
};

// The tracks opened together (a microphone and a camera, or one screen).
class MediaStream {
public:
    explicit MediaStream(QList<std::shared_ptr<MediaTrack>> tracks = {});

    QString id() const { return m_id; }
    const QList<std::shared_ptr<MediaTrack>> &tracks() const { return m_tracks; }
    QList<std::shared_ptr<MediaTrack>> tracksOf(MediaKind kind) const;
    void addTrack(std::shared_ptr<MediaTrack> track) { m_tracks.append(std::move(track)); }
    // Stops every track.
    void release();

private:
    QString m_id;
    QList<std::shared_ptr<MediaTrack>> m_tracks;
};
