/*
 * Moves file bytes between two peers over one WebRTC data channel, leaving signalling to a
 * callback. The constructor starts setUp() detached: the initiator creates the channel and the
 * offer, the other side waits for the channel and answers from apply(). Signals and candidates
 * that come too early are held and applied later. Coroutines share m_alive to learn after a wait
 * whether the link still exists. fail() and close() share m_streamClosed, so at most one of
 * failed() and ended() is emitted.
 */
#include "services/calls/WebRtcDirectLink.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/webrtc/DataChannel.h"
#include "core/webrtc/PeerConnection.h"
#include "services/calls/CallMedia.h"
#include "services/calls/CallWait.h"

#include <QtCore/QTimer>

WebRtcDirectLink::WebRtcDirectLink(bool initiator, const QJsonArray &iceServers, SignalSink sendSignal,
                                   QObject *parent)
    : DirectLink(parent), m_initiator(initiator), m_sendSignal(std::move(sendSignal))
{
    // The flag is passed as a shared_ptr copy, so it can still be read after the link is
    // destroyed; `link` may be touched only while it is true.
    runDetached(
        [](WebRtcDirectLink *link, std::shared_ptr<bool> alive, QJsonArray servers) -> QCoro::Task<> {
            try {
                co_await link->setUp(servers);
            } catch (const std::exception &error) {
                if (*alive)
                    link->fail(QString::fromUtf8(error.what()));
            }
        }(this, m_alive, iceServers),
        QStringLiteral("direct link"), QStringLiteral("set-up"));
}

WebRtcDirectLink::~WebRtcDirectLink()
{
    *m_alive = false;
    // The flag is already false here, so coroutines resumed by the closing stop before they use
    // the link.
    close();
}

QCoro::Task<> WebRtcDirectLink::setUp(QJsonArray iceServers)
{
    auto alive = m_alive;
    auto pc = std::make_unique<PeerConnection>(QJsonObject{{QStringLiteral("iceServers"), iceServers}});
    if (m_closed) {
        pc->close();
        co_return;
    }
    m_pc = std::move(pc);
    connect(m_pc.get(), &PeerConnection::iceCandidate, this, [this](const IceCandidate &candidate) {
        // An empty candidate marks the end of gathering in WebRTC and is not passed on.
        if (candidate.candidate.isEmpty())
            return;
        m_sendSignal({{QStringLiteral("type"), QStringLiteral("ice")},
                      {QStringLiteral("candidate"),
                       QJsonObject{{QStringLiteral("candidate"), candidate.candidate},
                                   {QStringLiteral("sdpMid"), candidate.sdpMid.value_or(QString())},
                                   {QStringLiteral("sdpMLineIndex"), candidate.sdpMLineIndex.value_or(0)}}}});
    });
    connect(m_pc.get(), &PeerConnection::connectionStateChanged, this, [this](PeerConnectionState state) {
        if (state == PeerConnectionState::Failed)
            fail(QStringLiteral("direct link failed"));
    });
    if (m_initiator) {
        // The channel must exist before the offer is created, or the offer would have no data
        // section to negotiate.
        attach(m_pc->createDataChannel(QStringLiteral("file")));
        const SessionDescription offer = co_await m_pc->createOffer();
        if (!*alive || !m_pc)
            co_return;
        co_await m_pc->setLocalDescription(offer);
        if (!*alive)
            co_return;
        m_sendSignal({{QStringLiteral("type"), QStringLiteral("offer")}, {QStringLiteral("sdp"), offer.sdp}});
    } else {
        connect(m_pc.get(), &PeerConnection::dataChannel, this, &WebRtcDirectLink::attach);
    }
    // Applies what signal() held while there was no peer connection, in order of arrival. The
    // exchange empties the member first, so the loop walks a list nothing else changes.
    for (const QJsonObject &held : std::exchange(m_heldSignals, {})) {
        co_await apply(held);
        if (!*alive || !m_pc)
            co_return;
    }
}

void WebRtcDirectLink::attach(DataChannel *channel)
{
    m_channel = channel;
    connect(channel, &DataChannel::opened, this, [this] { m_open = true; });
    connect(channel, &DataChannel::closed, this, [this] { fail(QStringLiteral("direct link closed")); });
    connect(channel, &DataChannel::binaryMessage, this, [this](const QByteArray &bytes) {
        // Bytes that arrive after the stream has ended or failed are dropped, so a receiver gets
        // no chunk after the final signal.
        if (!m_streamClosed)
            emit chunkReceived(bytes);
    });
    // A channel may be open already when it is attached, and its opened signal would then be
    // missed.
    if (channel->state() == DataChannel::State::Open)
        m_open = true;
}

QCoro::Task<> WebRtcDirectLink::opened()
{
    auto alive = m_alive;
    // *alive is tested first, so the short circuit keeps the condition from reading members of a
    // destroyed link.
    co_await waitUntil([alive, this] { return !*alive || m_open || m_error || m_closed; },
                       std::chrono::hours(24));
    if (!*alive || m_closed)
        throw RtcError(QStringLiteral("direct link closed"));
    if (m_error)
        throw RtcError(*m_error);
}

QCoro::Task<> WebRtcDirectLink::send(QByteArray bytes)
{
    auto alive = m_alive;
    if (!m_channel || m_closed || !m_open)
        throw RtcError(QStringLiteral("direct link not open"));
    // Holds the sender back while the channel's queue is above the limit, so a large file does not
    // pile up in memory. The check precedes the write, so the queue may pass the limit by one
    // chunk.
    if (m_channel->bufferedAmount() > kMostBuffered) {
        co_await waitUntil(
            [alive, this] {
                return !*alive || m_closed || !m_channel || m_channel->bufferedAmount() <= kMostBuffered;
            },
            std::chrono::hours(24));
        if (!*alive || m_closed || !m_channel)
            throw RtcError(QStringLiteral("direct link closed"));
    }
    if (!m_channel->send(bytes))
        throw RtcError(QStringLiteral("direct link closed"));
}

void WebRtcDirectLink::signal(const QJsonObject &signal)
{
    if (m_closed)
        return;
    if (!m_pc) {
        // No peer connection yet: setUp() replays these once it has one.
        m_heldSignals.append(signal);
        return;
    }
    runDetached(
        [](WebRtcDirectLink *link, std::shared_ptr<bool> alive, QJsonObject signal) -> QCoro::Task<> {
            try {
                co_await link->apply(signal);
            } catch (const std::exception &error) {
                if (*alive)
                    link->fail(QString::fromUtf8(error.what()));
            }
        }(this, m_alive, signal),
        QStringLiteral("direct link"), QStringLiteral("signal"));
}

QCoro::Task<> WebRtcDirectLink::apply(QJsonObject signal)
{
    auto alive = m_alive;
    const QString type = signal.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("offer") || type == QLatin1String("answer")) {
        co_await m_pc->setRemoteDescription({type, signal.value(QStringLiteral("sdp")).toString()});
        if (!*alive || !m_pc)
            co_return;
        m_remoteSet = true;
        // These arrived before the remote description, without which a peer connection cannot take
        // candidates.
        for (const IceCandidate &candidate : std::exchange(m_heldCandidates, {}))
            co_await m_pc->addIceCandidate(candidate);
        // An answer completes the exchange for the initiator; only an offer needs a reply.
        if (type == QLatin1String("answer"))
            co_return;
        const SessionDescription answer = co_await m_pc->createAnswer();
        if (!*alive || !m_pc)
            co_return;
        co_await m_pc->setLocalDescription(answer);
        if (!*alive)
            co_return;
        m_sendSignal(
            {{QStringLiteral("type"), QStringLiteral("answer")}, {QStringLiteral("sdp"), answer.sdp}});
    } else if (type == QLatin1String("ice")) {
        const auto candidate =
            CallMedia::remoteCandidate(signal.value(QStringLiteral("candidate")).toObject());
        if (!candidate)
            co_return;
        if (m_remoteSet)
            co_await m_pc->addIceCandidate(*candidate);
        else
            m_heldCandidates.append(*candidate);
    }
}

void WebRtcDirectLink::fail(const QString &error)
{
    // Only the first failure counts. The channel's closed signal after an orderly close() also
    // stops here, since m_streamClosed is set by then.
    if (m_error || m_streamClosed)
        return;
    logLine(QStringLiteral("direct link: ") + error);
    m_error = error;
    // Set before the signal, so a handler that calls close() does not cause ended() as well.
    m_streamClosed = true;
    emit failed(error);
}

void WebRtcDirectLink::close()
{
    if (m_closed)
        return;
    // Set first so a second or nested call returns at once.
    m_closed = true;
    if (!m_streamClosed) {
        m_streamClosed = true;
        emit ended();
    }
    if (m_channel)
        m_channel->close();
    m_channel = nullptr;
    // Moved out before closing, so the !m_pc checks in suspended coroutines already see the
    // connection as gone.
    if (auto pc = std::move(m_pc))
        pc->close();
}
