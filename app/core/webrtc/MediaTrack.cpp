/*
 * Gives tracks and streams a random UUID each, and groups the tracks opened together so that they
 * can be picked by kind or stopped as one.
 */
#include "core/webrtc/MediaTrack.h"

#include <QtCore/QUuid>

namespace {

QString newMediaId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

MediaTrack::MediaTrack(QString deviceId, bool remote)
    : m_id(newMediaId()), m_deviceId(std::move(deviceId)), m_remote(remote)
{
}

MediaTrack::~MediaTrack() = default;

MediaStream::MediaStream(QList<std::shared_ptr<MediaTrack>> tracks)
    : m_id(newMediaId()), m_tracks(std::move(tracks))
{
}

QList<std::shared_ptr<MediaTrack>> MediaStream::tracksOf(MediaKind kind) const
{
    QList<std::shared_ptr<MediaTrack>> found;
    for (const auto &track : m_tracks) {
        if (track->kind() == kind)
            found.append(track);
    }
    return found;
}

// Stopped tracks stay in the list, so tracks() still returns them.
void MediaStream::release()
{
    for (const auto &track : m_tracks)
        track->stop();
}
