#pragma once

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <optional>

class FakeServer;

// The search, contacts, public-name and invite endpoints: what they answer
// is set by the test, and what the client asked is in the server's log.
//
// GET  /api/v1/search               answers `results` (or holds it while `hold`)
// GET  /api/v1/contacts             answers `contacts`
// GET  /api/v1/contacts/suggestions answers `suggestions`
// POST /api/v1/contacts/sync        matches the numbers of `accounts`; batch
//                                   `failBatch` (counted from 1) is refused
// PUT|DELETE /api/v1/contacts/{id}  saves or removes a contact of `contacts`
// GET  /api/v1/resolve/{name}       `names` (404 for an unknown name)
// GET  /api/v1/invites/{code}       `invites` (404 for an unknown code)
// POST /api/v1/invites/{code}/join  `joins` (the chat, or pending approval)
class FakeSearch : public QObject {
    Q_OBJECT
public:
    explicit FakeSearch(FakeServer &server, QObject *parent = nullptr);

    QJsonObject results{{"users", QJsonArray()}, {"chats", QJsonArray()}, {"messages", QJsonArray()}};
    bool hold = false;
    std::optional<QJsonObject> searchError; // {"status", "code", "message"}
    QJsonArray contacts;
    QJsonArray suggestions;
    bool contactsFail = false;
    QHash<QString, QJsonObject> accounts; // E.164 number to user
    int failBatch = 0;
    QList<QStringList> batches;          // the numbers of each sync request
    QHash<QString, QJsonObject> names;   // public name to {"type", "user"|"chat"}
    QHash<QString, QJsonObject> invites; // code to chat preview
    QHash<QString, QJsonObject> joins;   // code to join answer

    static QJsonObject user(const QString &id, const QString &name, const QString &username = {});
    // A chat as the server sends it, with the fields every chat carries.
    static QJsonObject chat(QJsonObject fields);
    static QJsonObject file(const QString &id, const QString &name);
    static QJsonObject contact(const QJsonObject &user, const QString &name = {}, const QString &source = {});

private:
    FakeServer &m_server;
};
