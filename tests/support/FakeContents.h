#pragma once

// What the thread's message contents fetch beyond files, installed on a
// FakeServer next to FakeConversation and FakeMedia: poll votes
// ("POST /api/v1/chats/{id}/polls/{poll}/vote", answered with the updated
// poll and broadcast to the chat as "poll.updated"), raster map tiles
// ("/tiles/{z}/{x}/{y}.png"), plain pictures ("/pictures/{name}.png") and
// requests for files their owner removed.
//
//   FakeContents contents(server, *conv);
//   QJsonObject poll = contents.addPoll("c1", "u2", "Lunch?", {"Pizza", "Soup"});
//   MapTiles::setOrigin(contents.tileOrigin());
#include "FakeConversation.h"
#include "FakeServer.h"

#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QSize>
#include <QtCore/QStringList>
#include <QtGui/QColor>

class FakeContents : public QObject {
    Q_OBJECT
public:
    FakeContents(FakeServer &server, FakeConversation &conversation, QObject *parent = nullptr);
    ~FakeContents() override;

    // A poll message of that sender; gives the message.
    QJsonObject addPoll(const QString &chatId, const QString &senderId, const QString &question,
                        const QStringList &options, bool multipleChoice = false);
    QJsonObject poll(const QString &pollId) const { return m_polls.value(pollId); }
    // Another member's vote, broadcast as "poll.updated".
    void voteAs(const QString &chatId, const QString &pollId, const QString &optionId);
    // The option ids of every vote request, in order.
    QList<QStringList> votes() const { return m_votes; }

    // Files their owner removed while taking requests: a request for one
    // ("POST /api/v1/media/{id}/requests") stands until withdrawn ("DELETE"
    // on the same path); others are answered 404.
    void takeRequestsFor(const QString &mediaId) { m_requestable.insert(mediaId); }
    QSet<QString> fileRequests() const { return m_fileRequests; }

    QString tileOrigin() const { return m_server.origin() + QStringLiteral("/tiles"); }
    int tileRequests() const { return m_tileRequests; }
    // The address of a picture of that size and colour served as PNG.
    QString pictureUrl(const QString &name, QSize size, const QColor &color);

private:
    FakeResponse vote(const FakeRequest &request);
    void recount(QJsonObject &poll, const QString &userId, const QStringList &optionIds);

    FakeServer &m_server;
    FakeConversation &m_conversation;
    QHash<QString, QJsonObject> m_polls;
    QHash<QString, QString> m_pollChats;
    QHash<QString, QHash<QString, QStringList>> m_ballots; // poll → user → option ids
    QList<QStringList> m_votes;
    QHash<QString, QByteArray> m_pictures;
    QSet<QString> m_requestable;
    QSet<QString> m_fileRequests;
    int m_tileRequests = 0;
    int m_nextPoll = 1;
};
