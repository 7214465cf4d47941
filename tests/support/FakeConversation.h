#pragma once

#include "FakeServer.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

class FakeSignIn;

// The server's conversation state in memory, installed on a FakeServer: users
// and their access tokens, direct and group chats with members, messages with
// per-chat ascending sequences, pages of chats and messages, "/sync", read and
// delivered marks, drafts, chat preferences, and the socket events pushed to
// every open socket of every member of a chat.
//
//   FakeServer server; server.listen();
//   FakeConversation conv(server);
//   const QString ann = conv.addUser({"u1", "Ann"}, "a1");  // token "a1" is Ann's
//   conv.addUser({"u2", "Bob"});
//   const QString chat = conv.addDirectChat("u1", "u2");
//   conv.postAs("u2", chat, "hi");                          // stored, pushed as "message.new"
//
// Requests are answered for the user of their bearer token; an unknown token
// gets 401 "unauthorized". Sockets belong to users through their ticket: the
// conversation answers "POST /api/v1/ws/ticket" itself and accepts a socket
// only with a ticket it issued (once).
//
// Message pages come newest first: "next_cursor" leads to older messages,
// "prev_cursor" to newer ones (none on the page holding the newest message).
// Cursors are opaque short texts without characters that need escaping.
class FakeConversation : public QObject {
    Q_OBJECT
public:
    struct User {
        QString id;
        QString displayName;
        QString phoneNumber; // made from the id when empty
        QString username;
    };

    // What goes wrong with a message send ("POST …/messages").
    enum class SendFault {
        AnswerLost,  // stored (and pushed) but the answer breaks off: a retry must get the same message
        RequestLost, // the answer breaks off and nothing is stored
    };

    // Installs the routes and the socket handling on `server`; also installs a
    // FakeSignIn (signIn()) so that accounts signed in by code or QR are users.
    explicit FakeConversation(FakeServer &server, QObject *parent = nullptr);
    ~FakeConversation() override;

    FakeSignIn &signIn() const { return *m_signIn; }

    // --- sizes ------------------------------------------------------------------------------
    int chatPageSize = 50;
    int messagePageSize = 50;
    // Messages per "/sync" answer: a small value makes the client page on.
    int syncPageSize = 100;
    // The chats waiting as message requests (listed with "requests=true").
    QJsonArray requestChats;

    // --- users ------------------------------------------------------------------------------
    // Adds (or replaces) a user and accepts `accessToken` for them (one is made
    // when empty); gives that token.
    QString addUser(const User &user, const QString &accessToken = {});
    // One more access token for a known user (a second device, or a test that
    // plays that user through its own ApiService).
    QString issueToken(const QString &userId);
    std::optional<QString> userOfToken(const QString &token) const;
    QStringList userIds() const;
    // Answers "GET /api/v1/users/{id}" with the users added here.
    void serveUsers();

    // --- chats ------------------------------------------------------------------------------
    // The id is made when empty. Both give the chat id.
    QString addDirectChat(const QString &userA, const QString &userB, const QString &chatId = {});
    QString addGroupChat(const QString &name, const QStringList &memberIds, const QString &chatId = {});
    void addMember(const QString &chatId, const QString &userId);
    void removeMember(const QString &chatId, const QString &userId);
    // The chat is gone for everyone (its lists and look-ups no longer find it).
    void removeChat(const QString &chatId);
    // A user as other users see them: id, display name and username.
    QJsonObject publicUser(const QString &userId) const { return userJson(userId); }
    // Makes a group chat another kind ("channel"); the chat lists sort by it.
    void setChatType(const QString &chatId, const QString &type);
    QStringList members(const QString &chatId) const;
    QStringList chatIds() const;
    bool hasChat(const QString &chatId) const;
    // The chat as that user reads it from the server (unread count, marks, draft, …).
    QJsonObject chatJson(const QString &chatId, const QString &userId) const;
    // Merges `changes` ("name", "description", "archived", …) into the chat and
    // pushes "chat.updated" with "chat_id" and the changes.
    void updateChat(const QString &chatId, const QJsonObject &changes);

    // --- messages ---------------------------------------------------------------------------
    // Stores a text message with the next sequence without pushing anything
    // (history set up before the client looks). `extra` keys are merged in
    // ("topic_id", "reply_to_message_id", "type", "media", "created_at", …). Gives the message.
    QJsonObject addMessage(const QString &chatId, const QString &senderId, const QString &text,
                           const QJsonObject &extra = {});
    // The same, as a live send of that user: pushed as "message.new".
    QJsonObject postAs(const QString &userId, const QString &chatId, const QString &text,
                       const QJsonObject &extra = {});
    // Edits a message (pushes "message.edited") / deletes it for everyone
    // (pushes "message.deleted"). Give the changed message, empty when unknown.
    QJsonObject editMessage(const QString &chatId, const QString &messageId, const QString &text);
    QJsonObject deleteForEveryone(const QString &chatId, const QString &messageId);
    // Every stored message of the chat in ascending sequence (deleted ones too).
    QList<QJsonObject> messages(const QString &chatId) const;
    std::optional<QJsonObject> message(const QString &chatId, const QString &messageId) const;
    qint64 lastSequence(const QString &chatId) const;

    // --- marks, drafts, typing --------------------------------------------------------------
    qint64 readMark(const QString &chatId, const QString &userId) const;
    qint64 deliveredMark(const QString &chatId, const QString &userId) const;
    // Marks a chat read as that user (pushes "message.read").
    void readAs(const QString &userId, const QString &chatId, qint64 upToSequence);
    std::optional<QString> draft(const QString &chatId, const QString &userId) const;
    // Pushes "typing.started" / "typing.stopped" of that user to the chat's other members.
    void setTyping(const QString &userId, const QString &chatId, bool typing);

    // --- events -----------------------------------------------------------------------------
    // {"event", "data"} to every open socket of every member of the chat / of one user
    // (nothing reaches a user who is offline).
    void pushToChat(const QString &chatId, const QString &event, const QJsonObject &data);
    void pushToUser(const QString &userId, const QString &event, const QJsonObject &data);
    // While offline, events for that user are not pushed (they are lost, as
    // over a dead link): the client must catch up through "/sync".
    void setOffline(const QString &userId, bool offline);
    bool isOffline(const QString &userId) const { return m_offline.contains(userId); }
    QList<FakeWebSocket *> socketsOf(const QString &userId) const;
    QString userOfSocket(const FakeWebSocket *socket) const;
    // Waits until that user has `count` open sockets; gives the newest.
    FakeWebSocket *waitForSocketOf(const QString &userId, int count = 1, int timeoutMs = 60000);

    // --- faults -----------------------------------------------------------------------------
    // The next `count` message sends fail in the way given.
    void failNextSends(int count = 1, SendFault fault = SendFault::AnswerLost);
    // The next `count` message sends are stored and pushed at once but answered
    // only by releaseHeldSends(); gives how many were answered.
    void holdNextSends(int count = 1);
    int releaseHeldSends();
    int heldSendCount() const { return m_held.size(); }

signals:
    // An account signed in by code or QR made its first request and became a user.
    void userAdded(const QString &userId);
    // A frame a client sent on its socket ({"event", "data"}), after it was applied.
    void clientEvent(const QString &userId, const QString &event, const QJsonObject &data);
    // A message was stored (by a request or a hook).
    void messageStored(const QJsonObject &message);

private:
    // The message actions' routes (FakeActions) work on the same state.
    friend class FakeActions;
    friend class FakeDrive;
    friend class FakePublicShare;
    struct Chat;
    struct Held {
        int requestId;
        QJsonObject message;
    };

    void installRoutes();
    void addRoute(const QByteArray &method, const QString &pattern, FakeServer::Handler handler);
    void onSocket(FakeWebSocket *socket);
    void onSocketText(FakeWebSocket *socket, const QString &text);
    std::optional<FakeResponse> acceptUpgrade(const FakeRequest &request);

    // The user of the request's bearer token (signed-in accounts included).
    std::optional<QString> userOf(const FakeRequest &request);
    Chat *chat(const QString &chatId);
    const Chat *chat(const QString &chatId) const;
    QString tick();
    QJsonObject store(Chat &c, const QString &senderId, const QJsonObject &fields);
    QList<QJsonObject> visibleMessages(const Chat &c, const QString &userId,
                                       const std::optional<QString> &topicId) const;
    QJsonObject userJson(const QString &userId) const;
    void raiseRead(Chat &c, const QString &userId, qint64 sequence);
    void raiseDelivered(Chat &c, const QString &userId, qint64 sequence);

    // Route handlers; `me` is the user of the request.
    FakeResponse listChats(const FakeRequest &r, const QString &me);
    FakeResponse createDirect(const FakeRequest &r, const QString &me);
    FakeResponse listMessages(const FakeRequest &r, const QString &me, Chat &c);
    FakeResponse sendMessage(const FakeRequest &r, const QString &me, Chat &c);
    FakeResponse getOne(const FakeRequest &r, const QString &me, Chat &c);
    FakeResponse readRequest(const FakeRequest &r, const QString &me, Chat &c);
    FakeResponse editByRequest(const FakeRequest &r, const QString &me, Chat &c);
    FakeResponse deleteByRequest(const FakeRequest &r, const QString &me, Chat &c);
    FakeResponse sync(const FakeRequest &r, const QString &me, Chat &c);
    FakeResponse preferences(const FakeRequest &r, const QString &me, Chat &c);
    FakeResponse draftRequest(const FakeRequest &r, const QString &me, Chat &c);
    // Routes under "/api/v1/chats/{id}" share the look-up of user and chat.
    using ChatHandler = FakeResponse (FakeConversation::*)(const FakeRequest &, const QString &, Chat &);
    void chatRoute(const QByteArray &method, const QString &pattern, ChatHandler handler);

    FakeServer &m_server;
    // Null once the server is going away (it may own the conversation).
    QPointer<FakeServer> m_serverAlive;
    QList<QPair<QByteArray, QString>> m_routes; // removed again with the conversation
    FakeSignIn *m_signIn = nullptr;
    QHash<QString, User> m_users;
    QHash<QString, QString> m_tokens;  // access token → user id
    QHash<QString, QString> m_tickets; // socket ticket → user id, until used
    QHash<const FakeWebSocket *, QString> m_socketUsers;
    QHash<QString, std::shared_ptr<Chat>> m_chats;
    QStringList m_chatOrder; // creation order, for stable lists
    QSet<QString> m_offline;
    QList<SendFault> m_sendFaults;
    int m_holdSends = 0;
    QList<Held> m_held;
    QDateTime m_clock;
    int m_serial = 0;
};
