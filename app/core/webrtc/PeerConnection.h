#pragma once

#include "core/webrtc/MediaTrack.h"
#include "core/webrtc/RtcTypes.h"

#include <QCoro/QCoroTask>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>

class DataChannel;
class PeerConnection;
struct RtcPending;
class TrackFeed;
class RtpSender;
class RtpTransceiver;

// One WebRTC peer connection over GStreamer's webrtcbin, in the shape of the
// W3C interface: tracks and transceivers, offers and answers, trickle ICE,
// codec preferences, sender parameters and data channels. It lives on the Qt
// thread; everything GStreamer reports from its own threads arrives here
// through the event loop. Media is VP8 video and Opus sound, bundled.
//
// What webrtcbin lacks is stated where it matters: restartIce() only marks
// the next offer (no new ICE credentials), degradation preferences are kept
// but not acted on, and the receiver capabilities are the codecs this layer
// decodes.
class PeerConnection : public QObject {
    Q_OBJECT
public:
    // `configuration` is {"iceServers": [{"urls": "stun:…" or […],
    // "username", "credential"}]}: the first STUN server and every TURN
    // server are used. Raises RtcError when the media stack is missing.
    explicit PeerConnection(const QJsonObject &configuration, QObject *parent = nullptr);
    ~PeerConnection() override;

    // Restricts ICE to these local addresses (for example loopback only);
    // empty: every interface. Applies to connections made afterwards.
    static void setLocalAddresses(const QStringList &addresses);
    static QList<RtpCodec> receiverCapabilities(MediaKind kind);

    RtpSender *addTrack(const std::shared_ptr<MediaTrack> &track, const std::shared_ptr<MediaStream> &stream);
    RtpTransceiver *addTransceiver(MediaKind kind, TransceiverDirection direction);
    QList<RtpSender *> senders() const;
    QList<RtpTransceiver *> transceivers() const;

    QCoro::Task<SessionDescription> createOffer();
    QCoro::Task<SessionDescription> createAnswer();
    QCoro::Task<> setLocalDescription(SessionDescription description);
    QCoro::Task<> setRemoteDescription(SessionDescription description);
    QCoro::Task<> addIceCandidate(IceCandidate candidate);
    void restartIce();

    // An ordered, reliable channel unless `ordered` is false.
    DataChannel *createDataChannel(const QString &label, bool ordered = true);

    PeerConnectionState connectionState() const { return m_state; }
    // Stops all media; every later operation fails or does nothing.
    void close();
    bool isClosed() const { return m_closed; }

signals:
    void iceCandidate(const IceCandidate &candidate);
    void track(const std::shared_ptr<MediaTrack> &track, const QString &streamId);
    void connectionStateChanged(PeerConnectionState state);
    void dataChannel(DataChannel *channel);

private:
    friend class RtpTransceiver;
    friend class RtpSender;
    struct Native;
    std::shared_ptr<RtcPending> startPending();
    void failPending();
    void onRemoteFeed(const std::shared_ptr<TrackFeed> &feed, MediaKind kind, const QString &streamId);
    void onState(PeerConnectionState state);
    void onDataChannel(void *channel);
    void onLocalCandidate(int mline, const QString &candidate);
    int mlineOfMid(const QString &mid) const;
    void requireOpen() const;
    RtpTransceiver *transceiverFor(void *native, MediaKind kind, RtpSender *sender);

    std::unique_ptr<Native> m_native;
    QList<RtpTransceiver *> m_transceivers;
    QList<std::shared_ptr<MediaTrack>> m_remoteTracks;
    QList<std::weak_ptr<RtcPending>> m_pending;
    PeerConnectionState m_state = PeerConnectionState::New;
    bool m_closed = false;
};

// What is sent for one track: its encoder chain into webrtcbin.
class RtpSender : public QObject {
    Q_OBJECT
public:
    ~RtpSender() override;

    std::shared_ptr<MediaTrack> track() const { return m_track; }
    MediaKind kind() const { return m_kind; }
    // Sends another track of the same kind from now on; raises RtcError for
    // a track of the other kind or after the connection closed.
    void replaceTrack(const std::shared_ptr<MediaTrack> &track);
    RtpParameters parameters() const { return m_parameters; }
    // Applies the first encoding's limits (bitrate, frame rate, active).
    void setParameters(const RtpParameters &parameters);

private:
    friend class PeerConnection;
    RtpSender(MediaKind kind, struct _GstElement *chain, QObject *parent);
    void detachTrack();

    MediaKind m_kind;
    struct _GstElement *m_chain;
    struct _GstElement *m_source;
    std::shared_ptr<MediaTrack> m_track;
    RtpParameters m_parameters;
};

// One m-line: its kind, direction, optional sender and codec preferences.
class RtpTransceiver : public QObject {
    Q_OBJECT
public:
    ~RtpTransceiver() override;

    MediaKind kind() const { return m_kind; }
    QString mid() const;
    RtpSender *sender() const { return m_sender; }
    // Raises RtcError for a codec not among the receiver capabilities.
    void setCodecPreferences(const QList<RtpCodec> &codecs);
    QList<RtpCodec> codecPreferences() const { return m_codecs; }

private:
    friend class PeerConnection;
    RtpTransceiver(MediaKind kind, void *native, RtpSender *sender, QObject *parent);

    MediaKind m_kind;
    void *m_native; // the GstWebRTCRTPTransceiver (a reference)
    QPointer<RtpSender> m_sender;
    QList<RtpCodec> m_codecs;
};
