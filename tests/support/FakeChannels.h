#pragma once

#include "FakeRouteFaults.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <optional>

class FakeConversation;
class FakeGroups;
class FakeServer;
struct FakeRequest;
struct FakeResponse;

// Channels and communities beyond their administration, on top of a
// FakeConversation (and FakeGroups, which then administers what is created):
//
// POST   /api/v1/groups, /api/v1/channels        a new chat owned by the asker
// GET    /api/v1/channels/discover               a page of `discover`
// GET    /api/v1/channels/{id}/analytics         `analytics` of the channel
// GET|POST /api/v1/chats/{id}/messages/{mid}/comments    the post's comments
// GET    /api/v1/chats/{id}/direct-messages      the chats of `addInboxChat`
// GET|POST /api/v1/communities; GET|PATCH|DELETE /api/v1/communities/{id};
// DELETE /api/v1/communities/{id}/chats/{cid}; PUT /api/v1/chats/{id}/community
// POST   /api/v1/groups/{id}/join                joins (or waits when `approval` names it)
//
// refuseNext(route) refuses the next request of a route: "create-group",
// "create-channel", "discover", "analytics", "comments", "comment",
// "inbox", "communities", "community", "set-community", "join".
class FakeChannels : public QObject {
    Q_OBJECT
public:
    FakeChannels(FakeServer &server, FakeConversation &conv, FakeGroups *groups = nullptr,
                 QObject *parent = nullptr);

    void refuseNext(const QString &route, int status, const QString &message, const QString &code = {});
    // The next answer of the route is these bytes as its "data" (malformed on purpose).
    void garbleNext(const QString &route, const QJsonValue &data);

    QJsonArray discover;
    QHash<QString, QJsonObject> analytics;
    // Groups whose joining waits for an admin.
    QStringList approval;

    // Comments under a post, oldest first.
    void addComment(const QString &chatId, const QString &postId, const QJsonObject &comment);
    QJsonArray commentsOf(const QString &chatId, const QString &postId) const;
    // A subscriber's direct-message chat with the channel; gives its id.
    QString addInboxChat(const QString &channelId, const QString &writerId, const QString &adminId);

    // A community with its chats ({"id","type","name","member_count","is_member","can_join"}).
    QString addCommunity(const QString &ownerId, const QString &name, const QJsonArray &chats = {},
                         qint64 privateChats = 0, const QString &description = {});
    QJsonObject community(const QString &id) const { return m_communities.value(id); }
    bool hasCommunity(const QString &id) const { return m_communities.contains(id); }
    // The chats the asker was put into ({"chat_id": community id}).
    QHash<QString, QString> chatCommunity;

private:
    using Handler = std::function<FakeResponse(const FakeRequest &, const QString &me)>;
    void route(const QByteArray &method, const QString &pattern, const QString &name, Handler handler);
    std::optional<QString> userOf(const FakeRequest &request) const;
    QString newChat(const QString &me, const QString &type, const QJsonObject &body);
    QJsonObject communityJson(const QJsonObject &community, const QString &me) const;
    FakeResponse communityPage(const QString &id, const QString &me) const;

    FakeServer &m_server;
    FakeConversation &m_conv;
    FakeGroups *m_groups;
    FakeRouteFaults m_faults;
    QHash<QString, QJsonArray> m_comments;
    QHash<QString, QStringList> m_inbox;
    QHash<QString, QJsonObject> m_communities;
    QStringList m_communityOrder;
    int m_serial = 0;
};
