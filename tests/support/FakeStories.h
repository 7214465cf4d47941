#pragma once

#include "FakeServer.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

// The server's stories in memory, installed on a FakeServer: posting as a
// person or a channel, the feed, one story (every GET of someone else's
// story counts as a view, as on the server), deleting, viewers, replies and
// reactions. Stories are records as the server sends them (story()).
//
//   FakeStories stories(server);
//   stories.add(FakeStories::story("s1", "u2", "text"));
//
// Authorisation is not checked here; the signed-in user is `me`.
class FakeStories : public QObject {
    Q_OBJECT
public:
    struct Post {
        // The raw body, to compare keys and their order.
        QByteArray body;
        // The channel posted as, none for the user's own story.
        std::optional<QString> channelId;
    };

    explicit FakeStories(FakeServer &server, QObject *parent = nullptr);
    ~FakeStories() override;

    // A story record with every key the server sends.
    static QJsonObject story(const QString &id, const QString &authorId, const QString &type = "text",
                             const QJsonObject &overrides = {});
    // An author as the records carry it.
    static QJsonObject author(const QString &id, const QString &displayName = {});

    // Appends a story to the feed (its order is the server's).
    void add(const QJsonObject &story);
    // Stories that exist but are not in the feed (an expired or someone else's).
    void addHidden(const QJsonObject &story);
    QJsonObject stored(const QString &id) const { return m_stories.value(id); }

    QString me = QStringLiteral("u1");
    // The feed answers 503 while set; with `feedBody` set it answers those
    // bytes instead (a malformed feed).
    bool feedRefused = false;
    std::optional<QByteArray> feedBody;
    // The next `n` posts answer 500.
    int failPosts = 0;
    // The next `n` of each kind answer 500.
    int failReactions = 0;
    int failReplies = 0;
    int failDeletes = 0;
    int failViewers = 0;
    QHash<QString, QJsonArray> viewers; // story id -> StoryViewer records

    QList<Post> posts;
    QStringList deleted;
    // (story id, body) of every reply and (story id, emoji or "" for a removal).
    QList<QPair<QString, QJsonObject>> replies;
    QList<QPair<QString, QString>> reactions;
    // GETs of one story: the server counts a view on each.
    int gets(const QString &storyId) const { return m_gets.value(storyId); }

private:
    FakeResponse postStory(const FakeRequest &r, const std::optional<QString> &channelId);
    FakeResponse getStory(const FakeRequest &r);
    FakeResponse feedAnswer() const;
    void addRoute(const QByteArray &method, const QString &pattern, FakeServer::Handler handler);
    static bool failing(int &counter);

    FakeServer &m_server;
    QList<QPair<QByteArray, QString>> m_routes;
    QStringList m_feed;
    QHash<QString, QJsonObject> m_stories;
    QHash<QString, int> m_gets;
    int m_ids = 0;
};
