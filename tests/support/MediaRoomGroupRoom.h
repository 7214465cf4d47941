#pragma once

#include "services/calls/GroupRoom.h"
#include "MediaRoomClient.h"

#include <QtCore/QMetaObject>

// The media room of a group call over this app's room client: joins with
// the server's address and token, publishes the microphone (and camera),
// turns the client's participants into snapshots and its disconnects into
// link states.
class MediaRoomGroupRoom : public GroupRoom {
public:
    MediaRoomGroupRoom();
    ~MediaRoomGroupRoom() override;

    QCoro::Task<> connect(QString url, QString token, bool camera) override;
    QCoro::Task<> disconnect() override;
    QList<GroupParticipant> participants() const override;
    bool screenSharing() const override;
    QCoro::Task<> setMicrophone(bool on) override;
    QCoro::Task<> setCamera(bool on) override;
    QCoro::Task<> setSpeaker(bool on) override;
    QCoro::Task<> setScreenShare(bool on, QString sourceId = {}) override;
    QCoro::Task<> switchCamera() override;

    MediaRoomClient *client() const { return m_client.get(); }
    // The snapshot of one of the client's participants.
    static GroupParticipant participantOf(const MediaRoomClient::Participant &participant, bool isLocal,
                                          bool speaking);

private:
    void onEvent(const MediaRoomClient::Event &event);

    void changed();

    std::unique_ptr<MediaRoomClient> m_client;
    QMetaObject::Connection m_listener;
    // Cleared when the room is destroyed: a callback may let go of the room.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
