/*
 * Decides which call rings here and remembers the group call going on in each chat. Server events
 * and the catch-up both end in offerIncomingCall(), which rings, ignores or turns away a call.
 * Every change of m_incoming goes through setIncomingCall(), so the timer, the ringtone and the
 * set of handled ids stay in step with it. Both coroutines check after a wait that the object
 * still exists before they touch it.
 */
#include "services/calls/IncomingCalls.h"

#include "core/Async.h"
#include "core/api/ApiCalls.h"
#include "core/net/ApiService.h"
#include "records/JsonValue.h"
#include "services/calls/CallRinger.h"

namespace IncomingCallsRules {

constexpr qint64 kRingingSeconds = 60;
constexpr qint64 kLiveGroupSeconds = 4 * 60 * 60;

// Compares whole seconds with a strict bound: with 60, a call begun 59 seconds ago passes and one
// begun 60 seconds ago does not. An invalid time fails.
bool startedWithin(const QDateTime &startedAt, qint64 seconds)
{
    return startedAt.isValid() && startedAt.secsTo(QDateTime::currentDateTimeUtc()) < seconds;
}

} // namespace IncomingCallsRules

IncomingCalls::IncomingCalls(ApiService *api, std::function<std::optional<QString>()> myId,
                             std::function<void()> notify, QObject *parent)
    : QObject(parent), m_api(api), m_myId(std::move(myId)), m_notify(std::move(notify)),
      m_ringer(CallRinger::ringtone(this))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(std::chrono::seconds(IncomingCallsRules::kRingingSeconds));
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // An unanswered call stops ringing.
        if (m_incoming) {
            setIncomingCall(std::nullopt);
            m_notify();
        }
    });
}

IncomingCalls::~IncomingCalls() = default;

void IncomingCalls::setIncomingCall(const std::optional<Call> &call)
{
    const std::optional<Call> previous = std::exchange(m_incoming, call);
    m_timer.stop();
    // A call that is replaced or cleared becomes handled and cannot be offered again, while
    // setting the same id once more just restarts the ringtone and the timer.
    if (previous && (!call || call->id != previous->id)) {
        m_handled.insert(previous->id);
        if (cancelCallNotification)
            cancelCallNotification(previous->id);
    }
    if (!call) {
        runDetached(m_ringer->stop(), QStringLiteral("calls"), QStringLiteral("ringtone stop"));
        return;
    }
    runDetached(m_ringer->start(), QStringLiteral("calls"), QStringLiteral("ringtone"));
    m_timer.start();
}

void IncomingCalls::clearIncomingCall()
{
    setIncomingCall(std::nullopt);
    m_notify();
}

void IncomingCalls::callStartedHere(const QString &callId)
{
    if (m_incoming && m_incoming->id == callId)
        clearIncomingCall();
}

// Leaves the handled ids in place and does not notify.
void IncomingCalls::reset()
{
    if (m_incoming)
        setIncomingCall(std::nullopt);
    m_liveCalls.clear();
}

// The order of the checks matters: a call already ringing, handled or in progress here is left
// alone before the busy case, which could otherwise decline it at the server.
void IncomingCalls::offerIncomingCall(const Call &call)
{
    if (m_incoming && m_incoming->id == call.id)
        return;
    if (m_handled.contains(call.id))
        return;
    const std::optional<QString> inProgress = currentCallId ? currentCallId() : std::nullopt;
    if (inProgress == call.id)
        return;
    if (!inProgress && !m_incoming) {
        setIncomingCall(call);
        m_notify();
        return;
    }
    // Busy: a call in progress or another one ringing.
    m_handled.insert(call.id);
    // A group call goes on without this user, so the server is told only about a direct one.
    if (!call.isGroup())
        decline(call.id, false);
}

void IncomingCalls::decline(const QString &callId, bool group)
{
    if (m_incoming && m_incoming->id == callId)
        clearIncomingCall();
    if (!group)
        tellServer(callId, false);
}

void IncomingCalls::leave(const QString &callId)
{
    tellServer(callId, true);
}

void IncomingCalls::tellServer(const QString &callId, bool leave)
{
    if (!m_api)
        return;
    // The lambda captures nothing and takes its values as parameters: those are copied into the
    // coroutine, while captures would die with the temporary lambda at the end of this statement.
    runDetached(
        [](QPointer<ApiService> api, QString id, bool leave) -> QCoro::Task<> {
            try {
                if (api && leave)
                    co_await ApiCalls::leaveCall(*api, id);
                else if (api)
                    co_await ApiCalls::declineCall(*api, id);
            } catch (...) {
                // Best effort and never repeated: the server ends an
                // unanswered call by itself.
            }
        }(m_api, callId, leave),
        QStringLiteral("calls"), leave ? QStringLiteral("leave") : QStringLiteral("decline"));
}

void IncomingCalls::handleEvent(const WsEvent &event)
{
    // Any other event is treated as a reason to stop: a call accepted on another device, for one,
    // must not go on ringing here.
    if (event.event() == QLatin1String("call.started"))
        onStarted(event.data());
    else
        onStopped(event.event(), event.data());
}

void IncomingCalls::onStarted(const QJsonObject &data)
{
    const Call call = Call::fromJson(JsonValue::fromQt(data));
    if (call.isGroup()) {
        // A group call is listed even if this user began it; the check below only keeps one's own
        // call from ringing.
        m_liveCalls.insert(call.chatId, {call.id, call.type});
        m_notify();
    }
    if (call.initiatorId == m_myId().value_or(QString()))
        return;
    offerIncomingCall(call);
}

void IncomingCalls::onStopped(const QString &event, const QJsonObject &data)
{
    const QJsonValue idValue = data.value(QStringLiteral("call_id"));
    if (!idValue.isString())
        throw std::runtime_error("call event without a call id");
    const QString callId = idValue.toString();
    if (event == QLatin1String("call.ended")) {
        // Done before the ringing check, because a live group call can end without ringing here.
        const qsizetype removed = m_liveCalls.removeIf([&](auto it) { return it.value().id == callId; });
        if (removed > 0)
            m_notify();
    }
    if (!m_incoming || m_incoming->id != callId)
        return;
    const QJsonValue user = data.value(QStringLiteral("user_id"));
    // In a group call another member's accept or reject says nothing about this user, so the ring
    // goes on; the end of the call, or this user's own answer on another device, stops it.
    if (event != QLatin1String("call.ended") && m_incoming->isGroup() && user.isString() &&
        user.toString() != m_myId().value_or(QString()))
        return;
    setIncomingCall(std::nullopt);
    m_notify();
}

QCoro::Task<> IncomingCalls::catchUpRingingCall()
{
    QPointer<IncomingCalls> self(this);
    try {
        const Page<CallLogEntry> page = co_await ApiCalls::listCalls(*m_api);
        if (!self)
            co_return;
        std::optional<CallLogEntry> candidate;
        for (const CallLogEntry &entry : page.data) {
            if (entry.direction == QLatin1String("incoming") && entry.status == QLatin1String("ringing") &&
                IncomingCallsRules::startedWithin(entry.startedAt, IncomingCallsRules::kRingingSeconds)) {
                candidate = entry;
                break;
            }
        }
        // A ring that does not match the candidate from the server's list is out of date and
        // stops.
        if (m_incoming && (!candidate || m_incoming->id != candidate->id)) {
            setIncomingCall(std::nullopt);
            m_notify();
        }
        if (!candidate || m_incoming || m_handled.contains(candidate->id))
            co_return;
        const Call call = co_await ApiCalls::getCall(*m_api, candidate->id);
        // Checked again because the fetch took time: the call may have been answered, or an event
        // may have started another ring, and an offer would then count as busy and turn this one
        // away.
        if (self && call.status == QLatin1String("ringing") && !m_incoming)
            offerIncomingCall(call);
    } catch (...) {
        // The catch-up ends quietly, keeping what it did.
    }
}

QCoro::Task<> IncomingCalls::refreshLiveGroupCall(QString chatId)
{
    QPointer<IncomingCalls> self(this);
    try {
        const Page<CallLogEntry> page = co_await ApiCalls::listCalls(*m_api);
        if (!self)
            co_return;
        std::optional<LiveCall> live;
        for (const CallLogEntry &entry : page.data) {
            const bool going =
                entry.status == QLatin1String("ringing") || entry.status == QLatin1String("active");
            if (entry.chatId == chatId && going &&
                IncomingCallsRules::startedWithin(entry.startedAt, IncomingCallsRules::kLiveGroupSeconds)) {
                live = LiveCall{entry.id, entry.type};
                break;
            }
        }
        const std::optional<LiveCall> old = liveCall(chatId);
        if (live)
            m_liveCalls.insert(chatId, *live);
        else
            m_liveCalls.remove(chatId);
        const auto idOf = [](const std::optional<LiveCall> &call) {
            return call ? std::optional<QString>(call->id) : std::nullopt;
        };
        // Compares ids alone, so refreshing an unchanged call stays quiet.
        if (idOf(old) != idOf(live))
            m_notify();
    } catch (...) {
        // The live calls stay as they were.
    }
}

std::optional<IncomingCalls::LiveCall> IncomingCalls::liveCall(const QString &chatId) const
{
    const auto it = m_liveCalls.constFind(chatId);
    if (it == m_liveCalls.cend())
        return std::nullopt;
    return *it;
}
