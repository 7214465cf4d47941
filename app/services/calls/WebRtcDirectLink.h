#pragma once

#include "services/calls/DirectLink.h"

#include "core/webrtc/RtcTypes.h"

#include <QtCore/QList>

#include <optional>

class DataChannel;
class PeerConnection;

// A direct link over one WebRTC data channel "file" (ordered, reliable),
// built only from the ICE servers the server named. Signals from the peer
// that arrive before the connection exists are applied in order once it
// does; candidates wait for the remote description.
class WebRtcDirectLink : public DirectLink {
    Q_OBJECT
public:
    static constexpr quint64 kMostBuffered = 1024 * 1024;

    WebRtcDirectLink(bool initiator, const QJsonArray &iceServers, SignalSink sendSignal,
                     QObject *parent = nullptr);
    ~WebRtcDirectLink() override;

    QCoro::Task<> opened() override;
    bool isOpen() const override { return m_open && !m_closed; }
    QCoro::Task<> send(QByteArray bytes) override;
    void signal(const QJsonObject &signal) override;
    void close() override;

private:
    QCoro::Task<> setUp(QJsonArray iceServers);
    void attach(DataChannel *channel);
    QCoro::Task<> apply(QJsonObject signal);
    void fail(const QString &error);

    bool m_initiator;
    SignalSink m_sendSignal;
    std::unique_ptr<PeerConnection> m_pc;
    DataChannel *m_channel = nullptr;
    bool m_open = false;
    std::optional<QString> m_error;
    QList<IceCandidate> m_heldCandidates;
    QList<QJsonObject> m_heldSignals;
    bool m_remoteSet = false;
    bool m_closed = false;
    bool m_streamClosed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
