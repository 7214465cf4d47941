/*
 * Plays the chat backend for tests, holding chats, messages, marks, drafts and tokens in memory
 * and serving them through the routes and web sockets of a FakeServer. A request has its bearer
 * token turned into a user; chat routes then check membership, and a handler changes the Chat and
 * pushes events to its members' sockets. Test-side calls such as postAs and readAs use the same
 * helpers as the handlers, so both leave the same state behind. A client socket needs a ticket
 * from the ticket route before it connects. Ids and tokens draw on one counter, m_serial, and
 * change times come from tick(), which sync relies on.
 */
#include "FakeConversation.h"
#include "FakeConversationChat.h"

#include "FakeSignIn.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QUuid>
#include <QtTest/QTest>

#include <algorithm>
#include <functional>

namespace {

// JSON keys shared by pushed events, frames read from sockets and the body of a read request, so
// both directions have to agree on them.
const QString kChatId = QStringLiteral("chat_id");
const QString kUserId = QStringLiteral("user_id");
const QString kUpTo = QStringLiteral("up_to_sequence");

// Given for a missing header, another scheme and an unknown token alike.
FakeResponse unauthorized()
{
    return FakeResponse::error(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in again."));
}

// Also the answer for a chat that exists but does not have the caller among its members, so the
// two cases look the same to a client.
FakeResponse chatNotFound()
{
    return FakeResponse::error(404, QStringLiteral("chat_not_found"),
                               QStringLiteral("This chat does not exist."));
}

// Covers more than unknown ids: getOne gives it for messages the caller has hidden, editByRequest
// for messages deleted for everyone.
FakeResponse messageNotFound()
{
    return FakeResponse::error(404, QStringLiteral("message_not_found"), QStringLiteral("No such message."));
}

FakeResponse badRequest(const QString &code, const QString &message)
{
    return FakeResponse::error(400, code, message);
}

// JSON numbers are read as doubles here, so whole numbers are told by a round trip through qint64:
// 12 and 12.0 give 12, while 12.5 comes back as 12, differs and gives nullopt. The string "12" is
// refused as well.
std::optional<qint64> integerOf(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (d != double(qint64(d)))
        return std::nullopt;
    return value.toInteger();
}

// A cursor is one letter and a sequence: "b12" older than 12, "a12" newer than 12.
std::optional<qint64> cursorSequence(const QString &cursor, QChar kind)
{
    // At least one character has to follow the letter, and the letter must be the expected one:
    // "a12" read with kind 'b' gives nullopt, which the callers turn into a 400.
    if (cursor.size() < 2 || cursor.front() != kind)
        return std::nullopt;
    bool ok = false;
    // A minus sign parses too, so "o-3" yields -3. A caller that uses the number as an index has
    // to check its sign.
    const qint64 sequence = cursor.mid(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(sequence) : std::nullopt;
}

// Takes ISO times with or without milliseconds. Code that dereferences the result directly passes
// it text from tick(), which is written in the first of the two formats; text from a client has to
// be checked.
std::optional<QDateTime> timeOf(const QString &text)
{
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    return time.isValid() ? std::optional<QDateTime>(time) : std::nullopt;
}

} // namespace

// The sign-in fake shares the server and is a child of this object. Routes and the upgrade handler
// capture this, so they must be gone before the object is; the signal connections end with their
// receiver by themselves.
FakeConversation::FakeConversation(FakeServer &server, QObject *parent)
    : QObject(parent), m_server(server), m_serverAlive(&server), m_signIn(new FakeSignIn(server, this)),
      m_clock(QDateTime::currentDateTimeUtc())
{
    installRoutes();
    server.setUpgradeHandler([this](const FakeRequest &r) { return acceptUpgrade(r); });
    connect(&server, &FakeServer::webSocketConnected, this, &FakeConversation::onSocket);
    connect(&server, &FakeServer::webSocketText, this, &FakeConversation::onSocketText);
}

FakeConversation::~FakeConversation()
{
    // The server may have been destroyed first. m_server must not be touched then, and there are
    // no routes left to take back.
    if (!m_serverAlive)
        return;
    m_server.setUpgradeHandler({});
    for (const auto &[method, pattern] : std::as_const(m_routes))
        m_server.removeRoute(method, pattern);
}

// Remembers method and pattern so that the destructor can remove the route again. A handler that
// captures this and is registered here cannot outlive the object on a living server.
void FakeConversation::addRoute(const QByteArray &method, const QString &pattern, FakeServer::Handler handler)
{
    m_server.route(method, pattern, std::move(handler));
    m_routes.append({method, pattern});
}

// --- users ----------------------------------------------------------------------------------

QString FakeConversation::addUser(const User &user, const QString &accessToken)
{
    User u = user;
    // The made-up number depends only on the id: the hash is cut to at most seven digits and
    // padded with zeros, so a remainder of 42 gives +15550000042.
    if (u.phoneNumber.isEmpty())
        u.phoneNumber = QStringLiteral("+1555%1").arg(qHash(u.id) % 10000000, 7, 10, QLatin1Char('0'));
    m_users.insert(u.id, u);
    // The sign-in fake gets the same person as an account, because userJson prefers the account's
    // names to those in m_users.
    m_signIn->addAccount({u.id, u.phoneNumber, u.displayName, u.username, {}, {}, false, false});
    // The counter moves only when no token is given. With m_serial at 4, user "u1" gets
    // "access-u1-5".
    const QString token =
        accessToken.isEmpty() ? QStringLiteral("access-%1-%2").arg(u.id).arg(++m_serial) : accessToken;
    m_tokens.insert(token, u.id);
    m_signIn->grantToken(token, u.id);
    return token;
}

// Adds a further token for the user, as for a second device; earlier tokens stay valid. The token
// is stored on both sides, here and in the sign-in fake. An id known to neither side still gets
// one, but userOf then finds no account and the request ends as unauthorized.
QString FakeConversation::issueToken(const QString &userId)
{
    const QString token = QStringLiteral("access-%1-%2").arg(userId).arg(++m_serial);
    m_tokens.insert(token, userId);
    m_signIn->grantToken(token, userId);
    return token;
}

std::optional<QString> FakeConversation::userOfToken(const QString &token) const
{
    // Tokens handed out here are looked up first; the rest may come from a sign-in through the
    // fake's own routes.
    const auto it = m_tokens.constFind(token);
    if (it != m_tokens.cend())
        return *it;
    return m_signIn->userOfToken(token);
}

QStringList FakeConversation::userIds() const
{
    QStringList ids = m_users.keys();
    // Sorted so that the result does not depend on the key order of the map.
    ids.sort();
    return ids;
}

// Turns the Authorization header into a user id. The route handlers in installRoutes and chatRoute
// call it first, and nullopt makes them answer 401.
std::optional<QString> FakeConversation::userOf(const FakeRequest &request)
{
    const QByteArray auth = request.header("Authorization");
    if (!auth.startsWith("Bearer "))
        return std::nullopt;
    // Seven is the length of "Bearer " with its space; the rest is the token.
    const std::optional<QString> userId = userOfToken(QString::fromUtf8(auth.mid(7)));
    if (!userId)
        return std::nullopt;
    // An account signed in by code or QR becomes a user on its first request.
    if (!m_users.contains(*userId)) {
        const std::optional<FakeSignIn::Account> account = m_signIn->account(*userId);
        if (!account)
            return std::nullopt;
        m_users.insert(*userId,
                       {account->userId, account->displayName, account->phoneNumber, account->username});
        // Emitted after the insert, so a slot that adds chats or looks the user up finds it
        // already in m_users.
        emit userAdded(*userId);
    }
    return userId;
}

// Neither the constructor nor installRoutes calls this; a test that needs the user lookup has to
// ask for it. The id is checked against m_users, so an account from sign-in is found only after
// its first request has added it there.
void FakeConversation::serveUsers()
{
    m_server.route("GET", QStringLiteral("/api/v1/users/{id}"), [this](const FakeRequest &r) {
        const QString id = r.param(QStringLiteral("id"));
        if (!m_users.contains(id))
            return FakeResponse::error(404, QStringLiteral("user_not_found"),
                                       QStringLiteral("No such user."));
        return FakeResponse::data(userJson(id));
    });
}

QJsonObject FakeConversation::userJson(const QString &userId) const
{
    QJsonObject user{{QStringLiteral("id"), userId}};
    // The sign-in account wins over m_users, so a name changed there shows up in chats as well.
    // Empty names are left out rather than sent as empty strings, and an unknown id yields an
    // object with just "id".
    const std::optional<FakeSignIn::Account> account = m_signIn->account(userId);
    const QString name = account ? account->displayName : m_users.value(userId).displayName;
    const QString username = account ? account->username : m_users.value(userId).username;
    if (!name.isEmpty())
        user.insert(QStringLiteral("display_name"), name);
    if (!username.isEmpty())
        user.insert(QStringLiteral("username"), username);
    return user;
}

// --- chats ----------------------------------------------------------------------------------

FakeConversation::Chat *FakeConversation::chat(const QString &chatId)
{
    // The map's shared pointer owns the chat, so this raw pointer lasts until removeChat or until
    // a chat is added again under the same id. An unknown id gives nullptr.
    return m_chats.value(chatId).get();
}

const FakeConversation::Chat *FakeConversation::chat(const QString &chatId) const
{
    return m_chats.value(chatId).get();
}

QString FakeConversation::addDirectChat(const QString &userA, const QString &userB, const QString &chatId)
{
    auto c = std::make_shared<Chat>();
    c->id = chatId.isEmpty() ? QStringLiteral("chat-%1").arg(++m_serial) : chatId;
    c->type = QStringLiteral("direct");
    // The order matters to chatJson, which finds the peer by position in this pair.
    c->members = {userA, userB};
    c->createdAt = tick();
    // Reusing an id replaces the earlier chat with its messages and marks. Removing the id from
    // m_chatOrder before appending keeps it there once, now at the end.
    m_chats.insert(c->id, c);
    m_chatOrder.removeAll(c->id);
    m_chatOrder << c->id;
    return c->id;
}

QString FakeConversation::addGroupChat(const QString &name, const QStringList &memberIds,
                                       const QString &chatId)
{
    auto c = std::make_shared<Chat>();
    c->id = chatId.isEmpty() ? QStringLiteral("chat-%1").arg(++m_serial) : chatId;
    c->type = QStringLiteral("group");
    // The name goes into fields, the free part of a chat that chatJson starts from and updateChat
    // changes.
    c->fields.insert(QStringLiteral("name"), name);
    // Taken as given: nobody is added as a creator, so a user missing from memberIds gets
    // chat_not_found.
    c->members = memberIds;
    c->createdAt = tick();
    m_chats.insert(c->id, c);
    m_chatOrder.removeAll(c->id);
    m_chatOrder << c->id;
    return c->id;
}

// Sends no event. The type decides whether chatJson adds the peer fields, which only "direct"
// chats get.
void FakeConversation::setChatType(const QString &chatId, const QString &type)
{
    if (Chat *c = chat(chatId))
        c->type = type;
}

void FakeConversation::addMember(const QString &chatId, const QString &userId)
{
    // A member listed twice would get each pushed event twice, since pushToChat walks this list.
    if (Chat *c = chat(chatId); c && !c->members.contains(userId))
        c->members << userId;
}

void FakeConversation::removeMember(const QString &chatId, const QString &userId)
{
    // Only the membership ends. Marks, draft, preferences and hidden messages stay in the chat and
    // count again if the user is added back.
    if (Chat *c = chat(chatId))
        c->members.removeAll(userId);
}

// Map and order list have to change together: listChats and createDirect dereference the chat
// behind each id in m_chatOrder without a null test.
void FakeConversation::removeChat(const QString &chatId)
{
    m_chats.remove(chatId);
    m_chatOrder.removeAll(chatId);
}

QStringList FakeConversation::members(const QString &chatId) const
{
    const Chat *c = chat(chatId);
    return c ? c->members : QStringList();
}

QStringList FakeConversation::chatIds() const
{
    return m_chatOrder;
}

bool FakeConversation::hasChat(const QString &chatId) const
{
    return m_chats.contains(chatId);
}

// Builds the chat as one user sees it: unread count, last message, peer, preferences and draft
// differ between members. An unknown chat gives an empty object.
QJsonObject FakeConversation::chatJson(const QString &chatId, const QString &userId) const
{
    const Chat *c = chat(chatId);
    if (!c)
        return {};
    // The free fields go in first, so the computed values below replace a field of the same name
    // set through updateChat.
    QJsonObject json = c->fields;
    json.insert(QStringLiteral("id"), c->id);
    json.insert(QStringLiteral("type"), c->type);
    json.insert(QStringLiteral("created_at"), c->createdAt);
    json.insert(QStringLiteral("member_count"), c->members.size());
    json.insert(QStringLiteral("last_sequence"), c->lastSequence);
    const qint64 myRead = c->read.value(userId);
    qint64 unread = 0;
    const QSet<QString> hidden = c->hidden.value(userId);
    std::optional<QJsonObject> last;
    // One pass finds both the preview and the unread count. With a read mark of 3 and the messages
    // 4 (the user's own), 5 (someone else's) and 6 (deleted), 4 is not unread, 5 makes the count 1
    // and 6 is skipped, so the preview shows 5.
    for (const QJsonObject &m : c->messages) {
        if (hidden.contains(m.value(QStringLiteral("id")).toString()) ||
            m.contains(QStringLiteral("deleted_at")))
            continue;
        last = m;
        if (m.value(QStringLiteral("sequence")).toInteger() > myRead &&
            m.value(QStringLiteral("sender_id")).toString() != userId)
            ++unread;
    }
    json.insert(QStringLiteral("unread_count"), unread);
    json.insert(QStringLiteral("unread_mentions_count"), 0);
    // Without a visible message both last_message and last_message_at are absent, not null.
    if (last) {
        const QString sender = last->value(QStringLiteral("sender_id")).toString();
        QJsonObject preview{{QStringLiteral("id"), last->value(QStringLiteral("id"))},
                            {QStringLiteral("sender_id"), sender},
                            {QStringLiteral("is_mine"), sender == userId},
                            {QStringLiteral("type"), last->value(QStringLiteral("type"))},
                            {QStringLiteral("sequence"), last->value(QStringLiteral("sequence"))},
                            {QStringLiteral("created_at"), last->value(QStringLiteral("created_at"))}};
        if (last->contains(QStringLiteral("body")))
            preview.insert(QStringLiteral("body"), last->value(QStringLiteral("body")));
        if (last->contains(QStringLiteral("thumbnail_url")))
            preview.insert(QStringLiteral("thumbnail_url"), last->value(QStringLiteral("thumbnail_url")));
        const QString senderName = userJson(sender).value(QStringLiteral("display_name")).toString();
        if (!senderName.isEmpty())
            preview.insert(QStringLiteral("sender_name"), senderName);
        json.insert(QStringLiteral("last_message"), preview);
        json.insert(QStringLiteral("last_message_at"), last->value(QStringLiteral("created_at")));
    }
    if (c->type == QLatin1String("direct")) {
        // In {u1, u2} the viewer u1 is at 0 and gets index 1; u2 is at 1 and gets index 0. In a
        // chat with oneself, {u1, u1}, index 1 is again u1.
        const QString peer = c->members.value(c->members.indexOf(userId) == 0 ? 1 : 0);
        json.insert(QStringLiteral("peer"), userJson(peer));
        json.insert(QStringLiteral("peer_last_read_sequence"), c->read.value(peer));
        json.insert(QStringLiteral("peer_last_delivered_sequence"), c->delivered.value(peer));
    }
    // Preferences come after the fields and replace equal keys, which keeps "archived" and
    // "pinned" personal to the viewer.
    const QJsonObject prefs = c->preferences.value(userId);
    for (auto it = prefs.begin(); it != prefs.end(); ++it)
        json.insert(it.key(), it.value());
    if (const auto d = c->drafts.constFind(userId); d != c->drafts.cend())
        json.insert(QStringLiteral("draft"), QJsonObject{{QStringLiteral("body"), *d}});
    return json;
}

// Merges the changes into the chat's free fields and tells its members. The event carries just the
// changed keys and the chat id, so a client has to merge it as well instead of replacing its chat.
void FakeConversation::updateChat(const QString &chatId, const QJsonObject &changes)
{
    Chat *c = chat(chatId);
    if (!c)
        return;
    for (auto it = changes.begin(); it != changes.end(); ++it)
        c->fields.insert(it.key(), it.value());
    QJsonObject data = changes;
    data.insert(kChatId, chatId);
    pushToChat(chatId, QStringLiteral("chat.updated"), data);
}

// --- messages -------------------------------------------------------------------------------

QString FakeConversation::tick()
{
    // Strictly rising, so "changed since" never misses a change made in the same millisecond.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // If the clock stands at .250 and the system still says .250, the result is .251. A system
    // clock set back does not turn it back either.
    m_clock = now > m_clock ? now : m_clock.addMSecs(1);
    return m_clock.toString(Qt::ISODateWithMs);
}

// The single place where messages come into being, used by addMessage and sendMessage. It sends no
// socket event; callers that want one push "message.new" themselves. Ids, chat, sender and
// sequence overwrite whatever the fields held under those keys.
QJsonObject FakeConversation::store(Chat &c, const QString &senderId, const QJsonObject &fields)
{
    QJsonObject message = fields;
    message.insert(QStringLiteral("id"), QStringLiteral("msg-%1").arg(++m_serial));
    message.insert(kChatId, c.id);
    message.insert(QStringLiteral("sender_id"), senderId);
    // Messages are appended in the order of this number and are not taken out again, so c.messages
    // stays sorted by sequence. Paging and the choice of the last message depend on that.
    message.insert(QStringLiteral("sequence"), ++c.lastSequence);
    if (!message.value(QStringLiteral("type")).isString())
        message.insert(QStringLiteral("type"), QStringLiteral("text"));
    // Taken even if the message brings its own "created_at", because changedAt needs the moment of
    // storing: a message dated last week still counts as a fresh change for sync.
    const QString now = tick();
    // History set up with a "created_at" of its own keeps it (threads spanning days).
    if (!message.value(QStringLiteral("created_at")).isString())
        message.insert(QStringLiteral("created_at"), now);
    c.messages << message;
    c.changedAt.insert(message.value(QStringLiteral("id")).toString(), *timeOf(now));
    // The sender is part of the key, so two users who happen to pick the same client id do not get
    // each other's message. sendMessage has to build the key the same way.
    const QString clientId = message.value(QStringLiteral("client_message_id")).toString();
    if (!clientId.isEmpty())
        c.byClientId.insert(senderId + QLatin1Char('\n') + clientId,
                            message.value(QStringLiteral("id")).toString());
    // Whoever writes has read everything before it.
    c.read[senderId] = c.lastSequence;
    // Comes after the message, its change time and the sender's read mark are in place, but before
    // the caller pushes "message.new".
    emit messageStored(message);
    return message;
}

// Stores a message without telling sockets, for history that exists before a client connects. A
// "body" in extra, even null, takes precedence over text.
QJsonObject FakeConversation::addMessage(const QString &chatId, const QString &senderId, const QString &text,
                                         const QJsonObject &extra)
{
    Chat *c = chat(chatId);
    if (!c)
        return {};
    QJsonObject fields = extra;
    if (!fields.contains(QStringLiteral("body")))
        fields.insert(QStringLiteral("body"), text);
    return store(*c, senderId, fields);
}

QJsonObject FakeConversation::postAs(const QString &userId, const QString &chatId, const QString &text,
                                     const QJsonObject &extra)
{
    // Unlike addMessage alone, this reaches connected clients. The sender's own sockets get the
    // event too, since pushToChat leaves nobody out.
    const QJsonObject message = addMessage(chatId, userId, text, extra);
    if (!message.isEmpty())
        pushToChat(chatId, QStringLiteral("message.new"), message);
    return message;
}

QJsonObject FakeConversation::editMessage(const QString &chatId, const QString &messageId,
                                          const QString &text)
{
    Chat *c = chat(chatId);
    // An unknown chat and an unknown message both end up as -1 and give an empty object, with no
    // event.
    const int index = c ? c->indexOf(messageId) : -1;
    if (index < 0)
        return {};
    QJsonObject &message = c->messages[index];
    const QString now = tick();
    message.insert(QStringLiteral("body"), text);
    message.insert(QStringLiteral("edited_at"), now);
    // Without a new change time, sync with changed_since would not report the edit to a client
    // that was offline, because the sequence stays the same.
    c->changedAt.insert(messageId, *timeOf(now));
    // Copied out of the list before the push, so the event and the return value are the same
    // snapshot.
    const QJsonObject edited = message;
    pushToChat(chatId, QStringLiteral("message.edited"), edited);
    return edited;
}

// The message stays in the list as a marker with "deleted_at". Keeping it lets sync carry the
// deletion to clients that missed the event, while chatJson and visibleMessages pass over it.
// Sender rights are checked by deleteByRequest, not here.
QJsonObject FakeConversation::deleteForEveryone(const QString &chatId, const QString &messageId)
{
    Chat *c = chat(chatId);
    const int index = c ? c->indexOf(messageId) : -1;
    if (index < 0)
        return {};
    QJsonObject &message = c->messages[index];
    const QString now = tick();
    message.remove(QStringLiteral("body"));
    message.remove(QStringLiteral("entities"));
    message.insert(QStringLiteral("deleted_at"), now);
    c->changedAt.insert(messageId, *timeOf(now));
    const QJsonObject deleted = message;
    pushToChat(chatId, QStringLiteral("message.deleted"), deleted);
    return deleted;
}

QList<QJsonObject> FakeConversation::messages(const QString &chatId) const
{
    const Chat *c = chat(chatId);
    return c ? c->messages : QList<QJsonObject>();
}

// Gives the stored row, including messages deleted for everyone or hidden by some user;
// visibleMessages is the filtered view.
std::optional<QJsonObject> FakeConversation::message(const QString &chatId, const QString &messageId) const
{
    const Chat *c = chat(chatId);
    const int index = c ? c->indexOf(messageId) : -1;
    if (index < 0)
        return std::nullopt;
    return c->messages[index];
}

qint64 FakeConversation::lastSequence(const QString &chatId) const
{
    const Chat *c = chat(chatId);
    return c ? c->lastSequence : 0;
}

// Messages as one user sees them, oldest first. Without topicId the whole chat is taken; with one,
// just the messages carrying that topic. listMessages computes its pages on this filtered list, so
// hidden rows do not shrink a page.
QList<QJsonObject> FakeConversation::visibleMessages(const Chat &c, const QString &userId,
                                                     const std::optional<QString> &topicId) const
{
    const QSet<QString> hidden = c.hidden.value(userId);
    QList<QJsonObject> out;
    for (const QJsonObject &m : c.messages) {
        if (hidden.contains(m.value(QStringLiteral("id")).toString()) ||
            m.contains(QStringLiteral("deleted_at")))
            continue;
        if (topicId && m.value(QStringLiteral("topic_id")).toString() != *topicId)
            continue;
        out << m;
    }
    return out;
}

// --- marks, drafts, typing ------------------------------------------------------------------

qint64 FakeConversation::readMark(const QString &chatId, const QString &userId) const
{
    const Chat *c = chat(chatId);
    return c ? c->read.value(userId) : 0;
}

qint64 FakeConversation::deliveredMark(const QString &chatId, const QString &userId) const
{
    const Chat *c = chat(chatId);
    return c ? c->delivered.value(userId) : 0;
}

void FakeConversation::raiseRead(Chat &c, const QString &userId, qint64 sequence)
{
    // A mark cannot pass the last message. With eight messages and a mark of 5, a request for 20
    // sets 8 and pushes 8.
    sequence = std::min(sequence, c.lastSequence);
    // Marks only rise. A repeated or lower value changes nothing and sends no event.
    if (sequence <= c.read.value(userId))
        return;
    c.read[userId] = sequence;
    // Read implies delivered.
    if (sequence > c.delivered.value(userId))
        c.delivered[userId] = sequence;
    // Goes to the reader as well, so the account's other devices can lower their unread count. A
    // delivered mark raised along with it gets no event of its own.
    pushToChat(c.id, QStringLiteral("message.read"), {{kChatId, c.id}, {kUserId, userId}, {kUpTo, sequence}});
}

// Follows the rules of raiseRead, limited to the last sequence and never falling, but leaves the
// read mark alone.
void FakeConversation::raiseDelivered(Chat &c, const QString &userId, qint64 sequence)
{
    sequence = std::min(sequence, c.lastSequence);
    if (sequence <= c.delivered.value(userId))
        return;
    c.delivered[userId] = sequence;
    pushToChat(c.id, QStringLiteral("message.delivered"),
               {{kChatId, c.id}, {kUserId, userId}, {kUpTo, sequence}});
}

void FakeConversation::readAs(const QString &userId, const QString &chatId, qint64 upToSequence)
{
    if (Chat *c = chat(chatId))
        raiseRead(*c, userId, upToSequence);
}

// nullopt means no draft at all; a draft saved with empty text comes back as an empty string.
std::optional<QString> FakeConversation::draft(const QString &chatId, const QString &userId) const
{
    const Chat *c = chat(chatId);
    if (!c || !c->drafts.contains(userId))
        return std::nullopt;
    return c->drafts.value(userId);
}

void FakeConversation::setTyping(const QString &userId, const QString &chatId, bool typing)
{
    const Chat *c = chat(chatId);
    if (!c)
        return;
    const QString event = typing ? QStringLiteral("typing.started") : QStringLiteral("typing.stopped");
    // The typing user is left out, so pushToChat does not fit here. Nothing is stored: a member
    // who connects later does not learn of it.
    for (const QString &member : c->members)
        if (member != userId)
            pushToUser(member, event, {{kChatId, chatId}, {kUserId, userId}});
}

// --- events ---------------------------------------------------------------------------------

void FakeConversation::pushToChat(const QString &chatId, const QString &event, const QJsonObject &data)
{
    const Chat *c = chat(chatId);
    if (!c)
        return;
    // Each member gets the same data, so nothing that depends on the viewer, such as "is_mine",
    // belongs in it.
    for (const QString &member : c->members)
        pushToUser(member, event, data);
}

void FakeConversation::pushToUser(const QString &userId, const QString &event, const QJsonObject &data)
{
    // Events for an offline user are dropped, not queued. The sockets stay open, which lets a test
    // make a client miss events and then catch up through sync.
    if (m_offline.contains(userId))
        return;
    for (FakeWebSocket *socket : socketsOf(userId))
        socket->sendEvent(event, data);
}

void FakeConversation::setOffline(const QString &userId, bool offline)
{
    if (offline)
        m_offline.insert(userId);
    else
        m_offline.remove(userId);
}

QList<FakeWebSocket *> FakeConversation::socketsOf(const QString &userId) const
{
    QList<FakeWebSocket *> sockets;
    // Closed sockets may still be listed by the server until they are destroyed, hence the test
    // for isOpen.
    for (FakeWebSocket *socket : m_server.webSockets())
        if (socket->isOpen() && m_socketUsers.value(socket) == userId)
            sockets << socket;
    return sockets;
}

QString FakeConversation::userOfSocket(const FakeWebSocket *socket) const
{
    return m_socketUsers.value(socket);
}

// Waits until the user has at least count open sockets and gives the last of them in the server's
// order, or nullptr when time runs out. A count of 2 waits for a second device next to the first.
FakeWebSocket *FakeConversation::waitForSocketOf(const QString &userId, int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // qWait keeps the event loop running; a plain sleep would block the very connection being
    // waited for.
    while (socketsOf(userId).size() < count && !deadline.hasExpired())
        QTest::qWait(10);
    const QList<FakeWebSocket *> sockets = socketsOf(userId);
    return sockets.size() >= count ? sockets.last() : nullptr;
}

// Looks at the ticket without using it up, which onSocket does once the socket exists. nullopt
// lets the upgrade go on; a response takes its place.
std::optional<FakeResponse> FakeConversation::acceptUpgrade(const FakeRequest &request)
{
    if (!m_tickets.contains(request.queryItem(QStringLiteral("ticket"))))
        return FakeResponse::error(401, QStringLiteral("invalid_ticket"), QStringLiteral("Unknown ticket."));
    return std::nullopt;
}

void FakeConversation::onSocket(FakeWebSocket *socket)
{
    // take() removes the ticket, so it is good for one connection and a reconnecting client has to
    // request a new one.
    const QString userId = m_tickets.take(socket->queryItem(QStringLiteral("ticket")));
    if (userId.isEmpty())
        return;
    m_socketUsers.insert(socket, userId);
    // The map is keyed by address. An entry left behind could give a later socket at the same
    // address the wrong user.
    connect(socket, &QObject::destroyed, this, [this, socket] { m_socketUsers.remove(socket); });
    // Sent after the socket is registered, so a client that reacts to it at once is already known
    // to onSocketText.
    socket->sendEvent(QStringLiteral("connection.ready"),
                      {{QStringLiteral("protocol_version"), 3}, {QStringLiteral("max_protocol_version"), 3}});
}

void FakeConversation::onSocketText(FakeWebSocket *socket, const QString &text)
{
    const QString userId = m_socketUsers.value(socket);
    // Text that is not a JSON object gives an empty one, hence an empty event name, and the frame
    // is dropped below.
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString event = frame.value(QStringLiteral("event")).toString();
    const QJsonObject data = frame.value(QStringLiteral("data")).toObject();
    if (userId.isEmpty() || event.isEmpty())
        return;
    Chat *c = chat(data.value(kChatId).toString());
    // Frames about a chat take effect only for its members. Events not handled here change nothing
    // but are still reported through clientEvent.
    if (c && c->members.contains(userId)) {
        if (event == QLatin1String("message.delivered")) {
            // A missing or fractional sequence leaves the mark as it is, though the signal below
            // is still emitted.
            if (const auto upTo = integerOf(data.value(kUpTo)))
                raiseDelivered(*c, userId, *upTo);
        } else if (event == QLatin1String("typing.started") || event == QLatin1String("typing.stopped")) {
            setTyping(userId, c->id, event == QLatin1String("typing.started"));
        }
    }
    // Emitted last, so a test reacting to the signal sees the marks already raised.
    emit clientEvent(userId, event, data);
}

// --- faults ---------------------------------------------------------------------------------

void FakeConversation::failNextSends(int count, SendFault fault)
{
    // Faults form a queue and each send takes one from the front. Two calls, one fault of each
    // kind, hit the next two sends in that order.
    for (int i = 0; i < count; ++i)
        m_sendFaults << fault;
}

void FakeConversation::holdNextSends(int count)
{
    // Adds to holds not yet used: asking for 1 and then 2 holds three sends.
    m_holdSends += count;
}

int FakeConversation::releaseHeldSends()
{
    int answered = 0;
    // The list is emptied before the first answer goes out, so a send held meanwhile waits for the
    // next release instead of disturbing this loop. The result counts the answers that
    // answerPending accepted.
    for (const Held &held : std::exchange(m_held, {}))
        answered += m_server.answerPending(held.requestId, FakeResponse::data(held.message)) ? 1 : 0;
    return answered;
}

// --- routes ---------------------------------------------------------------------------------

void FakeConversation::chatRoute(const QByteArray &method, const QString &pattern, ChatHandler handler)
{
    // Shared entry of the chat handlers: first the user (401), then the chat and membership (404).
    // Handlers may therefore rely on a known user and on a chat that has that user as a member.
    addRoute(method, pattern, [this, handler](const FakeRequest &r) {
        const std::optional<QString> me = userOf(r);
        if (!me)
            return unauthorized();
        Chat *c = chat(r.param(QStringLiteral("id")));
        if (!c || !c->members.contains(*me))
            return chatNotFound();
        return (this->*handler)(r, *me, *c);
    });
}

// Registers what the constructor offers from the start. Routes without a chat get the user check
// from userRoute, those below a chat the fuller check from chatRoute.
void FakeConversation::installRoutes()
{
    // Routes that need only the user.
    const auto userRoute = [this](const QByteArray &method, const QString &pattern,
                                  std::function<FakeResponse(const FakeRequest &, const QString &)> handler) {
        addRoute(method, pattern, [this, handler](const FakeRequest &r) {
            const std::optional<QString> me = userOf(r);
            return me ? handler(r, *me) : unauthorized();
        });
    };
    userRoute("POST", QStringLiteral("/api/v1/ws/ticket"), [this](const FakeRequest &, const QString &me) {
        // A random ticket tied to the user who asked. The socket's URL carries it in place of the
        // bearer token, and onSocket maps it back to the user.
        const QString ticket = QUuid::createUuid().toString(QUuid::Id128);
        m_tickets.insert(ticket, me);
        return FakeResponse::data(QJsonObject{{QStringLiteral("ticket"), ticket}});
    });
    userRoute("GET", QStringLiteral("/api/v1/chats"),
              [this](const FakeRequest &r, const QString &me) { return listChats(r, me); });
    userRoute("POST", QStringLiteral("/api/v1/chats"),
              [this](const FakeRequest &r, const QString &me) { return createDirect(r, me); });
    userRoute("GET", QStringLiteral("/api/v1/chats/requests/count"),
              [](const FakeRequest &, const QString &) {
                  return FakeResponse::data(QJsonObject{{QStringLiteral("count"), 0}});
              });
    // This path also fits "/api/v1/chats/{id}", where "removed" would be taken for a chat id and
    // answered with chat_not_found.
    userRoute("GET", QStringLiteral("/api/v1/chats/removed"), [this](const FakeRequest &, const QString &) {
        return FakeResponse::data(QJsonObject{{QStringLiteral("removed_chat_ids"), QJsonArray()},
                                              {QStringLiteral("synced_at"), tick()}});
    });
    userRoute("DELETE", QStringLiteral("/api/v1/drafts"), [this](const FakeRequest &, const QString &me) {
        int cleared = 0;
        for (const auto &c : std::as_const(m_chats)) {
            // remove() tells whether there was a draft, so chats without one are neither counted
            // nor announced. The null body in the event means the draft is gone.
            if (c->drafts.remove(me)) {
                ++cleared;
                pushToUser(me, QStringLiteral("draft.updated"),
                           {{kChatId, c->id}, {QStringLiteral("body"), QJsonValue()}});
            }
        }
        return FakeResponse::data(QJsonObject{{QStringLiteral("cleared"), cleared}});
    });

    // Written out instead of using chatRoute because chatJson is no request handler; the checks
    // and their order are the same.
    addRoute("GET", QStringLiteral("/api/v1/chats/{id}"), [this](const FakeRequest &r) {
        const std::optional<QString> me = userOf(r);
        if (!me)
            return unauthorized();
        const Chat *c = chat(r.param(QStringLiteral("id")));
        if (!c || !c->members.contains(*me))
            return chatNotFound();
        return FakeResponse::data(chatJson(c->id, *me));
    });
    chatRoute("GET", QStringLiteral("/api/v1/chats/{id}/messages"), &FakeConversation::listMessages);
    chatRoute("POST", QStringLiteral("/api/v1/chats/{id}/messages"), &FakeConversation::sendMessage);
    chatRoute("GET", QStringLiteral("/api/v1/chats/{id}/messages/{mid}"), &FakeConversation::getOne);
    chatRoute("PATCH", QStringLiteral("/api/v1/chats/{id}/messages/{mid}"), &FakeConversation::editByRequest);
    chatRoute("DELETE", QStringLiteral("/api/v1/chats/{id}/messages/{mid}"),
              &FakeConversation::deleteByRequest);
    chatRoute("GET", QStringLiteral("/api/v1/chats/{id}/sync"), &FakeConversation::sync);
    chatRoute("PATCH", QStringLiteral("/api/v1/chats/{id}/preferences"), &FakeConversation::preferences);
    chatRoute("PUT", QStringLiteral("/api/v1/chats/{id}/draft"), &FakeConversation::draftRequest);
    // The same handler as for PUT; it tells the two apart by the request's method.
    chatRoute("DELETE", QStringLiteral("/api/v1/chats/{id}/draft"), &FakeConversation::draftRequest);
    chatRoute("POST", QStringLiteral("/api/v1/chats/{id}/read"), &FakeConversation::readRequest);
}

FakeResponse FakeConversation::listChats(const FakeRequest &r, const QString &me)
{
    // Without the parameter this is false, so archived chats appear only when asked for, and then
    // without the others.
    const bool archived = r.queryItem(QStringLiteral("archived")) == QLatin1String("true");
    // Message requests are only listed: the chats of the conversation were all accepted.
    if (r.queryItem(QStringLiteral("requests")) == QLatin1String("true"))
        return FakeResponse::page(requestChats);
    QList<QJsonObject> rows;
    for (const QString &id : std::as_const(m_chatOrder)) {
        const Chat *c = chat(id);
        if (!c->members.contains(me))
            continue;
        const QJsonObject row = chatJson(id, me);
        if (row.value(QStringLiteral("archived")).toBool() == archived)
            rows << row;
    }
    // Pinned first, then the latest activity first.
    const auto activity = [this](const QJsonObject &row) {
        return chat(row.value(QStringLiteral("id")).toString())->activity();
    };
    // The stable sort leaves chats with equal pin state and activity in the order of m_chatOrder,
    // so pages do not shift between requests.
    std::stable_sort(rows.begin(), rows.end(), [&](const QJsonObject &a, const QJsonObject &b) {
        const bool pa = a.value(QStringLiteral("pinned")).toBool();
        const bool pb = b.value(QStringLiteral("pinned")).toBool();
        if (pa != pb)
            return pa;
        return activity(a) > activity(b);
    });
    qint64 offset = 0;
    const QString cursor = r.queryItem(QStringLiteral("cursor"));
    if (!cursor.isEmpty()) {
        const std::optional<qint64> given = cursorSequence(cursor, QLatin1Char('o'));
        // The sign is checked here because cursorSequence lets "o-3" through, and a negative
        // offset would index before the first row.
        if (!given || *given < 0)
            return badRequest(QStringLiteral("invalid_cursor"), QStringLiteral("Bad cursor."));
        offset = *given;
    }
    QJsonArray items;
    for (qint64 i = offset; i < rows.size() && i < offset + chatPageSize; ++i)
        items.append(rows[i]);
    // Cursors here are offsets. With 45 rows and a page size of 20 the pages start at 0, 20 and
    // 40; the first two name "o20" and "o40", and at 40 the sum 60 is past the end, so none
    // follows.
    const bool more = offset + chatPageSize < rows.size();
    return FakeResponse::page(items, more ? QStringLiteral("o%1").arg(offset + chatPageSize) : QString());
}

// Opens the direct chat with a user or gives the existing one, so asking twice does not create a
// second chat. The peer gets no event about a new chat.
FakeResponse FakeConversation::createDirect(const FakeRequest &r, const QString &me)
{
    const QString peer = r.jsonObject().value(QStringLiteral("peer_user_id")).toString();
    if (!m_users.contains(peer))
        return FakeResponse::error(404, QStringLiteral("user_not_found"), QStringLiteral("No such user."));
    for (const QString &id : std::as_const(m_chatOrder)) {
        const Chat *c = chat(id);
        // When the peer is the caller, both contains() tests hold for each of the caller's direct
        // chats. Counting the caller twice in the members picks out the chat with oneself.
        if (c->type == QLatin1String("direct") && c->members.contains(me) && c->members.contains(peer) &&
            (peer != me || c->members.count(me) == 2))
            return FakeResponse::data(chatJson(id, me));
    }
    return FakeResponse::data(chatJson(addDirectChat(me, peer), me));
}

// Pages through the visible messages in one of three ways: around a message, after a sequence, or
// backwards from a cursor or the end. Each way sets a half-open range [start, end) of the
// oldest-first list, which is then sent newest first.
FakeResponse FakeConversation::listMessages(const FakeRequest &r, const QString &me, Chat &c)
{
    const std::optional<QString> topic = r.hasQueryItem(QStringLiteral("topic_id"))
                                             ? std::optional<QString>(r.queryItem(QStringLiteral("topic_id")))
                                             : std::nullopt;
    const QList<QJsonObject> visible = visibleMessages(c, me, topic);
    const auto sequenceAt = [&](qsizetype i) {
        return visible[i].value(QStringLiteral("sequence")).toInteger();
    };
    const qsizetype size = visible.size();
    // At least 1, so a page size of zero still moves forward.
    const qsizetype n = std::max(1, messagePageSize);
    qsizetype start = 0;
    qsizetype end = size;
    // Index of the first message with a higher sequence, or size if there is none. It compares
    // sequences instead of looking for an exact match, so a cursor still works after its message
    // was hidden or deleted.
    const auto firstAbove = [&](qint64 sequence) {
        qsizetype i = 0;
        while (i < size && sequenceAt(i) <= sequence)
            ++i;
        return i;
    };
    if (r.hasQueryItem(QStringLiteral("around"))) {
        const QString target = r.queryItem(QStringLiteral("around"));
        qsizetype at = -1;
        for (qsizetype i = 0; i < size; ++i)
            if (visible[i].value(QStringLiteral("id")).toString() == target)
                at = i;
        if (at < 0)
            return messageNotFound();
        // Centres the page on the target and then moves it back if the end cuts it short. With ten
        // messages, n of 4 and the target at index 9, start is 7, end is limited to 10 and start
        // becomes 6, so the page stays full.
        start = std::max<qsizetype>(0, at - n / 2);
        end = std::min(size, start + n);
        start = std::max<qsizetype>(0, end - n);
    } else if (r.hasQueryItem(QStringLiteral("after"))) {
        const std::optional<qint64> after =
            cursorSequence(r.queryItem(QStringLiteral("after")), QLatin1Char('a'));
        if (!after)
            return badRequest(QStringLiteral("invalid_cursor"), QStringLiteral("Bad cursor."));
        start = firstAbove(*after);
        // Takes the oldest of the newer messages, so a client walking forward meets no gap.
        end = std::min(size, start + n);
    } else {
        if (r.hasQueryItem(QStringLiteral("cursor"))) {
            const std::optional<qint64> before =
                cursorSequence(r.queryItem(QStringLiteral("cursor")), QLatin1Char('b'));
            if (!before)
                return badRequest(QStringLiteral("invalid_cursor"), QStringLiteral("Bad cursor."));
            // One less because the cursor's own message belongs to the page before: "b7" looks for
            // the first sequence above 6, which is 7, and end leaves it out.
            end = firstAbove(*before - 1);
        }
        // With sequences 1 to 10 and n of 4, no cursor gives start 6 and the messages 7 to 10;
        // "b7" then gives end 6, start 2 and the messages 3 to 6.
        start = std::max<qsizetype>(0, end - n);
    }
    QJsonArray items;
    for (qsizetype i = end - 1; i >= start; --i)
        items.append(visible[i]);
    const QString next = start > 0 ? QStringLiteral("b%1").arg(sequenceAt(start)) : QString();
    // The test for end > 0 covers a cursor older than the first visible message: the page is empty
    // then, and end - 1 would be no valid index.
    const QString prev = end < size && end > 0 ? QStringLiteral("a%1").arg(sequenceAt(end - 1)) : QString();
    return FakeResponse::page(items, next, prev);
}

// Stores a message from a client and pushes it, with the faults and holds a test has asked for.
// The order is what makes them useful: a lost request returns before anything is stored, a lost or
// held answer only afterwards.
FakeResponse FakeConversation::sendMessage(const FakeRequest &r, const QString &me, Chat &c)
{
    // Taken before the body is looked at, so a send refused as empty uses up its fault as well.
    const std::optional<SendFault> fault =
        m_sendFaults.isEmpty() ? std::nullopt : std::optional<SendFault>(m_sendFaults.takeFirst());
    // Head and half a body, then the connection ends: the client cannot take
    // it for an answer, and the transport does not repeat it by itself.
    if (fault == SendFault::RequestLost)
        return FakeResponse::data(QJsonObject{{QStringLiteral("lost"), true}})
            .withFault(FakeFault::cutBody());

    const QJsonObject body = r.jsonObject();
    const QString type = body.value(QStringLiteral("type")).toString(QStringLiteral("text"));
    // Only text messages need a body, and blanks alone do not count as one. Other types, such as
    // those with a sticker or media id, may come without.
    if (type == QLatin1String("text") && body.value(QStringLiteral("body")).toString().trimmed().isEmpty())
        return badRequest(QStringLiteral("empty_message"), QStringLiteral("The message is empty."));

    // A retry of a send the server already has gives the stored message back.
    const QString clientId = body.value(QStringLiteral("client_message_id")).toString();
    const QString known =
        clientId.isEmpty() ? QString() : c.byClientId.value(me + QLatin1Char('\n') + clientId);
    QJsonObject message;
    if (!known.isEmpty()) {
        // The row as it is now, including later edits. The branch neither stores nor pushes, so
        // other members do not see the message twice.
        message = c.messages.value(c.indexOf(known));
    } else {
        QJsonObject fields;
        // Only these keys are taken over. A client cannot set "created_at" or "deleted_at" through
        // a send.
        for (const char *key : {"type", "body", "reply_to_message_id", "topic_id", "client_message_id",
                                "entities", "media_id", "sticker_id", "album_id", "video_kind"})
            if (body.contains(QLatin1String(key)))
                fields.insert(QLatin1String(key), body.value(QLatin1String(key)));
        message = store(c, me, fields);
        pushToChat(c.id, QStringLiteral("message.new"), message);
    }
    // The message is stored and the members have been told, but the sender cannot know. A retry
    // with the same client_message_id ends in the branch for known messages above.
    if (fault == SendFault::AnswerLost)
        return FakeResponse::data(message).withFault(FakeFault::cutBody());
    // Only the answer waits: the sender's sockets can get "message.new" before the request is
    // answered. The copy kept in m_held is what releaseHeldSends sends, whatever happens to the
    // message in between.
    if (m_holdSends > 0) {
        --m_holdSends;
        m_held << Held{r.id, message};
        return FakeResponse::later();
    }
    return FakeResponse::data(message);
}

FakeResponse FakeConversation::getOne(const FakeRequest &r, const QString &me, Chat &c)
{
    const QString id = r.param(QStringLiteral("mid"));
    const int index = c.indexOf(id);
    // Messages hidden by the caller count as missing, while one deleted for everyone is still
    // given, with its "deleted_at".
    if (index < 0 || c.hidden.value(me).contains(id))
        return messageNotFound();
    return FakeResponse::data(c.messages[index]);
}

FakeResponse FakeConversation::editByRequest(const FakeRequest &r, const QString &me, Chat &c)
{
    const QString id = r.param(QStringLiteral("mid"));
    const int index = c.indexOf(id);
    if (index < 0 || c.messages[index].contains(QStringLiteral("deleted_at")))
        return messageNotFound();
    if (c.messages[index].value(QStringLiteral("sender_id")).toString() != me)
        return FakeResponse::error(403, QStringLiteral("forbidden"),
                                   QStringLiteral("Only the sender can edit."));
    const QJsonObject body = r.jsonObject();
    // Entities belong to the old text, so an edit without them removes them. This happens before
    // editMessage, whose event and answer then carry the new state.
    if (body.contains(QStringLiteral("entities")))
        c.messages[index].insert(QStringLiteral("entities"), body.value(QStringLiteral("entities")));
    else
        c.messages[index].remove(QStringLiteral("entities"));
    return FakeResponse::data(editMessage(c.id, id, body.value(QStringLiteral("body")).toString()));
}

FakeResponse FakeConversation::deleteByRequest(const FakeRequest &r, const QString &me, Chat &c)
{
    const QString id = r.param(QStringLiteral("mid"));
    const int index = c.indexOf(id);
    if (index < 0)
        return messageNotFound();
    // "for=everyone" deletes for the whole chat and is left to the sender; without it, a member
    // hides the message from their own view only.
    if (r.queryItem(QStringLiteral("for")) == QLatin1String("everyone")) {
        if (c.messages[index].value(QStringLiteral("sender_id")).toString() != me)
            return FakeResponse::error(403, QStringLiteral("forbidden"),
                                       QStringLiteral("Only the sender can."));
        return FakeResponse::data(deleteForEveryone(c.id, id));
    }
    // No event is pushed for hiding. The account's other devices learn of it from
    // "hidden_message_ids" in sync.
    c.hidden[me].insert(id);
    c.changedAt.insert(id, *timeOf(tick()));
    return FakeResponse::noContent();
}

// Lets a client catch up after missed events: messages above after_sequence, plus older ones
// changed since a given time, with read marks and hidden ids.
FakeResponse FakeConversation::sync(const FakeRequest &r, const QString &me, Chat &c)
{
    bool ok = false;
    // A missing parameter is an empty string, which does not parse, so it is refused like text
    // that is no number.
    const qint64 after = r.queryItem(QStringLiteral("after_sequence")).toLongLong(&ok);
    if (!ok)
        return badRequest(QStringLiteral("validation_error"), QStringLiteral("after_sequence is required."));
    std::optional<QDateTime> since;
    if (r.hasQueryItem(QStringLiteral("changed_since"))) {
        since = timeOf(r.queryItem(QStringLiteral("changed_since")));
        if (!since)
            return badRequest(QStringLiteral("validation_error"),
                              QStringLiteral("changed_since is no time."));
    }
    const QSet<QString> hidden = c.hidden.value(me);
    QJsonArray messages;
    int newer = 0;
    for (const QJsonObject &m : std::as_const(c.messages)) {
        const QString id = m.value(QStringLiteral("id")).toString();
        if (hidden.contains(id))
            continue;
        const bool isNew = m.value(QStringLiteral("sequence")).toInteger() > after;
        // Strictly later, which fits tick(): no two changes share a time, so one stamped exactly
        // at changed_since was already covered.
        const bool changed = since && c.changedAt.value(id) > *since;
        // The limit applies to new messages only. With after 10, a page size of 2, new messages 11
        // to 13 and an edited 7, the answer holds 7, 11 and 12; "last_sequence" 13 shows that more
        // is waiting.
        if (isNew && newer >= syncPageSize)
            continue;
        if (isNew || changed) {
            messages.append(m);
            newer += isNew ? 1 : 0;
        }
    }
    QJsonArray readState;
    // Every member is listed, the caller included, with 0 for those without a mark.
    for (const QString &member : std::as_const(c.members))
        readState.append(
            QJsonObject{{kUserId, member}, {QStringLiteral("last_read_sequence"), c.read.value(member)}});
    QJsonArray hiddenIds;
    for (const QString &id : hidden)
        hiddenIds.append(id);
    // "synced_at" is the clock as the last change left it, not a new tick, so sending it back as
    // changed_since picks up whatever changes after this answer.
    return FakeResponse::data(QJsonObject{{QStringLiteral("messages"), messages},
                                          {QStringLiteral("last_sequence"), c.lastSequence},
                                          {QStringLiteral("read_state"), readState},
                                          {QStringLiteral("synced_at"), m_clock.toString(Qt::ISODateWithMs)},
                                          {QStringLiteral("hidden_message_ids"), hiddenIds}});
}

// Changes only the settings named in the body and keeps the others. They are stored per user under
// the keys that chatJson copies into the chat.
FakeResponse FakeConversation::preferences(const FakeRequest &r, const QString &me, Chat &c)
{
    const QJsonObject body = r.jsonObject();
    // Creates an empty entry on first use; being a reference, the changes below go straight into
    // the chat.
    QJsonObject &prefs = c.preferences[me];
    for (const char *key : {"archived", "pinned"})
        if (body.value(QLatin1String(key)).isBool())
            prefs.insert(QLatin1String(key), body.value(QLatin1String(key)));
    // A string mutes and null unmutes; leaving the key out changes nothing. The time itself is not
    // parsed, so "is_muted" follows from the presence of a string, even for a time in the past.
    if (body.contains(QStringLiteral("muted_until"))) {
        const QJsonValue until = body.value(QStringLiteral("muted_until"));
        prefs.insert(QStringLiteral("is_muted"), until.isString());
        if (until.isString())
            prefs.insert(QStringLiteral("muted_until"), until);
        else
            prefs.remove(QStringLiteral("muted_until"));
    }
    // The same three cases: a string sets the value, null or another type clears it, a missing key
    // leaves it.
    for (const char *key : {"wallpaper", "wallpaper_media_id"}) {
        if (!body.contains(QLatin1String(key)))
            continue;
        if (body.value(QLatin1String(key)).isString())
            prefs.insert(QLatin1String(key), body.value(QLatin1String(key)));
        else
            prefs.remove(QLatin1String(key));
    }
    QJsonObject answer{{QStringLiteral("archived"), prefs.value(QStringLiteral("archived")).toBool()},
                       {QStringLiteral("pinned"), prefs.value(QStringLiteral("pinned")).toBool()},
                       {QStringLiteral("is_muted"), prefs.value(QStringLiteral("is_muted")).toBool()}};
    for (const char *key : {"muted_until", "wallpaper"})
        if (prefs.contains(QLatin1String(key)))
            answer.insert(QLatin1String(key), prefs.value(QLatin1String(key)));
    return FakeResponse::data(answer);
}

FakeResponse FakeConversation::draftRequest(const FakeRequest &r, const QString &me, Chat &c)
{
    // Stays null for DELETE, so the event below tells other devices that the draft is gone, while
    // PUT sends the new text.
    QJsonValue body = QJsonValue::Null;
    if (r.method == "PUT") {
        const QJsonValue text = r.jsonObject().value(QStringLiteral("body"));
        if (!text.isString())
            return badRequest(QStringLiteral("validation_error"), QStringLiteral("body is required."));
        c.drafts.insert(me, text.toString());
        body = text;
    } else {
        c.drafts.remove(me);
    }
    // The account's other devices show the server draft in their chat lists.
    pushToUser(me, QStringLiteral("draft.updated"), {{kChatId, c.id}, {QStringLiteral("body"), body}});
    return FakeResponse::noContent();
}

FakeResponse FakeConversation::readRequest(const FakeRequest &r, const QString &me, Chat &c)
{
    const std::optional<qint64> upTo = integerOf(r.jsonObject().value(kUpTo));
    if (!upTo)
        return badRequest(QStringLiteral("validation_error"), QStringLiteral("up_to_sequence is required."));
    // A sequence above the last message is lowered to it and one below the current mark is
    // ignored; the request succeeds in both cases.
    raiseRead(c, me, *upTo);
    return FakeResponse::noContent();
}
