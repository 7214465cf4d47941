#pragma once

#include "FakeRouteFaults.h"

#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QObject>
#include <QtCore/QStringList>

class FakeConversation;
class FakeGroups;
class FakeServer;
struct FakeRequest;
struct FakeResponse;

// The topics of forum groups, on top of a FakeConversation (and FakeGroups,
// whose members' rights and permissions it then checks):
//
// GET    /api/v1/chats/{id}/topics              the chat's topics, pinned first, then as made
// POST   /api/v1/chats/{id}/topics              {"title"} a new topic ("create_topics")
// PATCH  /api/v1/chats/{id}/topics/{tid}        {"pinned"} and/or {"closed"} ("manage_topics")
// DELETE /api/v1/chats/{id}/topics/{tid}        the topic ("manage_topics")
//
// The general topic is never closed or deleted. A message stored with a
// "topic_id" moves its topic's "last_message_at" and "last_sequence" and
// counts as unread for every other member. It registers after FakeActions'
// plain topic list, and replaces it.
//
// refuseNext(route) refuses the next request of a route: "topics",
// "create-topic", "update-topic", "delete-topic".
class FakeTopics : public QObject {
    Q_OBJECT
public:
    FakeTopics(FakeServer &server, FakeConversation &conv, FakeGroups *groups = nullptr,
               QObject *parent = nullptr);

    void refuseNext(const QString &route, int status, const QString &message, const QString &code = {});
    // The next answer of the route is this as its "data" (malformed on purpose).
    void garbleNext(const QString &route, const QJsonValue &data);

    // Turns topics on for the chat and gives it its general topic; gives the general topic's id.
    QString makeForum(const QString &chatId);
    // A topic with these fields over the defaults; gives its id.
    QString addTopic(const QString &chatId, const QString &title, const QJsonObject &fields = {});
    // The topic as the server keeps it (with everyone's unread counts), none when gone.
    QJsonObject topic(const QString &chatId, const QString &topicId) const;
    QStringList topicIds(const QString &chatId) const;

private:
    using Handler = std::function<FakeResponse(const FakeRequest &, const QString &me)>;
    void route(const QByteArray &method, const QString &pattern, const QString &name, Handler handler);
    QJsonObject asSeenBy(const QJsonObject &topic, const QString &me) const;
    QJsonObject *find(const QString &chatId, const QString &topicId);
    // Why the user may not do that in the chat, none when they may.
    std::optional<FakeResponse> refusedRight(const QString &chatId, const QString &me, bool manage) const;
    void onMessage(const QJsonObject &message);

    FakeResponse list(const FakeRequest &r, const QString &me) const;
    FakeResponse create(const FakeRequest &r, const QString &me);
    FakeResponse update(const FakeRequest &r, const QString &me);
    FakeResponse remove(const FakeRequest &r, const QString &me);

    FakeServer &m_server;
    FakeConversation &m_conv;
    FakeGroups *m_groups;
    QHash<QString, QList<QJsonObject>> m_topics; // chat id → its topics, as made
    FakeRouteFaults m_faults;
    int m_serial = 0;
};
