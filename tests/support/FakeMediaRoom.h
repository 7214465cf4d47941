#pragma once

#include "FakeServer.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

// A loopback stand-in for the media room the app's room client speaks to
// (services/calls/MediaRoomClient.h). It serves "/ws" of its own fake
// server: a socket opened with "Bearer " + FakeCalls::roomToken(user, …) joins
// as that user; the room relays participants, publications, mutes and
// leaves between the sockets. Tests add participants without a socket,
// decide who speaks, hold answers back and end connections with a reason.
//
//   FakeServer roomServer; roomServer.listen();
//   FakeMediaRoom room(roomServer);
//   calls.roomUrl = room.url();
//   room.addParticipant("u7", true);      // joins with a camera
//   room.setSpeaking({"u7"});
class FakeMediaRoom : public QObject {
    Q_OBJECT
public:
    explicit FakeMediaRoom(FakeServer &server, QObject *parent = nullptr);
    ~FakeMediaRoom() override;

    QString url() const;

    // While set, a joining socket hears nothing until releaseJoins().
    bool holdJoins = false;
    void releaseJoins();

    // Participants without a socket (tests, benchmarks).
    void addParticipant(const QString &identity, bool camera = false, bool muted = false);
    void removeParticipant(const QString &identity);
    void setMuted(const QString &identity, bool muted);
    void setSpeaking(const QStringList &identities);
    // Ends a client's connection with "disconnected" and that reason.
    void disconnectClient(const QString &identity, const QString &reason);
    // Cuts a client's connection without a word.
    void dropClient(const QString &identity);

    // Who is in the room, in joining order.
    QStringList identities() const;
    // The connected clients' identities.
    QStringList clients() const;
    // A member's current tracks ({sid, source, muted, …}).
    QList<QJsonObject> tracksOf(const QString &identity) const;
    // The "leave" frames received so far.
    int leaves() const { return m_leaves; }

signals:
    void changed();

private:
    struct Member {
        QString identity;
        QList<QJsonObject> tracks;
        QPointer<FakeWebSocket> socket;
    };

    void onConnected(FakeWebSocket *socket);
    void onText(FakeWebSocket *socket, const QString &text);
    void onClosed(FakeWebSocket *socket);
    void sendJoined(FakeWebSocket *socket);
    Member *member(const QString &identity);
    Member *memberOf(FakeWebSocket *socket);
    void removeMember(const QString &identity);
    void broadcast(const QJsonObject &frame, const QString &except = {});
    static QJsonObject json(const Member &member);
    static void send(FakeWebSocket *socket, const QJsonObject &frame);

    FakeServer &m_server;
    QList<Member> m_members;
    QList<QPointer<FakeWebSocket>> m_held;
    int m_leaves = 0;
    int m_serial = 0;
};
