/*
 * Answers the channel, comment, inbox, community and join requests of a fake server out of state
 * kept in memory. The constructor binds handlers to URL patterns through route(), which first
 * finds the user behind the token, then lets a planned fault take the place of the answer, and
 * only then runs the handler. Chats themselves live in the FakeConversation, while comments, inbox
 * lists and communities are held here. Test code fills the same containers through the public
 * methods and fields, and handlers read them when a request arrives, so data may be set after
 * construction.
 */
#include "FakeChannels.h"

#include "FakeConversation.h"
#include "FakeGroups.h"
#include "FakeRequest.h"
#include "FakeResponse.h"
#include "FakeServer.h"

#include <QtCore/QDateTime>

namespace {

// Gives a null string for anything but a JSON string, so an absent or null owner compares unequal
// to a real user id.
QString textOrNull(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

} // namespace

// The handlers capture `this` and read the members at request time. `groups` may be null:
// newChat() then creates chats without handing them over for administration.
FakeChannels::FakeChannels(FakeServer &server, FakeConversation &conv, FakeGroups *groups, QObject *parent)
    : QObject(parent), m_server(server), m_conv(conv), m_groups(groups)
{
    // Both creation routes share newChat() and differ in the type they pass and in the fault name,
    // so a test can refuse one without touching the other.
    route("POST", QStringLiteral("/api/v1/groups"), QStringLiteral("create-group"),
          [this](const FakeRequest &r, const QString &me) {
              const QString id = newChat(me, QStringLiteral("group"), r.jsonObject());
              return FakeResponse::data(m_conv.chatJson(id, me), 201);
          });
    route("POST", QStringLiteral("/api/v1/channels"), QStringLiteral("create-channel"),
          [this](const FakeRequest &r, const QString &me) {
              const QString id = newChat(me, QStringLiteral("channel"), r.jsonObject());
              return FakeResponse::data(m_conv.chatJson(id, me), 201);
          });
    route("GET", QStringLiteral("/api/v1/channels/discover"), QStringLiteral("discover"),
          [this](const FakeRequest &, const QString &) {
              return FakeResponse::page(discover, QStringLiteral("next"));
          });
    route("GET", QStringLiteral("/api/v1/channels/{id}/analytics"), QStringLiteral("analytics"),
          [this](const FakeRequest &r, const QString &) {
              const QString id = r.param(QStringLiteral("id"));
              // A channel without an entry in `analytics` is answered as if the asker were no
              // admin, so a test grants access by adding an entry. The asker's real role is not
              // looked at.
              if (!analytics.contains(id))
                  return FakeResponse::error(403, QStringLiteral("forbidden"),
                                             QStringLiteral("Only admins can see analytics."));
              return FakeResponse::data(analytics.value(id));
          });
    const QString comments = QStringLiteral("/api/v1/chats/{id}/messages/{mid}/comments");
    // Reading is named "comments" and writing "comment", so a fault planned for one leaves the
    // other working.
    route("GET", comments, QStringLiteral("comments"), [this](const FakeRequest &r, const QString &) {
        return FakeResponse::data(commentsOf(r.param(QStringLiteral("id")), r.param(QStringLiteral("mid"))));
    });
    route("POST", comments, QStringLiteral("comment"), [this](const FakeRequest &r, const QString &me) {
        // The author is the signed-in user, whatever the body claims; only "body" is taken from
        // the request.
        QJsonObject comment{{QStringLiteral("sender_id"), me},
                            {QStringLiteral("body"), r.jsonObject().value(QStringLiteral("body"))}};
        addComment(r.param(QStringLiteral("id")), r.param(QStringLiteral("mid")), comment);
        // addComment() fills in id, sequence and time on its own copy, so the finished comment is
        // read back. It appends, which makes the last element the one just added.
        const QJsonArray all = commentsOf(r.param(QStringLiteral("id")), r.param(QStringLiteral("mid")));
        return FakeResponse::data(all.last(), 201);
    });
    route("GET", QStringLiteral("/api/v1/chats/{id}/direct-messages"), QStringLiteral("inbox"),
          [this](const FakeRequest &r, const QString &me) {
              QJsonArray chats;
              // The chats are rendered for the asker at each request, so later changes to them in
              // the conversation show up here.
              for (const QString &id : m_inbox.value(r.param(QStringLiteral("id"))))
                  chats.append(m_conv.chatJson(id, me));
              return FakeResponse::data(chats);
          });
    route("GET", QStringLiteral("/api/v1/communities"), QStringLiteral("communities"),
          [this](const FakeRequest &, const QString &me) {
              QJsonArray list;
              // Walks m_communityOrder because a QHash has no stable order; the list thus comes in
              // the order of creation. Communities of other owners are left out.
              for (const QString &id : m_communityOrder)
                  if (m_communities.value(id).value(QStringLiteral("owner_id")).toString() == me)
                      list.append(communityJson(m_communities.value(id), me));
              return FakeResponse::data(list);
          });
    route("POST", QStringLiteral("/api/v1/communities"), QStringLiteral("communities"),
          [this](const FakeRequest &r, const QString &me) {
              const QString id = addCommunity(me, r.jsonObject().value(QStringLiteral("name")).toString());
              return FakeResponse::data(communityJson(m_communities.value(id), me), 201);
          });
    const QString one = QStringLiteral("/api/v1/communities/{id}");
    // The routes below share the fault name "community", so a planned fault hits whichever of them
    // is requested first.
    route("GET", one, QStringLiteral("community"), [this](const FakeRequest &r, const QString &me) {
        return communityPage(r.param(QStringLiteral("id")), me);
    });
    route("PATCH", one, QStringLiteral("community"), [this](const FakeRequest &r, const QString &me) {
        const QString id = r.param(QStringLiteral("id"));
        // Checked before the operator[] below, which would otherwise insert an empty community
        // under an unknown id.
        if (!m_communities.contains(id))
            return FakeResponse::error(404, QStringLiteral("not_found"),
                                       QStringLiteral("No such community."));
        // Only the name can be changed this way; other keys in the body are ignored.
        m_communities[id].insert(QStringLiteral("name"), r.jsonObject().value(QStringLiteral("name")));
        return FakeResponse::data(communityJson(m_communities.value(id), me));
    });
    route("DELETE", one, QStringLiteral("community"), [this](const FakeRequest &r, const QString &) {
        // The map and the order list are changed together, since the listing looks up each id of
        // the order list in the map. An unknown id changes nothing and gets the same answer.
        m_communities.remove(r.param(QStringLiteral("id")));
        m_communityOrder.removeAll(r.param(QStringLiteral("id")));
        return FakeResponse::noContent();
    });
    route("DELETE", one + QStringLiteral("/chats/{cid}"), QStringLiteral("community"),
          [this](const FakeRequest &r, const QString &) {
              QJsonObject &c = m_communities[r.param(QStringLiteral("id"))];
              // The array read from the community is a copy, so the remaining chats are gathered
              // in a new one and written back through the reference. An id that is not listed
              // leaves the list as it was.
              QJsonArray kept;
              for (const QJsonValue &chat : c.value(QStringLiteral("chats")).toArray())
                  if (chat.toObject().value(QStringLiteral("id")).toString() !=
                      r.param(QStringLiteral("cid")))
                      kept.append(chat);
              c.insert(QStringLiteral("chats"), kept);
              return FakeResponse::noContent();
          });
    route("PUT", QStringLiteral("/api/v1/chats/{id}/community"), QStringLiteral("set-community"),
          [this](const FakeRequest &r, const QString &) {
              const QString chatId = r.param(QStringLiteral("id"));
              const QJsonValue wanted = r.jsonObject().value(QStringLiteral("community_id"));
              // An explicit null takes the chat out of its community. A body without the key gives
              // an undefined value, which is not null, and goes on to the lookup below.
              if (wanted.isNull()) {
                  chatCommunity.remove(chatId);
                  return FakeResponse::data(QJsonObject{{QStringLiteral("community"), QJsonValue::Null}});
              }
              // A stored community has at least its id, so an empty object means that the id is
              // unknown.
              const QJsonObject c = m_communities.value(wanted.toString());
              if (c.isEmpty())
                  return FakeResponse::error(404, QStringLiteral("not_found"),
                                             QStringLiteral("No such community."));
              // A chat has one entry here, so putting it into a second community moves it out of
              // the first.
              chatCommunity.insert(chatId, wanted.toString());
              return FakeResponse::data(
                  QJsonObject{{QStringLiteral("community"),
                               QJsonObject{{QStringLiteral("id"), wanted},
                                           {QStringLiteral("name"), c.value(QStringLiteral("name"))}}}});
          });
    route("POST", QStringLiteral("/api/v1/groups/{id}/join"), QStringLiteral("join"),
          [this](const FakeRequest &r, const QString &me) {
              const QString id = r.param(QStringLiteral("id"));
              // A waiting request leaves the membership untouched; only the answer says that
              // approval is pending.
              if (approval.contains(id))
                  return FakeResponse::data(QJsonObject{{QStringLiteral("pending_approval"), true},
                                                        {QStringLiteral("chat_id"), id}});
              m_conv.addMember(id, me);
              return FakeResponse::data(m_conv.chatJson(id, me));
          });
}

// Wraps a handler so that it can rely on a known user. The steps are ordered: a request without a
// valid token gets 401 before the faults are asked, so it does not use up a fault meant for a
// signed-in one.
void FakeChannels::route(const QByteArray &method, const QString &pattern, const QString &name,
                         Handler handler)
{
    m_server.route(method, pattern, [this, name, handler](const FakeRequest &r) {
        const std::optional<QString> me = userOf(r);
        if (!me)
            return FakeResponse::error(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in again."));
        // Returning here skips the handler, so a refused or garbled request changes no state: a
        // refused creation leaves no chat behind.
        if (std::optional<FakeResponse> fault = m_faults.take(name))
            return *fault;
        return handler(r, *me);
    });
}

void FakeChannels::refuseNext(const QString &route, int status, const QString &message, const QString &code)
{
    m_faults.refuseNext(route, status, message, code);
}

void FakeChannels::garbleNext(const QString &route, const QJsonValue &data)
{
    m_faults.garbleNext(route, data);
}

// Gives the user only for a bearer token that the conversation knows; a missing header or another
// scheme gives nullopt, which route() turns into 401.
std::optional<QString> FakeChannels::userOf(const FakeRequest &request) const
{
    const QByteArray auth = request.header("Authorization");
    if (!auth.startsWith("Bearer "))
        return std::nullopt;
    // "Bearer " is 7 characters long, so the token starts at index 7.
    return m_conv.userOfToken(QString::fromUtf8(auth.mid(7)));
}

// Creates the chat with the asker as its sole member and returns its id; the type decides which
// fields are taken from the body.
QString FakeChannels::newChat(const QString &me, const QString &type, const QJsonObject &body)
{
    // The serial is shared with comments and communities, so numbers may skip within one kind: a
    // channel "new-channel-1" may be followed by the community "cmty-2" and the group
    // "new-group-3".
    const QString id = m_conv.addGroupChat(body.value(QStringLiteral("name")).toString(), {me},
                                           QStringLiteral("new-%1-%2").arg(type).arg(++m_serial));
    m_conv.setChatType(id, type);
    QJsonObject fields{{QStringLiteral("description"), body.value(QStringLiteral("description"))}};
    if (type == QLatin1String("channel"))
        fields.insert(QStringLiteral("visibility"), body.value(QStringLiteral("visibility")));
    m_conv.updateChat(id, fields);
    // Done last, when type and fields are already set on the chat.
    if (m_groups)
        m_groups->manage(id, me);
    return id;
}

// Completes a comment and files it under its post. Id, type and time given by the caller are kept,
// which lets a test fix them; chat id and sequence are overwritten.
void FakeChannels::addComment(const QString &chatId, const QString &postId, const QJsonObject &comment)
{
    QJsonObject kept = comment;
    if (!kept.contains(QStringLiteral("id")))
        kept.insert(QStringLiteral("id"), QStringLiteral("cm-%1").arg(++m_serial));
    kept.insert(QStringLiteral("chat_id"), chatId);
    if (!kept.contains(QStringLiteral("type")))
        kept.insert(QStringLiteral("type"), QStringLiteral("text"));
    if (!kept.contains(QStringLiteral("created_at")))
        kept.insert(QStringLiteral("created_at"),
                    QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    // The sequence counts within one post and starts at 1: with two comments stored, the next gets
    // 3. It is taken before the append, hence the + 1.
    kept.insert(QStringLiteral("sequence"), m_comments.value(chatId + QLatin1Char('/') + postId).size() + 1);
    m_comments[chatId + QLatin1Char('/') + postId].append(kept);
}

// The key joins chat and post id, so equal post ids in two chats stay apart. A post without
// comments gives an empty array.
QJsonArray FakeChannels::commentsOf(const QString &chatId, const QString &postId) const
{
    return m_comments.value(chatId + QLatin1Char('/') + postId);
}

// The chat has two members, the writer and one admin, and is tied to the channel by
// "direct_messages_of" and by its entry in m_inbox.
QString FakeChannels::addInboxChat(const QString &channelId, const QString &writerId, const QString &adminId)
{
    // The id follows from the pair: channel "c1" and writer "u2" give "dm-c1-u2". The chat has no
    // name of its own.
    const QString id = m_conv.addGroupChat(QString(), {writerId, adminId},
                                           QStringLiteral("dm-%1-%2").arg(channelId, writerId));
    m_conv.setChatType(id, QStringLiteral("channel_dm"));
    QJsonObject peer = m_conv.publicUser(writerId);
    const QJsonObject channel = m_conv.chatJson(channelId, adminId);
    // The peer is stored as a fixed field and is the writer, as the admin's side of the chat needs
    // it.
    m_conv.updateChat(
        id,
        QJsonObject{{QStringLiteral("peer"), peer},
                    {QStringLiteral("direct_messages_of"),
                     QJsonObject{{QStringLiteral("channel"),
                                  QJsonObject{{QStringLiteral("id"), channelId},
                                              {QStringLiteral("name"), channel.value(QStringLiteral("name"))},
                                              {QStringLiteral("direct_messages"), true}}},
                                 {QStringLiteral("user"), peer}}}});
    m_inbox[channelId].append(id);
    return id;
}

// Stores the community in the form that the page answer hands out. `chats` are listed openly,
// while `privateChats` is only a number added to the count.
QString FakeChannels::addCommunity(const QString &ownerId, const QString &name, const QJsonArray &chats,
                                   qint64 privateChats, const QString &description)
{
    const QString id = QStringLiteral("cmty-%1").arg(++m_serial);
    QJsonObject c{{QStringLiteral("id"), id},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("owner_id"), ownerId},
                  {QStringLiteral("chats"), chats},
                  {QStringLiteral("private_chat_count"), privateChats}};
    // An empty description is stored as JSON null rather than as an empty string.
    c.insert(QStringLiteral("description"), description.isEmpty() ? QJsonValue() : QJsonValue(description));
    m_communities.insert(id, c);
    m_communityOrder.append(id);
    return id;
}

// The short form for lists and headers: it leaves out the chats and works out "is_owner" for the
// asker.
QJsonObject FakeChannels::communityJson(const QJsonObject &community, const QString &me) const
{
    const QString id = community.value(QStringLiteral("id")).toString();
    // The count has three parts: listed chats, private chats and those assigned through
    // `chatCommunity`. With 2 listed, 3 private and 1 assigned it is 6.
    qint64 count = community.value(QStringLiteral("chats")).toArray().size() +
                   community.value(QStringLiteral("private_chat_count")).toInteger();
    for (auto it = chatCommunity.begin(); it != chatCommunity.end(); ++it)
        count += it.value() == id;
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), community.value(QStringLiteral("name"))},
        {QStringLiteral("description"), community.value(QStringLiteral("description"))},
        {QStringLiteral("owner_id"), community.value(QStringLiteral("owner_id"))},
        {QStringLiteral("is_owner"), textOrNull(community.value(QStringLiteral("owner_id"))) == me},
        {QStringLiteral("chat_count"), count}};
}

// Any signed-in user gets the page. The private chats appear as a number beside the listed ones,
// so a client can tell that some are withheld.
FakeResponse FakeChannels::communityPage(const QString &id, const QString &me) const
{
    if (!m_communities.contains(id))
        return FakeResponse::error(404, QStringLiteral("not_found"), QStringLiteral("No such community."));
    const QJsonObject c = m_communities.value(id);
    return FakeResponse::data(
        QJsonObject{{QStringLiteral("community"), communityJson(c, me)},
                    {QStringLiteral("chats"), c.value(QStringLiteral("chats"))},
                    {QStringLiteral("private_chat_count"), c.value(QStringLiteral("private_chat_count"))}});
}
