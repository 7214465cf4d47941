#pragma once

#include "records/PublicUser.h"
#include "services/calls/ActiveCall.h"
#include "services/calls/GroupParticipant.h"
#include "services/calls/GroupRoom.h"

#include <QtCore/QList>

#include <functional>
#include <memory>
#include <optional>

// A call whose media goes through a media room instead of a one-to-one
// connection (the voice chat of a group). It joins the room with the
// address and token the server gives, follows the room's participants and
// link state, and ends when the user leaves, the server ends the call for
// everyone, or the room lets this participant go.
class GroupCall : public ActiveCall {
    Q_OBJECT
public:
    using RoomFactory = std::function<std::shared_ptr<GroupRoom>()>;
    using UserResolver = std::function<std::optional<PublicUser>(const QString &userId)>;

    static const QString kUnavailableText;

    // The rooms new group calls are made with (by default over the
    // media-room service's client, RoomClientModule); tests put their own in.
    static RoomFactory &roomFactory();

    GroupCall(ApiService *api, WebSocketService *socket, QString callId, bool outgoing, Options options,
              UserResolver userOf, RoomFactory newRoom = {});
    ~GroupCall() override;

    QCoro::Task<> start() override;
    QString peerName() const override;
    bool mayShareScreen() const override;
    void toggleMute() override;
    void toggleCamera() override;
    QCoro::Task<bool> switchCamera() override;

    // Asks the server to end the call for every participant; the server's
    // "call.ended" then ends it here. The server's message when it refuses;
    // none on success or when it could not be asked (logged).
    QCoro::Task<std::optional<QString>> endForEveryone();

    // The user behind a participant's identity (may start a fetch).
    std::optional<PublicUser> userOf(const QString &identity) const;
    std::shared_ptr<GroupRoom> room() const { return m_room; }
    const QList<GroupParticipant> &participants() const { return m_participants; }

protected:
    QCoro::Task<> publishScreen(QString sourceId) override;
    void unpublishScreen() override;
    void release() override;

private:
    void onGroupEvent(const WsEvent &event);
    void onRoomChanged();
    void onLink(RoomLink link);
    void failJoin(const std::exception_ptr &error);
    void apply(std::function<QCoro::Task<>(GroupRoom &)> action);

    RoomFactory m_newRoom;
    UserResolver m_userOf;
    std::shared_ptr<GroupRoom> m_room;
    QList<GroupParticipant> m_participants;
};
