/*
 * Negotiates the media connection of a call over a signaling channel. Remote offers and answers
 * are queued and applied one at a time, while candidates wait until a remote description is set.
 * An own offer stays pending and is resent on a timer until its answer is applied. Callers run
 * start() first, then add tracks or ask to receive video, and then makeOffer() on the offering
 * side; the answering side replies by itself once addLocalStream() has run. Since the session may
 * be destroyed while a coroutine is suspended, the coroutines that go on using it check a shared
 * alive flag after each wait.
 */
#include "services/calls/CallSession.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/net/ApiService.h"
#include "core/net/WebSocketService.h"
#include "core/webrtc/PeerConnection.h"
#include "services/calls/CallMedia.h"
#include "services/calls/CallWait.h"
#include "services/calls/WsCallSignaling.h"

namespace CallSessionConstants {

const QString kOffer = QStringLiteral("call.offer");
const QString kAnswer = QStringLiteral("call.answer");
const QString kCandidate = QStringLiteral("call.ice_candidate");
const QString kCallId = QStringLiteral("call_id");
constexpr int kVideoBitrate = 2'000'000;
constexpr double kVideoFramerate = 30;

// One value shared by all sessions. A running timer keeps its period; the next makeOffer() picks
// up a change.
std::chrono::milliseconds &resendInterval()
{
    static std::chrono::milliseconds interval{4000};
    return interval;
}

// Candidate additions that fail are skipped.
QCoro::Task<> quietly(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

} // namespace CallSessionConstants

std::chrono::milliseconds CallSession::offerResendInterval()
{
    return CallSessionConstants::resendInterval();
}

void CallSession::setOfferResendInterval(std::chrono::milliseconds interval)
{
    CallSessionConstants::resendInterval() = interval;
}

// A signaling object made here has the session as parent and is deleted with it; one passed in
// keeps its owner.
CallSession::CallSession(QString callId, WebSocketService *socket, ApiService *api, CallSignaling *signaling,
                         PeerConnectionFactory createPc, QObject *parent)
    : CallMediaSession(parent), m_callId(std::move(callId)), m_socket(socket), m_api(api),
      m_signaling(signaling ? signaling : new WsCallSignaling(socket, this)), m_createPc(std::move(createPc))
{
    if (!m_createPc) {
        m_createPc = [](const QJsonObject &configuration) {
            return std::make_unique<PeerConnection>(configuration);
        };
    }
    m_offerTimer.setInterval(CallSessionConstants::resendInterval());
    connect(&m_offerTimer, &QTimer::timeout, this, [this] {
        // With a period of 4 s and a limit of 3, an offer sent at 0 s is repeated at 4, 8 and 12
        // s, and the timer stops at 16 s. The offer itself remains pending after that, so a late
        // answer is still accepted.
        if (m_closed || !m_pendingOffer || m_resends >= kOfferResends) {
            m_offerTimer.stop();
            return;
        }
        // After the last resend the timer runs one more interval, in which
        // an ICE restart does not offer anew over the pending offer.
        ++m_resends;
        sendDescription(*m_pendingOffer);
    });
}

CallSession::~CallSession()
{
    *m_alive = false;
    // The flag is cleared beforehand, so a coroutine that resumes during or after this call sees
    // false and leaves the members alone.
    close();
}

QCoro::Task<> CallSession::start()
{
    // A copy of the pointer, not of the value: it keeps the flag readable after the session itself
    // is gone.
    auto alive = m_alive;
    // Listening starts before the ICE configuration is fetched, so offers and candidates that
    // arrive during the wait are kept instead of lost.
    m_signalsSub = connect(m_signaling, &CallSignaling::received, this, &CallSession::onSignal);
    QJsonObject configuration;
    if (m_api) {
        configuration = co_await CallMedia::iceConfig(*m_api);
        if (!*alive)
            co_return;
    }
    std::unique_ptr<PeerConnection> pc = m_createPc(configuration);
    // close() may have run during the fetch, when there was no connection to close yet, so the new
    // one is closed here and never stored.
    if (m_closed) {
        pc->close();
        co_return;
    }
    m_pc = std::move(pc);
    connect(m_pc.get(), &PeerConnection::iceCandidate, this, [this](const IceCandidate &candidate) {
        if (candidate.candidate.isEmpty())
            return;
        // A missing sdpMid or sdpMLineIndex is sent as null, so the keys are present either way.
        QJsonObject line{
            {QStringLiteral("candidate"), candidate.candidate},
            {QStringLiteral("sdpMid"), candidate.sdpMid ? QJsonValue(*candidate.sdpMid) : QJsonValue()},
            {QStringLiteral("sdpMLineIndex"),
             candidate.sdpMLineIndex ? QJsonValue(*candidate.sdpMLineIndex) : QJsonValue()}};
        m_signaling->send(CallSessionConstants::kCandidate,
                          {{CallSessionConstants::kCallId, m_callId}, {QStringLiteral("candidate"), line}});
    });
    connect(m_pc.get(), &PeerConnection::track, this, &CallSession::onTrack);
    connect(m_pc.get(), &PeerConnection::connectionStateChanged, this, [this](PeerConnectionState state) {
        if (onConnectionState)
            onConnectionState(state);
    });
}

void CallSession::onTrack(const std::shared_ptr<MediaTrack> &track, const QString &streamId)
{
    // Tracks with the same stream id are gathered in one MediaStream. An audio and then a video
    // track of one stream cause two onRemoteStream calls with the same object, the second time
    // holding both.
    auto &stream = m_remoteStreams[streamId];
    if (!stream)
        stream = std::make_shared<MediaStream>();
    stream->addTrack(track);
    if (onRemoteStream)
        onRemoteStream(stream);
}

QCoro::Task<> CallSession::addLocalStream(std::shared_ptr<MediaStream> stream)
{
    // Tracks attach only to an existing connection, so start() has to complete before this is
    // called.
    if (m_pc && stream) {
        for (const auto &track : stream->tracks())
            m_pc->addTrack(track, stream);
    }
    // Set for a null stream as well: it releases an offer waiting in applyRemote(), and a side
    // without local media must also be able to answer.
    m_tracksAdded = true;
    co_return;
}

void CallSession::receiveVideo()
{
    if (m_pc)
        m_pc->addTransceiver(MediaKind::Video, TransceiverDirection::RecvOnly);
}

void CallSession::onSignal(const QString &event, const QJsonObject &data)
{
    // The channel can carry signals of other calls; only those with this call's id go further.
    if (m_closed || data.value(CallSessionConstants::kCallId).toString() != m_callId)
        return;
    if (event == CallSessionConstants::kOffer || event == CallSessionConstants::kAnswer) {
        const QJsonValue sdp = data.value(QStringLiteral("sdp"));
        if (!sdp.isObject())
            return;
        const QJsonObject description = sdp.toObject();
        m_remoteQueue.append({description.value(QStringLiteral("type")).toString(),
                              description.value(QStringLiteral("sdp")).toString()});
        // At most one coroutine empties the queue. A description arriving while another is being
        // applied is only appended, and the running loop takes it next.
        if (!m_applyingRemote)
            runDetached(handleRemoteDescriptions(), QStringLiteral("call"),
                        QStringLiteral("remote description"));
    } else if (event == CallSessionConstants::kCandidate) {
        const QJsonValue candidate = data.value(QStringLiteral("candidate"));
        if (candidate.isObject())
            handleRemoteCandidate(candidate.toObject());
    }
}

QCoro::Task<> CallSession::handleRemoteDescriptions()
{
    auto alive = m_alive;
    m_applyingRemote = true;
    while (*alive && !m_remoteQueue.isEmpty()) {
        const SessionDescription description = m_remoteQueue.takeFirst();
        try {
            // A failure is caught for each description, so one that cannot be applied does not
            // block those queued behind it.
            co_await applyRemote(description);
        } catch (const std::exception &error) {
            if (*alive) {
                logLine(QStringLiteral("call: remote ") + description.type +
                        QStringLiteral(" not applied: ") + QString::fromUtf8(error.what()));
            }
        }
    }
    if (*alive)
        m_applyingRemote = false;
}

QCoro::Task<> CallSession::applyRemote(SessionDescription description)
{
    auto alive = m_alive;
    if (description.type == QLatin1String("offer")) {
        // The answer carries the local tracks, so it waits for them.
        co_await waitUntil([alive, this] { return !*alive || m_closed || m_tracksAdded; },
                           std::chrono::hours(24));
        if (!*alive)
            co_return;
        if (!m_pc)
            co_return;
        // The other side repeats its offer until an answer reaches it. For an offer with the same
        // SDP the stored answer is sent again, without a second negotiation.
        if (m_answeredOfferSdp == description.sdp && m_lastAnswer) {
            sendDescription(*m_lastAnswer);
            co_return;
        }
        co_await m_pc->setRemoteDescription(description);
        if (!*alive || !m_pc)
            co_return;
        // The codec order has to be set before the answer is created, since the answer is written
        // from it.
        preferVp8();
        const SessionDescription answer = co_await m_pc->createAnswer();
        if (!*alive || !m_pc)
            co_return;
        co_await m_pc->setLocalDescription(answer);
        if (!*alive)
            co_return;
        // Remembered only after the local description was accepted; if an earlier step throws, a
        // resent copy of the offer is processed from the start.
        m_answeredOfferSdp = description.sdp;
        m_lastAnswer = answer;
        sendDescription(answer);
    } else if (description.type == QLatin1String("answer")) {
        // A resent offer can bring two answers. The first clears m_pendingOffer, so the second
        // ends here and is not applied to a settled connection.
        if (!m_pc || !m_pendingOffer)
            co_return;
        co_await m_pc->setRemoteDescription(description);
        if (!*alive)
            co_return;
        m_pendingOffer.reset();
        m_offerTimer.stop();
    } else {
        // Caught in handleRemoteDescriptions(), which logs it and goes on with the queue.
        throw RtcError(QStringLiteral("unknown description type"));
    }
    // From here on handleRemoteCandidate() adds candidates directly. The ones held back so far
    // follow below.
    m_remoteSet = true;
    if (!m_pc)
        co_return;
    // The list is emptied before the first wait, so nothing that runs in between can change the
    // sequence being looped over.
    for (const IceCandidate &candidate : std::exchange(m_pendingCandidates, {})) {
        co_await CallSessionConstants::quietly(m_pc->addIceCandidate(candidate));
        if (!*alive || !m_pc)
            co_return;
    }
}

void CallSession::handleRemoteCandidate(const QJsonObject &json)
{
    const std::optional<IceCandidate> candidate = CallMedia::remoteCandidate(json);
    if (!candidate)
        return;
    // A candidate cannot be added before the remote description is set, so early ones are held for
    // applyRemote().
    if (!m_remoteSet || !m_pc) {
        m_pendingCandidates.append(*candidate);
        return;
    }
    // Not awaited: a QCoro task starts running when called, and quietly() swallows a failure, so
    // there is no result to collect.
    CallSessionConstants::quietly(m_pc->addIceCandidate(*candidate));
}

void CallSession::sendDescription(const SessionDescription &description)
{
    const QString event = description.type == QLatin1String("offer") ? CallSessionConstants::kOffer
                                                                     : CallSessionConstants::kAnswer;
    m_signaling->send(event,
                      {{CallSessionConstants::kCallId, m_callId},
                       {QStringLiteral("sdp"), QJsonObject{{QStringLiteral("type"), description.type},
                                                           {QStringLiteral("sdp"), description.sdp}}}});
}

QCoro::Task<> CallSession::makeOffer()
{
    auto alive = m_alive;
    if (!m_pc)
        co_return;
    preferVp8();
    const SessionDescription offer = co_await m_pc->createOffer();
    if (!*alive || !m_pc)
        co_return;
    // The local description is set before the offer goes out, so the connection is ready for an
    // answer by the time one can arrive.
    co_await m_pc->setLocalDescription(offer);
    if (!*alive)
        co_return;
    // Stored before sending, because an answer is ignored while no offer is pending.
    m_pendingOffer = offer;
    sendDescription(offer);
    // Each new offer gets its full number of resends, whatever an earlier one used up.
    m_resends = 0;
    m_offerTimer.setInterval(CallSessionConstants::resendInterval());
    m_offerTimer.start();
}

void CallSession::resendOffer()
{
    // An extra sending outside the timer: it does not count towards the resend limit and also
    // works after the timer has stopped.
    if (m_pendingOffer && !m_closed)
        sendDescription(*m_pendingOffer);
}

QCoro::Task<> CallSession::restartIce()
{
    // An offer that is still being resent is left to finish. Once the timer has stopped, an
    // unanswered offer no longer blocks a restart, and makeOffer() replaces it.
    if (!m_pc || (m_pendingOffer && m_offerTimer.isActive()))
        co_return;
    try {
        // This only marks the connection; the new ICE credentials reach the peer with the offer
        // made next.
        m_pc->restartIce();
        co_await makeOffer();
    } catch (...) {
        // ICE restarts fail silently.
    }
}

void CallSession::preferVp8()
{
    try {
        QList<RtpTransceiver *> video;
        for (RtpTransceiver *transceiver : m_pc->transceivers()) {
            if (transceiver->kind() == MediaKind::Video)
                video.append(transceiver);
        }
        if (video.isEmpty())
            return;
        const QList<RtpCodec> capabilities = PeerConnection::receiverCapabilities(MediaKind::Video);
        QList<RtpCodec> vp8;
        QList<RtpCodec> others;
        // The order within each group is kept: capabilities of H264, VP8, VP9 become VP8, H264,
        // VP9. The other codecs stay listed, so a peer without VP8 can still agree on one.
        for (const RtpCodec &codec : capabilities)
            (codec.mimeType.toLower() == QLatin1String("video/vp8") ? vp8 : others).append(codec);
        if (vp8.isEmpty())
            return;
        for (RtpTransceiver *transceiver : video)
            transceiver->setCodecPreferences(vp8 + others);
    } catch (...) {
        // The codecs stay as they are.
    }
}

void CallSession::raiseVideoBitrate()
{
    if (!m_pc)
        return;
    try {
        for (RtpSender *sender : m_pc->senders()) {
            if (sender->kind() != MediaKind::Video)
                continue;
            RtpParameters parameters = sender->parameters();
            // Without an encoding the loop below would have nothing to put the limits on, so a
            // single unscaled one is added.
            if (parameters.encodings.isEmpty()) {
                RtpEncoding encoding;
                encoding.numTemporalLayers = 1;
                encoding.scaleResolutionDownBy = 1.0;
                parameters.encodings.append(encoding);
            }
            for (RtpEncoding &encoding : parameters.encodings) {
                // These are upper limits, 2,000,000 bits per second and 30 frames per second for
                // each encoding, not rates the sender must reach.
                encoding.maxBitrate = CallSessionConstants::kVideoBitrate;
                encoding.maxFramerate = CallSessionConstants::kVideoFramerate;
            }
            sender->setParameters(parameters);
        }
    } catch (...) {
        // The pass ends silently.
    }
}

void CallSession::replaceVideoTrack(const std::shared_ptr<MediaTrack> &track, bool screen)
{
    if (!m_pc)
        return;
    for (RtpSender *sender : m_pc->senders()) {
        if (sender->kind() != MediaKind::Video)
            continue;
        // The track is swapped on the existing sender, so no new offer is made. Unlike in
        // raiseVideoBitrate(), an error is passed on to the caller, and senders further down the
        // list are then not reached.
        sender->replaceTrack(track);
        RtpParameters parameters = sender->parameters();
        // When bandwidth is short, a shared screen gives up frame rate to keep its text readable,
        // while a camera picture gives up some of both.
        parameters.degradationPreference =
            screen ? DegradationPreference::MaintainResolution : DegradationPreference::Balanced;
        sender->setParameters(parameters);
    }
}

void CallSession::close()
{
    // Makes repeated calls harmless, such as the one from the destructor after an explicit close.
    if (m_closed)
        return;
    m_closed = true;
    m_offerTimer.stop();
    disconnect(m_signalsSub);
    // m_pc is emptied before the connection closes, so code that runs during or after the closing
    // finds null and returns instead of using a closing connection.
    if (auto pc = std::move(m_pc))
        pc->close();
}
