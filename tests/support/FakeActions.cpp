/*
 * Answers message, chat, block and drive requests from in-memory tables, so a test can play
 * several signed-in users against one server. The constructor ties each method and URL pattern to
 * a short name, and route() puts the same steps before each handler: find the user, then use up a
 * pending refusal. Handlers for a single message look it up with messageOf(), and reactions and
 * pins change the stored JSON in place and push it to the chat. Messages, members and read
 * positions belong to the conversation; stars, blocks, drive items, links and topics are kept
 * here. Server and conversation must outlive this object.
 */
#include "FakeActions.h"

#include "FakeConversationChat.h"

#include "FakeRequest.h"
#include "FakeResponse.h"

#include <QtCore/QJsonArray>

namespace {

// Unknown and deleted messages get this same answer, so a client can't tell them apart. Handlers
// also start their error variable from it, and messageOf() overwrites it when the chat is what's
// missing.
FakeResponse notFound()
{
    return FakeResponse::error(404, QStringLiteral("message_not_found"), QStringLiteral("No such message."));
}

} // namespace

// Refusal names stand for actions, not for URLs: PUT and DELETE on reactions are both "react", so
// a refusal set under that name meets whichever request comes first. Many of the lambdas hold
// this, and so does the wrapper in route(), which is why the destructor has to take the routes
// back.
FakeActions::FakeActions(FakeServer &server, FakeConversation &conversation, QObject *parent)
    : QObject(parent), m_server(server), m_conversation(conversation)
{
    const QString message = QStringLiteral("/api/v1/chats/{id}/messages/{mid}");
    route("PUT", message + QStringLiteral("/reactions"), QStringLiteral("react"),
          [this](const FakeRequest &r, const QString &me) { return react(r, me, true); });
    route("DELETE", message + QStringLiteral("/reactions"), QStringLiteral("react"),
          [this](const FakeRequest &r, const QString &me) { return react(r, me, false); });
    route("PUT", message + QStringLiteral("/pin"), QStringLiteral("pin"),
          [this](const FakeRequest &r, const QString &me) { return pin(r, me, true); });
    route("DELETE", message + QStringLiteral("/pin"), QStringLiteral("pin"),
          [this](const FakeRequest &r, const QString &me) { return pin(r, me, false); });
    route("PUT", message + QStringLiteral("/star"), QStringLiteral("star"),
          [this](const FakeRequest &r, const QString &me) { return star(r, me, true); });
    route("DELETE", message + QStringLiteral("/star"), QStringLiteral("star"),
          [this](const FakeRequest &r, const QString &me) { return star(r, me, false); });
    route("GET", message + QStringLiteral("/seen-by"), QStringLiteral("seen-by"),
          [this](const FakeRequest &r, const QString &me) { return seenBy(r, me); });
    route("POST", QStringLiteral("/api/v1/chats/{id}/messages/forward"), QStringLiteral("forward"),
          [this](const FakeRequest &r, const QString &me) { return forward(r, me); });
    route("DELETE", QStringLiteral("/api/v1/chats/{id}/members/{user}/messages"),
          QStringLiteral("delete-all"),
          [this](const FakeRequest &r, const QString &me) { return deleteAll(r, me); });
    // Reports change no state and don't check that the chat, message or user exists. They still
    // pass through route(), so they need a signed-in user and can be refused under "report".
    const auto recorded = [](const FakeRequest &, const QString &) { return FakeResponse::noContent(); };
    route("POST", message + QStringLiteral("/report"), QStringLiteral("report"), recorded);
    route("POST", QStringLiteral("/api/v1/chats/{id}/messages/report"), QStringLiteral("report"), recorded);
    route("POST", QStringLiteral("/api/v1/users/{id}/reports"), QStringLiteral("report"), recorded);
    route("POST", QStringLiteral("/api/v1/groups/{id}/reports"), QStringLiteral("report"), recorded);
    route("POST", QStringLiteral("/api/v1/channels/{id}/reports"), QStringLiteral("report"), recorded);
    route("POST", QStringLiteral("/api/v1/ai/translate"), QStringLiteral("translate"),
          [](const FakeRequest &r, const QString &) {
              const QJsonObject body = r.jsonObject();
              // The result is predictable, so a test can compare it: "Hi" with target "de" gives
              // "[de] Hi". Both values go into one arg() call, so a "%1" inside the text is left
              // as it is.
              return FakeResponse::data(QJsonObject{
                  {QStringLiteral("text"),
                   QStringLiteral("[%1] %2").arg(body.value(QStringLiteral("target_language")).toString(),
                                                 body.value(QStringLiteral("text")).toString())}});
          });
    route("POST", QStringLiteral("/api/v1/ai/translate-batch"), QStringLiteral("translate"),
          [](const FakeRequest &r, const QString &) {
              const QJsonObject body = r.jsonObject();
              const QString language = body.value(QStringLiteral("target_language")).toString();
              QJsonArray translations;
              // Translations keep the order and number of the texts, so a client can match them by
              // index. An entry that isn't a string still takes its place, as the language mark
              // with nothing after it.
              for (const QJsonValue &text : body.value(QStringLiteral("texts")).toArray())
                  translations.append(QStringLiteral("[%1] %2").arg(language, text.toString()));
              return FakeResponse::data(QJsonObject{{QStringLiteral("translations"), translations}});
          });
    route("GET", QStringLiteral("/api/v1/blocks"), QStringLiteral("blocks"),
          [this](const FakeRequest &, const QString &me) {
              QJsonArray users;
              // value() gives an empty set for a user who has blocked nobody and adds no entry.
              // The ids come from a QSet, so the order of the answer is not fixed.
              for (const QString &id : m_blocked.value(me))
                  users.append(m_conversation.userJson(id));
              return FakeResponse::data(users);
          });
    route("PUT", QStringLiteral("/api/v1/blocks/{user}"), QStringLiteral("block"),
          [this](const FakeRequest &r, const QString &me) {
              // Blocking the same user twice leaves one entry, and the id isn't checked against
              // the known users.
              m_blocked[me].insert(r.param(QStringLiteral("user")));
              return FakeResponse::noContent();
          });
    route("DELETE", QStringLiteral("/api/v1/blocks/{user}"), QStringLiteral("unblock"),
          [this](const FakeRequest &r, const QString &me) {
              m_blocked[me].remove(r.param(QStringLiteral("user")));
              return FakeResponse::noContent();
          });
    route("DELETE", QStringLiteral("/api/v1/chats/{id}/history"), QStringLiteral("clear"),
          [this](const FakeRequest &r, const QString &me) {
              const QString chatId = r.param(QStringLiteral("id"));
              FakeConversation::Chat *c = m_conversation.chat(chatId);
              if (!c || !c->members.contains(me))
                  return FakeResponse::error(404, QStringLiteral("chat_not_found"),
                                             QStringLiteral("No such chat."));
              // With "for=me" the messages are only hidden from the asking user and stay for the
              // others; with another value, or none, they are deleted for everyone.
              const bool forMe = r.queryItem(QStringLiteral("for")) == QLatin1String("me");
              // The loop walks a copy of the list, so it stays steady while deleteForEveryone()
              // works on the chat's own messages.
              for (const QJsonObject &m : QList<QJsonObject>(c->messages)) {
                  const QString id = m.value(QStringLiteral("id")).toString();
                  if (forMe)
                      c->hidden[me].insert(id);
                  else
                      m_conversation.deleteForEveryone(chatId, id);
              }
              return FakeResponse::noContent();
          });
    // The auto-delete time is not stored: the request's own JSON is sent back as the new setting.
    route("PUT", QStringLiteral("/api/v1/chats/{id}/auto-delete"), QStringLiteral("auto-delete"),
          [](const FakeRequest &r, const QString &) { return FakeResponse::data(r.jsonObject()); });
    route("GET", QStringLiteral("/api/v1/chats/{id}/topics"), QStringLiteral("topics"),
          [this](const FakeRequest &r, const QString &) {
              // A chat without topics, or an unknown one, gives an empty array rather than an
              // error.
              return FakeResponse::data(m_topics.value(r.param(QStringLiteral("id"))));
          });
    route("POST", QStringLiteral("/api/v1/drive/save"), QStringLiteral("drive-save"),
          [this](const FakeRequest &r, const QString &me) { return saveToDrive(r, me); });
    route("GET", QStringLiteral("/api/v1/drive/items"), QStringLiteral("drive-list"),
          [this](const FakeRequest &r, const QString &me) { return listDrive(r, me); });
    route("GET", QStringLiteral("/api/v1/drive/items/{id}/links"), QStringLiteral("drive-links"),
          [this](const FakeRequest &r, const QString &) {
              // Links are found by item id alone, whoever asks. An item without links gives an
              // empty "links" array.
              return FakeResponse::data(
                  QJsonObject{{QStringLiteral("links"), m_links.value(r.param(QStringLiteral("id")))}});
          });
    route("POST", QStringLiteral("/api/v1/chats/{id}/accept"), QStringLiteral("accept"),
          [this](const FakeRequest &r, const QString &me) {
              const QString chatId = r.param(QStringLiteral("id"));
              m_requests[chatId].remove(me);
              QJsonObject chat = m_conversation.chatJson(chatId, me);
              chat.insert(QStringLiteral("is_request"), false);
              return FakeResponse::data(chat);
          });
}

FakeActions::~FakeActions()
{
    // The handlers left on the server would otherwise call into a destroyed object. The method and
    // pattern must be the same pair that was registered, so route() notes both.
    for (const auto &[method, pattern] : std::as_const(m_routes))
        m_server.removeRoute(method, pattern);
}

// Wraps the handler so that it only runs for a known user and receives that user's id. The sign-in
// check comes first, so a request answered with 401 doesn't use up a refusal meant for a later
// one.
void FakeActions::route(const QByteArray &method, const QString &pattern, const QString &name,
                        Handler handler)
{
    m_server.route(method, pattern, [this, name, handler](const FakeRequest &r) {
        const std::optional<QString> me = m_conversation.userOf(r);
        if (!me)
            return FakeResponse::error(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in again."));
        if (const auto refusal = m_refusals.constFind(name); refusal != m_refusals.cend()) {
            // Copied before the erase, which makes the iterator invalid. Erasing it is what limits
            // a refusal to one request: the next one under the same name reaches the handler
            // again.
            const Refusal what = *refusal;
            m_refusals.erase(refusal);
            // A refusal set without a code is sent with "refused", so the client gets a code in
            // either case.
            return FakeResponse::error(
                what.status, what.code.isEmpty() ? QStringLiteral("refused") : what.code, what.message);
        }
        return handler(r, *me);
    });
    m_routes.append({method, pattern});
}

void FakeActions::refuseNext(const QString &route, int status, const QString &message, const QString &code)
{
    // One refusal can wait per name: a second call before the request arrives replaces the first.
    // The name isn't checked, so a misspelt one simply never takes effect.
    m_refusals.insert(route, {status, message, code});
}

void FakeActions::makeRequest(const QString &chatId, const QString &userId)
{
    // The user is noted even if the chat is unknown; the "is_request" field is set only when there
    // is a chat to carry it.
    m_requests[chatId].insert(userId);
    if (FakeConversation::Chat *c = m_conversation.chat(chatId))
        c->fields.insert(QStringLiteral("is_request"), true);
}

// Goes through the messages of all chats and returns the first match, so a file that was sent
// twice is found in whichever message comes first.
std::optional<QJsonObject> FakeActions::mediaById(const QString &mediaId) const
{
    for (const QString &chatId : m_conversation.chatIds()) {
        for (const QJsonObject &message : m_conversation.chat(chatId)->messages) {
            const QJsonObject media = message.value(QStringLiteral("media")).toObject();
            if (media.value(QStringLiteral("id")).toString() == mediaId)
                return media;
        }
    }
    return std::nullopt;
}

// The media is looked up in the messages, so only a file that some message carries can be saved.
// Saving it twice makes two items with different ids.
FakeResponse FakeActions::saveToDrive(const FakeRequest &r, const QString &me)
{
    const std::optional<QJsonObject> media =
        mediaById(r.jsonObject().value(QStringLiteral("media_id")).toString());
    if (!media)
        return FakeResponse::error(404, QStringLiteral("media_not_found"), QStringLiteral("No such file."));
    QList<QJsonObject> &items = m_drive[me];
    // Ids count up per user: the first item is "d1", and with two items stored the next is "d3".
    // This stays unique within a drive because items are only appended, but two users can both
    // have a "d1".
    const QJsonObject item{{QStringLiteral("id"), QStringLiteral("d%1").arg(items.size() + 1)},
                           {QStringLiteral("kind"), QStringLiteral("file")},
                           {QStringLiteral("name"), media->value(QStringLiteral("file_name"))},
                           {QStringLiteral("size"), media->value(QStringLiteral("file_size"))},
                           {QStringLiteral("media"), *media},
                           {QStringLiteral("updated_at"), QStringLiteral("2026-12-01T10:00:00Z")}};
    items.append(item);
    return FakeResponse::data(item);
}

// Finds items whose name contains the query, in any letter case and in the order they were saved:
// "rep" finds "Report.pdf". An empty query lists the whole drive.
FakeResponse FakeActions::listDrive(const FakeRequest &r, const QString &me) const
{
    const QString query = r.queryItem(QStringLiteral("q"));
    QJsonArray items;
    for (const QJsonObject &item : m_drive.value(me)) {
        if (item.value(QStringLiteral("name")).toString().contains(query, Qt::CaseInsensitive))
            items.append(item);
    }
    return FakeResponse::data(QJsonObject{{QStringLiteral("items"), items}});
}

void FakeActions::addTopic(const QString &chatId, const QString &topicId, const QString &title, bool closed)
{
    // The first topic creates the chat's array, and later ones follow in the order they were
    // added. Neither the chat nor a repeated topic id is checked.
    m_topics[chatId].append(QJsonObject{{QStringLiteral("id"), topicId},
                                        {QStringLiteral("chat_id"), chatId},
                                        {QStringLiteral("title"), title},
                                        {QStringLiteral("closed"), closed}});
}

void FakeActions::addLink(const QString &itemId, qint64 views, qint64 downloads)
{
    // The reference creates the item's array on first use, and its size before the append gives
    // the link's number: the second link of "d1" gets the id "d1-l2". The item itself need not be
    // in a drive.
    QJsonArray &links = m_links[itemId];
    links.append(
        QJsonObject{{QStringLiteral("id"), QStringLiteral("%1-l%2").arg(itemId).arg(links.size() + 1)},
                    {QStringLiteral("url"), QStringLiteral("https://kestrano.test/s/x")},
                    {QStringLiteral("item_id"), itemId},
                    {QStringLiteral("access"), QStringLiteral("anyone")},
                    {QStringLiteral("view_count"), views},
                    {QStringLiteral("download_count"), downloads},
                    {QStringLiteral("created_at"), QStringLiteral("2026-12-01T10:00:00Z")}});
}

// Returns a pointer into the chat's own list, so a change through it is a change to the stored
// message. Use it only until the list is next altered. The error is written only when the result
// is null.
QJsonObject *FakeActions::messageOf(const FakeRequest &r, const QString &me, FakeResponse &error)
{
    FakeConversation::Chat *c = m_conversation.chat(r.param(QStringLiteral("id")));
    // Someone who isn't a member gets the same answer as for a chat that doesn't exist.
    if (!c || !c->members.contains(me)) {
        error = FakeResponse::error(404, QStringLiteral("chat_not_found"), QStringLiteral("No such chat."));
        return nullptr;
    }
    const int index = c->indexOf(r.param(QStringLiteral("mid")));
    // A deleted message stays in the list with "deleted_at" set, so finding its index is not
    // enough. The test for a negative index must come first, as it guards the access after it.
    if (index < 0 || c->messages[index].contains(QStringLiteral("deleted_at"))) {
        error = notFound();
        return nullptr;
    }
    return &c->messages[index];
}

// Works on its own copy of the message. Stars differ from user to user, so the flag goes only into
// the answer to one user and never into the stored message.
QJsonObject FakeActions::withStar(QJsonObject message, const QString &me) const
{
    message.insert(QStringLiteral("starred"),
                   m_starred.value(me).contains(message.value(QStringLiteral("id")).toString()));
    return message;
}

// Rebuilds the reaction list by taking the user out of every entry and, when setting, adding them
// to the one with the new emoji. If A and B share a thumbs-up and A sets a heart, the thumbs-up
// keeps B with count 1 and a heart with A and count 1 is added at the end.
FakeResponse FakeActions::react(const FakeRequest &r, const QString &me, bool set)
{
    FakeResponse error = notFound();
    QJsonObject *message = messageOf(r, me, error);
    if (!message)
        return error;
    // One reaction per user: setting replaces the user's earlier one.
    QJsonArray kept;
    // Read for both directions but used only when setting: removing takes away the user's reaction
    // whatever emoji the request names.
    const QString emoji = r.jsonObject().value(QStringLiteral("emoji")).toString();
    bool joined = false;
    for (const QJsonValue &value : message->value(QStringLiteral("reactions")).toArray()) {
        QJsonObject reaction = value.toObject();
        QJsonArray users;
        for (const QJsonValue &user : reaction.value(QStringLiteral("user_ids")).toArray())
            if (user.toString() != me)
                users.append(user);
        if (set && reaction.value(QStringLiteral("emoji")).toString() == emoji) {
            users.append(me);
            joined = true;
        }
        // A reaction whose last user has left is dropped, so none is stored with a count of zero.
        if (users.isEmpty())
            continue;
        reaction.insert(QStringLiteral("user_ids"), users);
        // The count is taken from the new user list instead of being adjusted, so the two can't
        // drift apart. Setting the same emoji again leaves the count unchanged.
        reaction.insert(QStringLiteral("count"), users.size());
        kept.append(reaction);
    }
    if (set && !joined)
        kept.append(QJsonObject{{QStringLiteral("emoji"), emoji},
                                {QStringLiteral("count"), 1},
                                {QStringLiteral("user_ids"), QJsonArray{me}}});
    message->insert(QStringLiteral("reactions"), kept);
    // A copy, so the push and the answer don't depend on the pointer into the chat's list. The
    // push goes out without "starred", which is added for the asking user only.
    const QJsonObject changed = *message;
    m_conversation.pushToChat(r.param(QStringLiteral("id")), QStringLiteral("message.reaction"), changed);
    return FakeResponse::data(withStar(changed, me));
}

// Pins live in the message itself, so several messages of a chat can be pinned at once. Pinning
// again renews the time and the user.
FakeResponse FakeActions::pin(const FakeRequest &r, const QString &me, bool set)
{
    FakeResponse error = notFound();
    QJsonObject *message = messageOf(r, me, error);
    if (!message)
        return error;
    if (set) {
        message->insert(QStringLiteral("pinned_at"),
                        QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        message->insert(QStringLiteral("pinned_by"), me);
    } else {
        message->remove(QStringLiteral("pinned_at"));
        message->remove(QStringLiteral("pinned_by"));
    }
    const QJsonObject changed = *message;
    // Pinning and unpinning push the same event; a client tells them apart by whether "pinned_at"
    // is in the message.
    m_conversation.pushToChat(r.param(QStringLiteral("id")), QStringLiteral("message.pinned"), changed);
    return FakeResponse::data(withStar(changed, me));
}

FakeResponse FakeActions::star(const FakeRequest &r, const QString &me, bool set)
{
    FakeResponse error = notFound();
    QJsonObject *message = messageOf(r, me, error);
    if (!message)
        return error;
    // The star is kept by message id in the user's own set. The stored message doesn't change, so
    // there is nothing to push.
    const QString id = message->value(QStringLiteral("id")).toString();
    if (set)
        m_starred[me].insert(id);
    else
        m_starred[me].remove(id);
    return FakeResponse::data(withStar(*message, me));
}

FakeResponse FakeActions::forward(const FakeRequest &r, const QString &me)
{
    const QString from = r.param(QStringLiteral("id"));
    const QJsonObject body = r.jsonObject();
    const QString to = body.value(QStringLiteral("to_chat_id")).toString();
    FakeConversation::Chat *source = m_conversation.chat(from);
    FakeConversation::Chat *target = m_conversation.chat(to);
    // The user must belong to both chats, and the answer doesn't say which of the two failed.
    if (!source || !target || !source->members.contains(me) || !target->members.contains(me))
        return FakeResponse::error(404, QStringLiteral("chat_not_found"), QStringLiteral("No such chat."));
    // Without the field the sender is shown. When hidden, both origin fields are left out of the
    // copy.
    const bool hide = body.value(QStringLiteral("hide_sender")).toBool(false);
    QJsonArray copies;
    for (const QJsonValue &id : body.value(QStringLiteral("message_ids")).toArray()) {
        const int index = source->indexOf(id.toString());
        if (index < 0)
            return notFound();
        // Copied before posting, because source and target may be the same chat and postAs() adds
        // to its messages.
        const QJsonObject original = source->messages[index];
        QJsonObject extra;
        if (!hide) {
            // The origin is the message being forwarded: if that is itself a forward, its sender
            // is named, not the first author.
            extra.insert(QStringLiteral("forwarded_from_user_id"),
                         original.value(QStringLiteral("sender_id")));
            extra.insert(QStringLiteral("forwarded_from_message_id"), id);
        }
        copies.append(
            m_conversation.postAs(me, to, original.value(QStringLiteral("body")).toString(), extra));
    }
    return FakeResponse::data(copies);
}

FakeResponse FakeActions::seenBy(const FakeRequest &r, const QString &me)
{
    FakeResponse error = notFound();
    QJsonObject *message = messageOf(r, me, error);
    if (!message)
        return error;
    // Needs no null check, since messageOf() has already found this chat for the same request.
    FakeConversation::Chat *c = m_conversation.chat(r.param(QStringLiteral("id")));
    const qint64 sequence = message->value(QStringLiteral("sequence")).toInteger();
    QJsonArray users;
    for (const QString &member : std::as_const(c->members)) {
        // Leaves out the sender and those whose read position is before the message: for sequence
        // 5, a member at 4 is skipped and one at 5 is listed. A member with no position counts as
        // 0.
        if (member == message->value(QStringLiteral("sender_id")).toString() ||
            c->read.value(member) < sequence)
            continue;
        QJsonObject user = m_conversation.userJson(member);
        // Only read positions are compared here, not times, so the message's creation time is sent
        // as the reading time.
        user.insert(QStringLiteral("read_at"), message->value(QStringLiteral("created_at")));
        users.append(user);
    }
    return FakeResponse::data(QJsonObject{{QStringLiteral("users"), users}});
}

FakeResponse FakeActions::deleteAll(const FakeRequest &r, const QString &me)
{
    const QString chatId = r.param(QStringLiteral("id"));
    FakeConversation::Chat *c = m_conversation.chat(chatId);
    if (!c || !c->members.contains(me))
        return FakeResponse::error(404, QStringLiteral("chat_not_found"), QStringLiteral("No such chat."));
    const QString user = r.param(QStringLiteral("user"));
    // The ids are gathered first, so the list isn't being walked while deleteForEveryone() changes
    // messages. Those already deleted are left out and not counted: of three messages with one
    // deleted before, the answer is 2.
    QStringList ids;
    for (const QJsonObject &m : std::as_const(c->messages))
        if (m.value(QStringLiteral("sender_id")).toString() == user &&
            !m.contains(QStringLiteral("deleted_at")))
            ids.append(m.value(QStringLiteral("id")).toString());
    for (const QString &id : std::as_const(ids))
        m_conversation.deleteForEveryone(chatId, id);
    return FakeResponse::data(QJsonObject{{QStringLiteral("deleted"), ids.size()}});
}
