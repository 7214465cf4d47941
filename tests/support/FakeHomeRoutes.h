#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QStringList>

class FakeServer;
class FakeConversation;

// The home screens' endpoints that the fake conversation does not serve: chat
// folders, the Saved Messages chat, the story feed, and deleting or leaving
// groups and channels (they answer and remember the call).
class FakeHomeRoutes : public QObject {
    Q_OBJECT
public:
    struct Folder {
        QString id;
        QString name;
        QStringList chatIds;
    };

    FakeHomeRoutes(FakeServer &server, FakeConversation *conversation = nullptr, QObject *parent = nullptr);

    QList<Folder> folders;
    // The chat GET "/api/v1/chats/saved" answers.
    QJsonObject savedChat;
    // What GET "/api/v1/chats/requests/count" answers.
    int requestCount = 0;
    // The stories GET "/api/v1/stories/feed" answers, each made by story();
    // with storiesRefused set it answers 503 instead.
    QJsonArray stories;
    bool storiesRefused = false;
    // "DELETE /api/v1/groups/{id}" and the like, as method and path.
    QStringList moderation;

    const Folder *folder(const QString &id) const;
    // A text story of this author as the feed lists it.
    static QJsonObject story(const QString &id, const QString &authorId, bool viewed);

private:
    QJsonObject folderJson(const Folder &folder) const;
    void install();

    FakeServer &m_server;
    FakeConversation *m_conversation;
    int m_nextFolder = 1;
};
