/*
 * Keeps each chat's forum topics as JSON records in memory and serves requests to list, create,
 * change and delete them. Requests pass through one wrapper that settles sign-in, planned faults
 * and chat membership before a handler runs with the user's id. Handlers that change something
 * then ask refusedRight() whether the user may do it. Messages stored in the conversation arrive
 * by signal and update the same records, including a per-user unread map that asSeenBy() turns
 * into a single count for whoever is asking. A chat has to go through makeForum(), or otherwise be
 * marked as a forum, before topics can be created over HTTP.
 */
#include "FakeTopics.h"

#include "FakeConversation.h"
#include "FakeGroups.h"
#include "FakeRequest.h"
#include "FakeResponse.h"
#include "FakeServer.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>

#include <algorithm>

namespace {

const QString kUnreadBy = QStringLiteral("unread_by"); // kept here, never sent

bool isGeneral(const QJsonObject &topic)
{
    return topic.value(QStringLiteral("is_general")).toBool();
}

} // namespace

FakeTopics::FakeTopics(FakeServer &server, FakeConversation &conv, FakeGroups *groups, QObject *parent)
    : QObject(parent), m_server(server), m_conv(conv), m_groups(groups)
{
    const QString topics = QStringLiteral("/api/v1/chats/{id}/topics");
    route("GET", topics, QStringLiteral("topics"),
          [this](const FakeRequest &r, const QString &me) { return list(r, me); });
    route("POST", topics, QStringLiteral("create-topic"),
          [this](const FakeRequest &r, const QString &me) { return create(r, me); });
    route("PATCH", topics + QStringLiteral("/{tid}"), QStringLiteral("update-topic"),
          [this](const FakeRequest &r, const QString &me) { return update(r, me); });
    route("DELETE", topics + QStringLiteral("/{tid}"), QStringLiteral("delete-topic"),
          [this](const FakeRequest &r, const QString &me) { return remove(r, me); });
    // Messages reach the topics through this signal and not through a route, so a stored message
    // updates its topic however it came to be stored.
    connect(&conv, &FakeConversation::messageStored, this, &FakeTopics::onMessage);
}

void FakeTopics::route(const QByteArray &method, const QString &pattern, const QString &name, Handler handler)
{
    // The order of the checks decides which answer wins. A request without a known token gets 401
    // and leaves a planned fault waiting for the next signed-in one. The fault comes before the
    // membership test, so it also hits a user outside the chat, who would otherwise get 404.
    m_server.route(method, pattern, [this, name, handler](const FakeRequest &r) {
        const QByteArray auth = r.header("Authorization");
        // Seven is the length of "Bearer ", so the rest of the header is the token.
        const std::optional<QString> me =
            auth.startsWith("Bearer ") ? m_conv.userOfToken(QString::fromUtf8(auth.mid(7))) : std::nullopt;
        if (!me)
            return FakeResponse::error(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in again."));
        if (std::optional<FakeResponse> fault = m_faults.take(name))
            return *fault;
        if (!m_conv.members(r.param(QStringLiteral("id"))).contains(*me))
            return FakeResponse::error(404, QStringLiteral("not_found"), QStringLiteral("Chat not found."));
        return handler(r, *me);
    });
}

void FakeTopics::refuseNext(const QString &route, int status, const QString &message, const QString &code)
{
    m_faults.refuseNext(route, status, message, code);
}

void FakeTopics::garbleNext(const QString &route, const QJsonValue &data)
{
    m_faults.garbleNext(route, data);
}

QString FakeTopics::makeForum(const QString &chatId)
{
    // create() reads this flag from the chat and refuses while it is unset. Each call also adds a
    // general topic, so call this once per chat.
    m_conv.updateChat(chatId, {{QStringLiteral("is_forum"), true}});
    return addTopic(chatId, QStringLiteral("General"), {{QStringLiteral("is_general"), true}});
}

QString FakeTopics::addTopic(const QString &chatId, const QString &title, const QJsonObject &fields)
{
    // The counter is shared by all chats and does not go back on deletion, so a generated id is
    // not handed out twice.
    const QString id = QStringLiteral("t%1").arg(++m_serial);
    QJsonObject topic{{QStringLiteral("id"), id},
                      {QStringLiteral("chat_id"), chatId},
                      {QStringLiteral("title"), title},
                      {QStringLiteral("icon_emoji"), QJsonValue::Null},
                      {QStringLiteral("is_general"), false},
                      {QStringLiteral("closed"), false},
                      {QStringLiteral("pinned"), false},
                      {QStringLiteral("last_sequence"), QJsonValue::Null},
                      {QStringLiteral("last_message_at"), QJsonValue::Null},
                      {kUnreadBy, QJsonObject()}};
    // Given fields replace the defaults of the same name and may add new ones. Leave "id" out of
    // them, because the generated id is the one returned.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        topic.insert(it.key(), it.value());
    m_topics[chatId].append(topic);
    return id;
}

QJsonObject FakeTopics::topic(const QString &chatId, const QString &topicId) const
{
    for (const QJsonObject &topic : m_topics.value(chatId))
        if (topic.value(QStringLiteral("id")).toString() == topicId)
            return topic;
    return {};
}

QStringList FakeTopics::topicIds(const QString &chatId) const
{
    QStringList ids;
    for (const QJsonObject &topic : m_topics.value(chatId))
        ids.append(topic.value(QStringLiteral("id")).toString());
    return ids;
}

// Gives a pointer into the stored list so that callers can edit the record in place. It holds only
// until that list changes: do not keep it across an append or a removal.
QJsonObject *FakeTopics::find(const QString &chatId, const QString &topicId)
{
    auto it = m_topics.find(chatId);
    if (it == m_topics.end())
        return nullptr;
    for (QJsonObject &topic : *it)
        if (topic.value(QStringLiteral("id")).toString() == topicId)
            return &topic;
    return nullptr;
}

// Turns a stored record into what one user is sent. With an unread map of {"u2": 3}, u2 sees an
// "unread_count" of 3 and u1, who is not in the map, sees 0. The map itself is removed from the
// copy, so other users' counts stay out of the answer.
QJsonObject FakeTopics::asSeenBy(const QJsonObject &topic, const QString &me) const
{
    QJsonObject seen = topic;
    // A topic set up with its own "unread_count" keeps it.
    if (!seen.contains(QStringLiteral("unread_count")))
        seen.insert(QStringLiteral("unread_count"), topic.value(kUnreadBy).toObject().value(me).toInt());
    seen.remove(kUnreadBy);
    return seen;
}

// Goes from the widest right to the narrowest: no FakeGroups, a user it has no member record for,
// and the owner are all let through. After that, managing topics needs an explicit right, while
// creating one is open unless the group turns it off for plain members.
std::optional<FakeResponse> FakeTopics::refusedRight(const QString &chatId, const QString &me,
                                                     bool manage) const
{
    if (!m_groups)
        return std::nullopt;
    const std::optional<FakeGroups::Member> member = m_groups->member(chatId, me);
    if (!member)
        return std::nullopt;
    if (member->isOwner)
        return std::nullopt;
    const bool staff = member->role != QLatin1String("member");
    if (manage) {
        // Both halves are needed: a role other than "member", and "manage_topics" set to true.
        // Missing rights, or rights without that key, count as a refusal.
        if (staff && member->rights && member->rights->value(QStringLiteral("manage_topics")).toBool())
            return std::nullopt;
        return FakeResponse::error(403, QStringLiteral("forbidden"),
                                   QStringLiteral("Only admins who manage topics can do that."));
    }
    // The default of true means a group that has no "create_topics" entry lets its members start
    // topics. Staff pass whatever the entry says.
    if (staff || m_groups->permissions(chatId).value(QStringLiteral("create_topics")).toBool(true))
        return std::nullopt;
    return FakeResponse::error(403, QStringLiteral("forbidden"),
                               QStringLiteral("Members can't start topics here."));
}

FakeResponse FakeTopics::list(const FakeRequest &r, const QString &me) const
{
    QList<QJsonObject> shown = m_topics.value(r.param(QStringLiteral("id")));
    // A stable sort moves pinned topics ahead and otherwise keeps the order of creation: t1, t2
    // (pinned), t3 is listed as t2, t1, t3. It works on a copy, so the stored order is untouched.
    std::stable_sort(shown.begin(), shown.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value(QStringLiteral("pinned")).toBool() && !b.value(QStringLiteral("pinned")).toBool();
    });
    QJsonArray items;
    for (const QJsonObject &topic : shown)
        items.append(asSeenBy(topic, me));
    return FakeResponse::data(items);
}

FakeResponse FakeTopics::create(const FakeRequest &r, const QString &me)
{
    const QString chatId = r.param(QStringLiteral("id"));
    if (!m_conv.chatJson(chatId, me).value(QStringLiteral("is_forum")).toBool())
        return FakeResponse::error(400, QStringLiteral("not_forum"),
                                   QStringLiteral("Topics are off in this group."));
    if (std::optional<FakeResponse> refused = refusedRight(chatId, me, false))
        return *refused;
    // Trimming comes before the empty test, so a title made only of spaces is refused like a
    // missing one.
    const QString title = r.jsonObject().value(QStringLiteral("title")).toString().trimmed();
    if (title.isEmpty())
        return FakeResponse::error(400, QStringLiteral("invalid_title"),
                                   QStringLiteral("Give the topic a name."));
    const QString id = addTopic(chatId, title);
    // Reads the stored record back, so the answer carries the defaults and the id and not just the
    // title sent.
    return FakeResponse::data(asSeenBy(topic(chatId, id), me), 201);
}

FakeResponse FakeTopics::update(const FakeRequest &r, const QString &me)
{
    const QString chatId = r.param(QStringLiteral("id"));
    QJsonObject *topic = find(chatId, r.param(QStringLiteral("tid")));
    if (!topic)
        return FakeResponse::error(404, QStringLiteral("not_found"), QStringLiteral("That topic is gone."));
    if (std::optional<FakeResponse> refused = refusedRight(chatId, me, true))
        return *refused;
    const QJsonObject body = r.jsonObject();
    // The mere presence of "closed" is refused for the general topic, even with the value false.
    // Checking before the loop means a body that also holds "pinned" changes nothing when it is
    // refused.
    if (body.contains(QStringLiteral("closed")) && isGeneral(*topic))
        return FakeResponse::error(400, QStringLiteral("general_topic"),
                                   QStringLiteral("The general topic can't be closed."));
    // Only these two keys are taken, and only as booleans. Other keys and other value types are
    // skipped without an error, so such a request still gets the topic as its answer.
    for (const char *key : {"pinned", "closed"})
        if (body.value(QLatin1String(key)).isBool())
            topic->insert(QLatin1String(key), body.value(QLatin1String(key)));
    return FakeResponse::data(asSeenBy(*topic, me));
}

FakeResponse FakeTopics::remove(const FakeRequest &r, const QString &me)
{
    const QString chatId = r.param(QStringLiteral("id"));
    const QString topicId = r.param(QStringLiteral("tid"));
    const QJsonObject *topic = find(chatId, topicId);
    if (!topic)
        return FakeResponse::error(404, QStringLiteral("not_found"), QStringLiteral("That topic is gone."));
    if (std::optional<FakeResponse> refused = refusedRight(chatId, me, true))
        return *refused;
    // Tested after the right, so a user who may not manage topics gets 403 for the general topic
    // too, not 400.
    if (isGeneral(*topic))
        return FakeResponse::error(400, QStringLiteral("general_topic"),
                                   QStringLiteral("The general topic can't be deleted."));
    // The match uses the id copied from the request, because the pointer from find() leads into
    // the list being changed and must not be used from here on.
    m_topics[chatId].removeIf(
        [&](const QJsonObject &t) { return t.value(QStringLiteral("id")).toString() == topicId; });
    return FakeResponse::noContent();
}

// Moves the topic's last message forward and raises the unread count of the members other than the
// sender. A message without a "topic_id", or for a topic since deleted, finds no record and
// changes nothing.
void FakeTopics::onMessage(const QJsonObject &message)
{
    const QString chatId = message.value(QStringLiteral("chat_id")).toString();
    QJsonObject *topic = find(chatId, message.value(QStringLiteral("topic_id")).toString());
    if (!topic)
        return;
    topic->insert(QStringLiteral("last_message_at"), message.value(QStringLiteral("created_at")));
    topic->insert(QStringLiteral("last_sequence"), message.value(QStringLiteral("sequence")));
    const QString sender = message.value(QStringLiteral("sender_id")).toString();
    // Reading the map out of the record gives a copy, which is why it is written back after the
    // loop. If u1 sends to a chat of u1, u2 and u3, the entries of u2 and u3 go up by one; a
    // member without an entry starts from 0.
    QJsonObject unread = topic->value(kUnreadBy).toObject();
    for (const QString &member : m_conv.members(chatId))
        if (member != sender)
            unread.insert(member, unread.value(member).toInt() + 1);
    topic->insert(kUnreadBy, unread);
}
