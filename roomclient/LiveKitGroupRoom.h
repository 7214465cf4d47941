#pragma once

#include "LiveKitFfi.h"
#include "services/calls/GroupRoom.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <memory>

class FeedTap;
class MediaTrack;
class RoomAudioOutput;
class TrackFeed;

// The media room of a group call over the media-room service's own client
// library: joins with the server's address and token, publishes the
// microphone (and the camera or a screen) captured by the call engine,
// plays every remote participant's sound through the call engine's output
// and turns remote pictures into tracks for the tiles. Room events become
// participant snapshots and link states.
class LiveKitGroupRoom : public GroupRoom {
public:
    LiveKitGroupRoom();
    ~LiveKitGroupRoom() override;

    QCoro::Task<> connect(QString url, QString token, bool camera) override;
    QCoro::Task<> disconnect() override;
    QList<GroupParticipant> participants() const override;
    bool screenSharing() const override;
    QCoro::Task<> setMicrophone(bool on) override;
    QCoro::Task<> setCamera(bool on) override;
    QCoro::Task<> setSpeaker(bool on) override;
    QCoro::Task<> setScreenShare(bool on, QString sourceId = {}) override;
    QCoro::Task<> switchCamera() override;

private:
    struct Publication;
    struct Member;
    struct Sending;
    struct Levels;

    void onJoined(const lk::ConnectResult &result);
    static Publication publicationOf(const lk::OwnedTrackPublication &published);
    void onRoomEvent(const lk::RoomEvent &event);
    void changed();
    void link(RoomLink state);
    Member *member(const QString &identity);
    Publication *publication(Member &owner, const QString &sid);
    void subscribe(const QString &identity, const lk::OwnedTrack &track);
    void unsubscribe(Publication &publication);
    void forgetMember(Member &gone);
    GroupParticipant remoteSnapshot(const Member &remote) const;

    QCoro::Task<> publish(Sending &sending, std::shared_ptr<MediaTrack> capture);
    QCoro::Task<> publishNew(std::unique_ptr<Sending> &slot, int source, std::shared_ptr<MediaTrack> capture);
    // Takes back a publication nobody keeps.
    void withdraw(const lk::PublishTrackCallback &result);
    void requestUnpublish(const QString &sid, quint64 asyncId);
    void release(std::unique_ptr<Sending> &sending);
    QCoro::Task<> unpublish(Sending &sending);
    void tap(Sending &sending);
    void mute(Sending &sending, bool muted);
    // Tells the client the track's mute, once its publish has been answered.
    void tellMuted(const Sending &sending);
    // A track of ours the client published again (after it joined again by
    // itself) now has a new id.
    void rename(const QString &previous, const QString &sid);
    void stopCapture(Sending &sending);
    // Asks the client to leave the room; the future ends when it has.
    QFuture<LiveKitFfi::Event> leave();
    void closeRoom();

    LiveKitFfi *m_ffi = nullptr;
    quint64 m_room = 0;
    quint64 m_localHandle = 0;
    QString m_localIdentity;
    bool m_closed = false;
    // The user's choice, for a microphone opened later.
    bool m_microphoneOn = true;
    QList<Member> m_remote;
    QStringList m_speakers;
    std::unique_ptr<Sending> m_microphone;
    std::unique_ptr<Sending> m_camera;
    std::unique_ptr<Sending> m_screen;
    std::shared_ptr<Levels> m_levels;
    std::shared_ptr<RoomAudioOutput> m_output;
    // Cleared when the room goes: a callback may let go of the room.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
