#pragma once

#include "core/webrtc/MediaTrack.h"
#include "core/webrtc/RtcTypes.h"
#include "services/calls/CallMediaSession.h"

#include <QCoro/QCoroTask>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <functional>
#include <memory>
#include <optional>

class ApiService;
class CallSignaling;
class PeerConnection;
class WebSocketService;

// The media connection of one one-to-one call: one peer connection, its
// offer and answer, trickle ICE both ways, VP8 first, and the video sending
// limits. Signals go through a CallSignaling (the socket or a secret chat);
// the session never ends the call itself, it reports the connection state.
//
// It is part of the call engine, a library the app opens on first use
// (CallEngine::newSession); the app drives it as a CallMediaSession.
class CallSession : public CallMediaSession {
    Q_OBJECT
public:
    using PeerConnectionFactory =
        std::function<std::unique_ptr<PeerConnection>(const QJsonObject &configuration)>;

    // `signaling` defaults to the socket's own; `createPc` to a real peer connection.
    CallSession(QString callId, WebSocketService *socket, ApiService *api, CallSignaling *signaling = nullptr,
                PeerConnectionFactory createPc = {}, QObject *parent = nullptr);
    ~CallSession() override;

    QString callId() const { return m_callId; }

    QCoro::Task<> start() override;
    QCoro::Task<> addLocalStream(std::shared_ptr<MediaStream> stream) override;
    void receiveVideo() override;
    QCoro::Task<> makeOffer() override;
    void resendOffer() override;
    QCoro::Task<> restartIce() override;
    void raiseVideoBitrate() override;
    void replaceVideoTrack(const std::shared_ptr<MediaTrack> &track, bool screen = false) override;
    void close() override;
    bool closed() const { return m_closed; }

    // The offer resend period (4 s) and count (3); tests shorten the period.
    static std::chrono::milliseconds offerResendInterval();
    static void setOfferResendInterval(std::chrono::milliseconds interval);
    static constexpr int kOfferResends = 3;

    bool offerPending() const { return m_pendingOffer.has_value(); }
    // The pending offer is still being resent.
    bool resendingOffer() const { return m_offerTimer.isActive(); }
    PeerConnection *peerConnection() const { return m_pc.get(); }

private:
    void onSignal(const QString &event, const QJsonObject &data);
    // Applies the queued remote descriptions in arrival order.
    QCoro::Task<> handleRemoteDescriptions();
    QCoro::Task<> applyRemote(SessionDescription description);
    void handleRemoteCandidate(const QJsonObject &candidate);
    void sendDescription(const SessionDescription &description);
    void preferVp8();
    void onTrack(const std::shared_ptr<MediaTrack> &track, const QString &streamId);

    QString m_callId;
    QPointer<WebSocketService> m_socket;
    QPointer<ApiService> m_api;
    CallSignaling *m_signaling;
    PeerConnectionFactory m_createPc;
    std::unique_ptr<PeerConnection> m_pc;
    QMetaObject::Connection m_signalsSub;
    QList<IceCandidate> m_pendingCandidates;
    bool m_remoteSet = false;
    bool m_closed = false;
    bool m_tracksAdded = false;
    // Remote descriptions are applied one after another in arrival order.
    QList<SessionDescription> m_remoteQueue;
    bool m_applyingRemote = false;
    std::optional<SessionDescription> m_pendingOffer;
    QTimer m_offerTimer;
    int m_resends = 0;
    std::optional<QString> m_answeredOfferSdp;
    std::optional<SessionDescription> m_lastAnswer;
    QHash<QString, std::shared_ptr<MediaStream>> m_remoteStreams;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
