#pragma once

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QSet>

#include <optional>

class FakeServer;

// The user, block and report endpoints and what a chat shares: what they
// answer is set by the test, and what the client asked is in the server's log.
//
// GET  /api/v1/users/{id}                  `users` (404 for an unknown id), or `userError`
// GET  /api/v1/blocks                      the users of `blocked`
// PUT|DELETE /api/v1/blocks/{id}           adds to or removes from `blocked` (`blockError` refuses)
// POST /api/v1/users/{id}/reports          accepted
// GET  /api/v1/chats/{id}/pinned           `pinned` of the chat
// GET  /api/v1/chats/{id}/messages/starred `starred` of the chat (`starredFail` refuses once)
// GET  /api/v1/chats/{id}/shared           `shared` of "chat/category", `pageSize` a page,
//                                          the cursor being the offset; `holdShared` holds
//                                          answers, `sharedFail` refuses them
// GET  /api/v1/calls                       one page of `calls` (`callsFail` refuses)
class FakePeople : public QObject {
    Q_OBJECT
public:
    explicit FakePeople(FakeServer &server, QObject *parent = nullptr);

    QHash<QString, QJsonObject> users;
    std::optional<QJsonObject> userError; // {"status", "code", "message"}
    QSet<QString> blocked;
    std::optional<QJsonObject> blockError;
    QHash<QString, QJsonArray> pinned;
    QHash<QString, QJsonArray> starred;
    bool starredFail = false;
    QHash<QString, QJsonArray> shared; // "chat/category" to messages
    int pageSize = 50;
    bool holdShared = false;
    bool sharedFail = false;
    QJsonArray calls;
    bool callsFail = false;

    // A stored message of the chat as the server sends it.
    static QJsonObject message(const QString &chatId, const QString &id, const QString &type,
                               const QJsonObject &extra = {});
};
