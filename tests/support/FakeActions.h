#pragma once

#include "FakeConversation.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QSet>

// The routes of what people do to messages and chats from a thread, on a
// FakeConversation's state: reactions (one per user and message, pushed as
// "message.reaction"), pins ("message.pinned"), stars (per user, not pushed),
// forwards (stored and pushed as "message.new" in the target chat), who read
// a message, translations, reports (only recorded in the request log),
// blocks, deleting everything a member sent, clearing the history, the
// auto-delete time and accepting requests; and the corner of the cloud drive
// that chat files reach: saving a chat file into the drive, finding it by
// name and its sharing links.
//
//   FakeActions actions(server, conv);
//   actions.refuseNext("pin", 403, "Only admins can pin here.");
class FakeActions : public QObject {
    Q_OBJECT
public:
    FakeActions(FakeServer &server, FakeConversation &conversation, QObject *parent = nullptr);
    ~FakeActions() override;

    // The next request of that route ("react", "pin", "star", "forward",
    // "seen-by", "translate", "report", "block", "unblock", "delete-all",
    // "accept", "blocks", "auto-delete", "clear", "drive-save", "drive-list",
    // "drive-links", "topics") is refused so.
    void refuseNext(const QString &route, int status, const QString &message, const QString &code = {});
    // The user's block list.
    QSet<QString> blockedBy(const QString &userId) const { return m_blocked.value(userId); }
    // Makes the chat a message request for that user (its "is_request").
    void makeRequest(const QString &chatId, const QString &userId);

    // The user's drive files (as the drive lists them).
    QList<QJsonObject> driveOf(const QString &userId) const { return m_drive.value(userId); }
    // A topic of a forum chat, listed by "GET …/topics" ("topics").
    void addTopic(const QString &chatId, const QString &topicId, const QString &title, bool closed = false);
    // A sharing link of a drive item with its figures.
    void addLink(const QString &itemId, qint64 views, qint64 downloads);

private:
    using Handler = std::function<FakeResponse(const FakeRequest &, const QString &me)>;
    void route(const QByteArray &method, const QString &pattern, const QString &name, Handler handler);
    // The message of the request's chat and message id, or none with the
    // error to answer.
    QJsonObject *messageOf(const FakeRequest &r, const QString &me, FakeResponse &error);
    QJsonObject withStar(QJsonObject message, const QString &me) const;

    FakeResponse react(const FakeRequest &r, const QString &me, bool set);
    FakeResponse pin(const FakeRequest &r, const QString &me, bool set);
    FakeResponse star(const FakeRequest &r, const QString &me, bool set);
    FakeResponse forward(const FakeRequest &r, const QString &me);
    FakeResponse seenBy(const FakeRequest &r, const QString &me);
    FakeResponse deleteAll(const FakeRequest &r, const QString &me);
    FakeResponse saveToDrive(const FakeRequest &r, const QString &me);
    FakeResponse listDrive(const FakeRequest &r, const QString &me) const;
    // The media record of a message that carries this media id.
    std::optional<QJsonObject> mediaById(const QString &mediaId) const;

    FakeServer &m_server;
    FakeConversation &m_conversation;
    QList<QPair<QByteArray, QString>> m_routes;
    struct Refusal {
        int status;
        QString message;
        QString code;
    };
    QHash<QString, Refusal> m_refusals;
    QHash<QString, QSet<QString>> m_starred;    // user → message ids
    QHash<QString, QSet<QString>> m_blocked;    // user → blocked user ids
    QHash<QString, QSet<QString>> m_requests;   // chat id → users for whom it is a request
    QHash<QString, QList<QJsonObject>> m_drive; // user → drive items
    QHash<QString, QJsonArray> m_links;         // drive item id → its links
    QHash<QString, QJsonArray> m_topics;        // chat id → its topics
};
