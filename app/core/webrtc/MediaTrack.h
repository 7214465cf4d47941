#pragma once

#include "core/webrtc/RtcTypes.h"

#include <QtCore/QObject>
#include <QtGui/QImage>

#include <memory>

class TrackFeed;

// One audio or video track: a local one over its own capture pipeline, or
// the peer's one that a peer connection decodes. Video reaches views as
// QImages while someone asks for them (setImagesWanted).
//
// The call engine that captures and decodes lives in a library of its own,
// opened on the first call (services/calls/CallEngine.h); the app holds its
// tracks through this interface alone, so nothing here needs the engine.
class MediaTrack : public QObject {
    Q_OBJECT
public:
    ~MediaTrack() override;

    QString id() const { return m_id; }
    virtual MediaKind kind() const = 0;
    QString kindName() const { return mediaKindName(kind()); }
    // The device behind a local track ("" for test sources and remote tracks).
    QString deviceId() const { return m_deviceId; }
    bool remote() const { return m_remote; }

    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    // Ends the capture; the track sends nothing afterwards.
    virtual void stop() = 0;
    bool stopped() const { return m_stopped; }

    virtual void setImagesWanted(bool wanted) = 0;
    // Buffers and (audio) samples that went through the track so far.
    virtual quint64 bufferCount() const = 0;
    virtual quint64 sampleCount() const = 0;

    // How far the pictures must be turned clockwise to stand upright, as
    // their source says (0, 90, 180 or 270).
    virtual int rotation() const { return 0; }

    // For the peer connection: the feed its senders and decoders use.
    virtual std::shared_ptr<TrackFeed> feed() const = 0;

signals:
    void image(const QImage &frame);
    // The source failed or was stopped.
    void ended();

protected:
    MediaTrack(QString deviceId, bool remote);

    bool m_stopped = false;

private:
    QString m_id;
    QString m_deviceId;
    bool m_remote;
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
