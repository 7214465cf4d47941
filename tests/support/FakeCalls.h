#pragma once

#include "FakeConversation.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QString>

// The server's calls on top of a FakeConversation: the call endpoints
// ("/api/v1/calls…") and the relay of call signalling between the members'
// sockets. Each call belongs to a chat; its events go to every member.
//
//   FakeCalls calls(server, conv);
//   calls.iceServers = QJsonArray{};   // what "/api/v1/calls/ice-servers" answers
//
// Start, join, decline, leave and end change the call's status and push
// "call.started", "call.accepted", "call.rejected" and "call.ended" as the
// server does; "call.offer", "call.answer", "call.ice_candidate" and
// "call.reaction" frames of one member reach the others.
class FakeCalls : public QObject {
    Q_OBJECT
public:
    FakeCalls(FakeServer &server, FakeConversation &conversation, QObject *parent = nullptr);
    ~FakeCalls() override;

    QJsonArray iceServers;
    // The code that "POST /api/v1/calls" refuses with (e.g. "busy"); none when empty.
    QString refuseStartWith;
    // Group calls: the media room's address (TestMediaRoom::url) that starting
    // and joining answer with, beside a token of the room for the user in the
    // call's room (roomToken); none when empty. Leaving a group call leaves it
    // for that user only.
    QString roomUrl;
    // The message "POST /api/v1/calls/{id}/end" refuses with; none when empty.
    QString refuseEndWith;
    // The token "sfu_url" comes with: the user's identity in the room named by
    // the call id.
    static QString roomToken(const QString &userId, const QString &callId);

    // The call as that user reads it (the peer is the other member).
    QJsonObject callJson(const QString &callId, const QString &userId) const;
    QString status(const QString &callId) const;
    QStringList callIds() const { return m_order; }
    // Adds a call as if `initiatorId` had started it `secondsAgo` ago,
    // without pushing anything.
    QString addCall(const QString &chatId, const QString &initiatorId, const QString &type,
                    const QString &status = QStringLiteral("ringing"), int secondsAgo = 0);
    // The server gives up ringing: "missed", pushed as "call.ended".
    void miss(const QString &callId);
    // Frames of that event name the clients sent, per user.
    int heartbeatsFrom(const QString &userId) const { return m_heartbeats.value(userId); }
    int relayed(const QString &event) const { return m_relayed.value(event); }

private:
    struct CallRecord {
        QString id;
        QString chatId;
        QString initiatorId;
        QString type;
        QString mode;
        QString status;
        QDateTime startedAt;
    };

    void route(const QByteArray &method, const QString &pattern, FakeServer::Handler handler);
    std::optional<QString> userOf(const FakeRequest &request) const;
    FakeResponse start(const FakeRequest &request, const QString &me);
    FakeResponse change(const FakeRequest &request, const QString &me, const QString &action);
    FakeResponse list(const QString &me) const;
    QJsonObject withRoom(const QString &callId, const QString &me) const;
    void setStatus(CallRecord &call, const QString &status);
    void pushToMembers(const CallRecord &call, const QString &event, const QJsonObject &data,
                       const QString &except = {});
    void onClientEvent(const QString &userId, const QString &event, const QJsonObject &data);

    FakeServer &m_server;
    FakeConversation &m_conversation;
    QList<QPair<QByteArray, QString>> m_routes;
    QHash<QString, CallRecord> m_calls;
    QStringList m_order;
    QHash<QString, int> m_heartbeats;
    QHash<QString, int> m_relayed;
    int m_serial = 0;
};
