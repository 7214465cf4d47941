/*
 * Plays the call service over HTTP and pushed events, with call records kept in memory. Requests
 * create a call or move it between states, and the changes are pushed to the members of its chat
 * through the conversation. Signalling sent by a client comes in as a client event and is passed
 * on to the other members. A call counts as going on while it is "ringing" or "active"; with
 * another status it can't be joined. Server and conversation must outlive this object, as its
 * destructor removes the routes.
 */
#include "FakeCalls.h"

#include "FakeRequest.h"
#include "FakeResponse.h"
#include "TestMediaRoom.h"

namespace FakeCallsText {

const QString kCallId = QStringLiteral("call_id");

QString iso(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace FakeCallsText

using namespace FakeCallsText;

FakeCalls::FakeCalls(FakeServer &server, FakeConversation &conversation, QObject *parent)
    : QObject(parent), m_server(server), m_conversation(conversation)
{
    // Needs no signed-in user. The list is read when the request arrives, so a test can change it
    // after construction.
    route("GET", "/api/v1/calls/ice-servers", [this](const FakeRequest &) {
        return FakeResponse::data(QJsonObject{{"ice_servers", iceServers}});
    });
    route("POST", "/api/v1/calls", [this](const FakeRequest &r) {
        const auto me = userOf(r);
        return me ? start(r, *me) : FakeResponse::error(401, "unauthorized");
    });
    route("GET", "/api/v1/calls", [this](const FakeRequest &r) {
        const auto me = userOf(r);
        return me ? list(*me) : FakeResponse::error(401, "unauthorized");
    });
    route("GET", "/api/v1/calls/{id}", [this](const FakeRequest &r) {
        const auto me = userOf(r);
        if (!me)
            return FakeResponse::error(401, "unauthorized");
        // callJson() doesn't check the id, so an unknown call has to be caught here.
        if (!m_calls.contains(r.param("id")))
            return FakeResponse::error(404, "not_found", "Call not found.");
        return FakeResponse::data(callJson(r.param("id"), *me));
    });
    // One handler serves the four actions. It captures the word by value, because the loop
    // variable is gone when a request comes.
    for (const QString action : {"join", "decline", "leave", "end"}) {
        route("POST", "/api/v1/calls/{id}/" + action, [this, action](const FakeRequest &r) {
            const auto me = userOf(r);
            // Stays in force for every "end" request until the text is emptied, unlike a refusal
            // that is used up once.
            if (action == QLatin1String("end") && !refuseEndWith.isEmpty())
                return FakeResponse::error(403, "forbidden", refuseEndWith);
            return me ? change(r, *me, action) : FakeResponse::error(401, "unauthorized");
        });
    }
    connect(&conversation, &FakeConversation::clientEvent, this, &FakeCalls::onClientEvent);
}

FakeCalls::~FakeCalls()
{
    for (const auto &[method, pattern] : std::as_const(m_routes))
        m_server.removeRoute(method, pattern);
}

void FakeCalls::route(const QByteArray &method, const QString &pattern, FakeServer::Handler handler)
{
    m_server.route(method, pattern, std::move(handler));
    m_routes.append({method, pattern});
}

std::optional<QString> FakeCalls::userOf(const FakeRequest &request) const
{
    const QByteArray auth = request.header("Authorization");
    if (!auth.startsWith("Bearer "))
        return std::nullopt;
    // "Bearer " is seven characters long, so what remains is the token. Another scheme was already
    // turned away above.
    return m_conversation.userOfToken(QString::fromUtf8(auth.mid(7)));
}

// Describes the call as one user sees it: in a direct call between A and B, A gets B as "peer" and
// B gets A. A group call has no "peer".
QJsonObject FakeCalls::callJson(const QString &callId, const QString &userId) const
{
    const CallRecord &call = m_calls[callId];
    QJsonObject json{{"id", call.id},
                     {"chat_id", call.chatId},
                     {"initiator_id", call.initiatorId},
                     {"type", call.type},
                     {"mode", call.mode},
                     {"status", call.status},
                     {"started_at", iso(call.startedAt)}};
    if (call.mode != QLatin1String("group")) {
        for (const QString &member : m_conversation.members(call.chatId)) {
            if (member != userId)
                json.insert("peer", QJsonObject{{"id", member}, {"display_name", "User " + member}});
        }
    }
    return json;
}

QString FakeCalls::roomToken(const QString &userId, const QString &callId)
{
    return TestMediaRoom::token(userId, callId);
}

// Only a group call gets the room address and token, and only if a room URL is set. The token is
// made for this user and call, so the result is for that user alone.
QJsonObject FakeCalls::withRoom(const QString &callId, const QString &me) const
{
    QJsonObject json = callJson(callId, me);
    if (m_calls[callId].mode == QLatin1String("group") && !roomUrl.isEmpty()) {
        json.insert("sfu_url", roomUrl);
        json.insert("access_token", roomToken(me, callId));
    }
    return json;
}

QString FakeCalls::status(const QString &callId) const
{
    return m_calls.value(callId).status;
}

// Can also place a past call in the history: a secondsAgo of 60 puts the start one minute back.
QString FakeCalls::addCall(const QString &chatId, const QString &initiatorId, const QString &type,
                           const QString &status, int secondsAgo)
{
    CallRecord call;
    call.id = QStringLiteral("call-%1").arg(++m_serial);
    call.chatId = chatId;
    call.initiatorId = initiatorId;
    call.type = type;
    // Decided once, from the members at this moment: two make a direct call, three a group call.
    // Members who join later don't change it.
    call.mode =
        m_conversation.members(chatId).size() > 2 ? QStringLiteral("group") : QStringLiteral("direct");
    call.status = status;
    call.startedAt = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo);
    m_calls.insert(call.id, call);
    // Newest first by order of adding, not by start time, so a test should add older calls first.
    m_order.prepend(call.id);
    return call.id;
}

FakeResponse FakeCalls::start(const FakeRequest &request, const QString &me)
{
    const QJsonObject body = request.jsonObject();
    const QString chatId = body.value("chat_id").toString();
    if (!m_conversation.members(chatId).contains(me))
        return FakeResponse::error(404, "not_found", "Chat not found.");
    // Checked after membership, so a stranger gets 404 even while starts are refused. The text is
    // the error code and applies until it is emptied.
    if (!refuseStartWith.isEmpty())
        return FakeResponse::error(409, refuseStartWith, "Refused.");
    // A call still going on in the chat is answered instead of a new one.
    for (const QString &id : std::as_const(m_order)) {
        const CallRecord &call = m_calls[id];
        if (call.chatId == chatId && (call.status == "ringing" || call.status == "active"))
            return FakeResponse::data(withRoom(id, me));
    }
    const QString id = addCall(chatId, me, body.value("type").toString());
    // The caller is left out of the push, because the answer already tells them about the call.
    pushToMembers(m_calls[id], "call.started", callJson(id, me), me);
    return FakeResponse::data(withRoom(id, me));
}

// Joining is handled first because it alone fails on a finished call. The other actions then
// succeed with an empty object, so a late "leave" or "end" does no harm.
FakeResponse FakeCalls::change(const FakeRequest &request, const QString &me, const QString &action)
{
    const auto it = m_calls.find(request.param("id"));
    if (it == m_calls.end())
        return FakeResponse::error(404, "not_found", "Call not found.");
    CallRecord &call = *it;
    const bool over = call.status != "ringing" && call.status != "active";
    if (action == QLatin1String("join")) {
        if (over)
            return FakeResponse::error(410, "call_ended", "This call has ended.");
        setStatus(call, "active");
        pushToMembers(call, "call.accepted", {{kCallId, call.id}, {"user_id", me}});
        return FakeResponse::data(withRoom(call.id, me));
    }
    // Nothing changes or is pushed when the call is already over, or when one person leaves a
    // group call, which goes on for the rest. Leaving a direct call falls through and ends it.
    if (over || (action == QLatin1String("leave") && call.mode == QLatin1String("group")))
        return FakeResponse::data(QJsonObject{});
    if (action == QLatin1String("decline")) {
        setStatus(call, "declined");
        pushToMembers(call, "call.rejected", {{kCallId, call.id}, {"user_id", me}});
    } else {
        setStatus(call, "ended");
        pushToMembers(call, "call.ended", {{kCallId, call.id}, {"status", "ended"}});
    }
    return FakeResponse::data(QJsonObject{});
}

// Shows the calls of chats the user is a member of now, newest first. The direction depends on who
// asks: the same call is "outgoing" for its initiator and "incoming" for the others.
FakeResponse FakeCalls::list(const QString &me) const
{
    QJsonArray items;
    for (const QString &id : m_order) {
        const CallRecord &call = m_calls[id];
        if (!m_conversation.members(call.chatId).contains(me))
            continue;
        QJsonObject entry = callJson(id, me);
        entry.insert("direction", call.initiatorId == me ? "outgoing" : "incoming");
        items.append(entry);
    }
    return FakeResponse::page(items);
}

// Plays a call that nobody answered. The id must be that of an existing call, since the lookup
// would add an empty record otherwise. Clients see the usual "call.ended" and learn the reason
// from its status.
void FakeCalls::miss(const QString &callId)
{
    CallRecord &call = m_calls[callId];
    setStatus(call, "missed");
    pushToMembers(call, "call.ended", {{kCallId, call.id}, {"status", "missed"}});
}

void FakeCalls::setStatus(CallRecord &call, const QString &status)
{
    call.status = status;
}

void FakeCalls::pushToMembers(const CallRecord &call, const QString &event, const QJsonObject &data,
                              const QString &except)
{
    for (const QString &member : m_conversation.members(call.chatId)) {
        if (member != except)
            m_conversation.pushToUser(member, event, data);
    }
}

void FakeCalls::onClientEvent(const QString &userId, const QString &event, const QJsonObject &data)
{
    // Heartbeats are counted per user and go no further; the call they name isn't looked up.
    if (event == QLatin1String("call.heartbeat")) {
        ++m_heartbeats[userId];
        return;
    }
    static const QStringList relayedEvents{"call.offer", "call.answer", "call.ice_candidate",
                                           "call.reaction"};
    const auto it = m_calls.constFind(data.value(kCallId).toString());
    // Other events, and those for an unknown call, are dropped without an answer. The call's
    // status isn't checked.
    if (!relayedEvents.contains(event) || it == m_calls.cend())
        return;
    // Counts each relayed event once, however many members receive it.
    ++m_relayed[event];
    QJsonObject forwarded = data;
    // Only a reaction gets the sender's id added, overwriting one the client sent; the other
    // events are passed on as they came.
    if (event == QLatin1String("call.reaction"))
        forwarded.insert("user_id", userId);
    pushToMembers(*it, event, forwarded, userId);
}
