/*
 * Translates between the call's signalling events and the actions of a secret chat, for one call.
 * Outgoing offers and answers leave at once through sendNow(), while candidates collect in
 * m_iceBatch until the timer runs flushIce(). Incoming actions for this chat and call are turned
 * back into received() events under the event names that send() accepts. Sends are detached, and a
 * failed one is only logged.
 */
#include "services/calls/SecretCallSignaling.h"

#include "core/Async.h"
#include "core/Log.h"
#include "e2e/SecretChats.h"

namespace SecretCallSignalingNames {

const QString kCallId = QStringLiteral("call_id");
const QString kAction = QStringLiteral("action");
const QString kSdp = QStringLiteral("sdp");
const QString kCandidate = QStringLiteral("candidate");
const QString kCandidates = QStringLiteral("candidates");
const QString kOfferEvent = QStringLiteral("call.offer");
const QString kAnswerEvent = QStringLiteral("call.answer");
const QString kIceEvent = QStringLiteral("call.ice_candidate");

} // namespace SecretCallSignalingNames

using namespace SecretCallSignalingNames;

SecretCallSignaling::SecretCallSignaling(SecretChats *engine, QString secretChatId, QString callId,
                                         QObject *parent)
    : CallSignaling(parent), m_engine(engine), m_secretChatId(std::move(secretChatId)),
      m_callId(std::move(callId))
{
    m_iceTimer.setSingleShot(true);
    m_iceTimer.setInterval(kIceBatchMs);
    connect(&m_iceTimer, &QTimer::timeout, this, &SecretCallSignaling::flushIce);
    if (m_engine)
        connect(m_engine, &SecretChats::callSignal, this, &SecretCallSignaling::onSignal);
}

void SecretCallSignaling::onSignal(const SecretCallSignal &signal)
{
    // The engine's signal also carries other chats and calls; without this check their
    // descriptions would reach this session.
    if (signal.chatId != m_secretChatId || signal.callId != m_callId)
        return;
    if (signal.action == QLatin1String("offer") || signal.action == QLatin1String("answer")) {
        const QJsonValue sdp = signal.call.value(kSdp);
        // A description that is not an object is dropped without an event.
        if (sdp.isObject()) {
            emit received(signal.action == QLatin1String("offer") ? kOfferEvent : kAnswerEvent,
                          {{kCallId, m_callId}, {kSdp, sdp.toObject()}});
        }
    } else if (signal.action == QLatin1String("ice")) {
        const QJsonValue candidates = signal.call.value(kCandidates);
        if (!candidates.isArray())
            return;
        // Unpacks the peer's batch into one event per candidate, so the session needs to know
        // nothing of batching. A malformed entry is skipped and the rest still go through.
        for (const QJsonValue &candidate : candidates.toArray()) {
            if (candidate.isObject())
                emit received(kIceEvent, {{kCallId, m_callId}, {kCandidate, candidate.toObject()}});
        }
    }
}

void SecretCallSignaling::send(const QString &event, const QJsonObject &data)
{
    if (event == kOfferEvent || event == kAnswerEvent) {
        sendNow({{kAction, event == kOfferEvent ? QStringLiteral("offer") : QStringLiteral("answer")},
                 {kSdp, data.value(kSdp)}});
    } else if (event == kIceEvent) {
        const QJsonValue candidate = data.value(kCandidate);
        if (!candidate.isObject())
            return;
        m_iceBatch.append(candidate);
        // Later candidates do not restart the timer: ones gathered at 0, 50 and 150 ms leave
        // together at about 200 ms. Restarting would let a steady stream delay the batch
        // indefinitely.
        if (!m_iceTimer.isActive())
            m_iceTimer.start();
    }
}

void SecretCallSignaling::flushIce()
{
    if (m_iceBatch.isEmpty())
        return;
    // The exchange empties the batch as it is sent, so the next candidate begins a new one and
    // none goes out twice.
    sendNow({{kAction, QStringLiteral("ice")}, {kCandidates, std::exchange(m_iceBatch, {})}});
}

void SecretCallSignaling::sendNow(const QJsonObject &action)
{
    if (!m_engine)
        return;
    QJsonObject call = action;
    call.insert(kCallId, m_callId);
    // Everything is passed by copy, with the engine as a weak pointer, so the send may outlive
    // this object.
    runDetached(
        [](QPointer<SecretChats> engine, QString chatId, QJsonObject call) -> QCoro::Task<> {
            try {
                if (engine)
                    co_await engine->sendCall(chatId, call);
            } catch (...) {
                logLine(QStringLiteral("secret call: signal not sent: ") + currentExceptionText());
            }
        }(m_engine, m_secretChatId, call),
        QStringLiteral("secret call"), QStringLiteral("signal"));
}
