/*
 * Brings the user into a call, either by placing or joining one or by answering one, and both ways
 * end in ActiveCall::begin and the call screen. placeCall first goes back to a call already
 * running, then looks for a live group call to join, and only then asks the server for a new one.
 * If the server returns a call that another user initiated, it is passed to answerCall. The
 * account and the running call can change while the request is awaited, so both are checked again
 * afterwards.
 */
#include "services/calls/CallEntry.h"

#include "core/Log.h"
#include "core/api/ApiCalls.h"
#include "core/net/ApiException.h"
#include "services/calls/ActiveCall.h"
#include "services/calls/IncomingCalls.h"
#include "services/chats/ChatsStore.h"

namespace CallEntry {

namespace {

constexpr qint64 kLiveCallSeconds = 4 * 60 * 60;

// Swallows every failure, so placeCall can await it and still return its own message. The id is
// taken by value because the coroutine may outlive the caller's string.
QCoro::Task<> leaveQuietly(ApiService &api, QString callId)
{
    try {
        co_await ApiCalls::leaveCall(api, callId);
    } catch (...) {
        // Leaving is best effort: the server ends an unanswered ring itself.
    }
}

void show(const std::shared_ptr<ActiveCall> &call)
{
    if (call)
        call->showScreen();
}

} // namespace

std::optional<QString> nameOf(const std::optional<PublicUser> &user)
{
    // An empty name counts as missing: an empty display name with the user name "ana" gives "ana".
    if (!user)
        return std::nullopt;
    if (user->displayName && !user->displayName->isEmpty())
        return user->displayName;
    if (user->username && !user->username->isEmpty())
        return user->username;
    return QStringLiteral("Unnamed account");
}

QCoro::Task<std::optional<CallLogEntry>> liveCallIn(ApiService &api, QString chatId)
{
    try {
        const Page<CallLogEntry> page = co_await ApiCalls::listCalls(api);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const CallLogEntry &entry : page.data) {
            const bool live =
                entry.status == QLatin1String("ringing") || entry.status == QLatin1String("active");
            // The limit is exclusive: a call begun 14,399 seconds ago is taken, one begun 14,400
            // seconds ago is not. A start slightly ahead of the local clock gives a negative age
            // and still passes. The first match in the server's order wins.
            if (entry.chatId == chatId && live && entry.startedAt.isValid() &&
                entry.startedAt.secsTo(now) < kLiveCallSeconds)
                co_return entry;
        }
    } catch (...) {
        // No live call known.
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> placeCall(Links links, QString chatId, QString type)
{
    // A finished call may still be the current one, so it must not block a new call.
    if (auto running = ActiveCall::current(); running && !running->finished()) {
        running->showScreen();
        // Asking again for the chat already on the line just brings its screen back. A running
        // call with no record cannot be matched to a chat and is treated as a different call.
        if (!running->call() || running->call()->chatId != chatId)
            co_return QStringLiteral("You're already in a call.");
        co_return std::nullopt;
    }
    ChatsStore *store = links.store;
    const std::optional<Chat> chat = store ? store->chatById(chatId) : std::nullopt;
    // Without a store or a known chat this is false, so the live call lookup and the rights check
    // are skipped and the server decides.
    const bool group = chat && (*chat)->type == QLatin1String("group");
    if (group) {
        // The lookup comes before the rights check, so a member without "manage_calls" can join a
        // running call but not start one. A failed lookup reads as no live call.
        if (const auto live = co_await liveCallIn(*links.api, chatId)) {
            ActiveCall::BeginOptions options;
            // The running call's type replaces the requested one: asking for "audio" where a
            // "video" call is live joins it as "video".
            options.type = live->type;
            options.chatId = chatId;
            const auto call = ActiveCall::begin(links.api, links.ws, store, live->id, false, options);
            if (!call)
                co_return QStringLiteral("Group calls aren't available right now. Please try again later.");
            show(call);
            co_return std::nullopt;
        }
        if (!chat->hasRight(QStringLiteral("manage_calls")))
            co_return QStringLiteral("Only admins who can manage voice chats can start one.");
    }
    try {
        // The account that places the call, read before the request: the
        // answer is never read as another account's.
        const std::optional<QString> me = store ? store->myId() : std::nullopt;
        const Call record = co_await ApiCalls::startCall(*links.api, chatId, type);
        if (store && store->myId() != me) {
            // The account changed meanwhile; the server ends the unanswered ring.
            logLine(QStringLiteral("call"), QStringLiteral("placed call dropped"),
                    QStringLiteral("the account changed"));
            co_return std::nullopt;
        }
        if (auto running = ActiveCall::current();
            running && !running->finished() && running->callId() != record.id) {
            // Another call was answered during the request: it goes on, and
            // the one placed here is left at once.
            if (record.initiatorId == me.value_or(QString()))
                co_await leaveQuietly(*links.api, record.id);
            running->showScreen();
            co_return QStringLiteral("You're already in a call.");
        }
        // The server answered with a call this account did not initiate, so it is begun as an
        // answered call, with false where a placed call passes true. answerCall also clears it
        // from the store if it was ringing there.
        if (record.initiatorId != me.value_or(QString())) {
            answerCall(links, record.id, nameOf(record.peer), record);
            co_return std::nullopt;
        }
        ActiveCall::BeginOptions options;
        options.call = record;
        const auto call = ActiveCall::begin(links.api, links.ws, store, record.id, true, options);
        if (!call)
            co_return QStringLiteral("Group calls aren't available right now. Please try again later.");
        show(call);
    } catch (const ApiException &error) {
        // Two known refusals get fixed texts; any other refusal shows the server's own message.
        if (error.code() == QLatin1String("busy"))
            co_return QStringLiteral("User is busy.");
        if (error.code() == QLatin1String("sfu_unavailable"))
            co_return QStringLiteral("Group calls aren't available right now. Please try again later.");
        co_return error.message();
    }
    co_return std::nullopt;
}

std::shared_ptr<ActiveCall> answerCall(const Links &links, const QString &callId,
                                       const std::optional<QString> &peerName,
                                       const std::optional<Call> &call, const std::optional<QString> &chatId,
                                       const std::optional<QString> &type)
{
    ChatsStore *store = links.store;
    if (store) {
        IncomingCalls &calls = store->calls();
        // The ids must match, so that a different call ringing at the same moment is not cleared.
        if (calls.incomingCall() && calls.incomingCall()->id == callId)
            calls.clearIncomingCall();
    }
    ActiveCall::BeginOptions options;
    options.call = call;
    options.chatId = chatId;
    options.peerName = peerName;
    // An explicit type wins, then the record's; with neither, begin gets no type.
    options.type = type ? type : (call ? std::optional<QString>(call->type) : std::nullopt);
    const auto answered = ActiveCall::begin(links.api, links.ws, store, callId, false, options);
    show(answered);
    // Null when the call could not be begun; show() ignores that, so the caller has to check.
    return answered;
}

} // namespace CallEntry
