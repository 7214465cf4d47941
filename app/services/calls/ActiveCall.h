#pragma once

#include "core/net/WsEvent.h"
#include "core/webrtc/MediaTrack.h"
#include "core/webrtc/RtcTypes.h"
#include "records/Call.h"
#include "services/calls/CallPhase.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ApiService;
class CallRinger;
class CallMediaSession;
class ChatsStore;
class WebSocketService;

// Announces every change of the current call (ActiveCall::current()).
class CurrentCallNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};

// The call on this device from the moment it is placed or answered until
// its screen lets go: its phase, timers, heartbeat, socket events, REST
// calls, media session, local media, ringback and end text. Exactly one
// call is current at a time (current()); a call never outlives its session:
// once it ends, everything it holds is released and late signalling for it
// is logged and dropped.
class ActiveCall : public QObject, public std::enable_shared_from_this<ActiveCall> {
    Q_OBJECT
public:
    using SessionFactory = std::function<CallMediaSession *(const QString &callId, WebSocketService *socket)>;

    struct Options {
        std::optional<Call> call;
        std::optional<QString> type;
        std::optional<QString> peerNameHint;
        std::optional<QString> selfId;
        bool screenCapture = true;
        SessionFactory newSession;
    };

    // The lengths of the call's timers; tests shorten them.
    struct Timings {
        std::chrono::milliseconds heartbeat{15000};
        std::chrono::milliseconds ring{45000};
        std::chrono::milliseconds connect{30000};
        std::chrono::milliseconds reconnectGiveUp{20000};
        std::chrono::milliseconds iceRestart{3000};
        std::chrono::milliseconds closeShort{2000};
        std::chrono::milliseconds closeLong{4000};
    };
    static Timings &timings();

    // Why a call failed to start: the microphone or camera was refused or
    // missing, or the call's own connection could not be made.
    static const QString kCannotStartText;

    ActiveCall(ApiService *api, WebSocketService *socket, QString callId, bool outgoing, Options options);
    ~ActiveCall() override;

    // ---- the current call -----------------------------------------------------
    static std::shared_ptr<ActiveCall> current();
    static CurrentCallNotifier *currentNotifier();
    // Makes a call made outside begin() the current one.
    static void makeCurrent(std::shared_ptr<ActiveCall> call);
    struct BeginOptions {
        std::optional<Call> call;
        std::optional<QString> chatId;
        std::optional<QString> peerName;
        std::optional<QString> type;
    };
    // Makes the call current (hanging up another one first) and starts it;
    // the live current call itself when it has this id. A group call (its
    // record's mode, or a group chat) is a GroupCall.
    static std::shared_ptr<ActiveCall> begin(ApiService *api, WebSocketService *socket, ChatsStore *store,
                                             const QString &callId, bool outgoing,
                                             const BeginOptions &options);
    // Opens the call screen for a call (set by the app shell).
    static std::function<void(const std::shared_ptr<ActiveCall> &)> &screenOpener();
    // Asks the user whether the screen may be captured (granted by default).
    static std::function<QCoro::Task<bool>()> &screenConsent();

    // ---- state ------------------------------------------------------------------
    QString callId() const { return m_callId; }
    bool outgoing() const { return m_outgoing; }
    const std::optional<Call> &call() const { return m_call; }
    CallPhase phase() const { return m_phase; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QDateTime> &connectedAt() const { return m_connectedAt; }
    bool video() const;
    virtual QString peerName() const;
    bool finished() const { return m_finished; }
    bool closed() const { return m_closed; }
    bool holdingSocket() const { return m_holdingSocket; }
    std::shared_ptr<MediaStream> localStream() const;
    std::shared_ptr<MediaStream> remoteStream() const { return m_remoteStream; }
    CallMediaSession *session() const { return m_session; }
    CallRinger *ringback() const { return m_ringback; }

    // ---- operations -------------------------------------------------------------
    virtual QCoro::Task<> start();
    void hangUp();
    void showScreen();
    void dispose();

    // ---- controls (ActiveCallControls.cpp) -------------------------------------
    bool muted() const { return m_muted; }
    bool cameraOff() const { return m_cameraOff; }
    QList<CaptureDevice> cameras() const { return m_cameras; }
    int cameraIndex() const { return m_cameraIndex; }
    bool canSwitchCamera() const { return video() && m_cameras.size() > 1; }
    bool screenCapture() const { return m_screenCapture; }
    bool screenSharing() const { return m_screenSharing; }
    bool startingScreenShare() const { return m_startingScreenShare; }
    // The local media has started: from now on the screen may be shared.
    bool mediaReady() const { return m_mediaReady; }
    int attachedScreens() const { return m_screens; }
    // Whether the screen may be shared now.
    virtual bool mayShareScreen() const;
    virtual void toggleMute();
    virtual void toggleCamera();
    virtual QCoro::Task<bool> switchCamera();
    // An error text for the screen picker, or none.
    QCoro::Task<std::optional<QString>> startScreenShare(QString sourceId);
    void stopScreenShare();
    void attachScreen();
    void detachScreen();
    virtual void sendReaction(const QString &emoji);

signals:
    void changed();
    void reaction(const QString &emoji);

protected:
    // A secret call carries its invite, answer, end and reactions inside its
    // secret chat instead of the server's call endpoints.
    friend class SecretCall;
    // The callee's join: the server's record of the call, or none.
    virtual QCoro::Task<std::optional<Call>> join();
    // Tells the other side this device left.
    virtual void leave();
    void finish(CallPhase phase, std::optional<QString> error = std::nullopt, bool leave = false);
    virtual void release();
    void closeCall();
    void onEvent(const WsEvent &event);
    void onLateEvent(const WsEvent &event);
    void onSocketOpened();
    void onAccepted();
    void maybeOffer();
    void beat();
    void stopRinging();
    void onConnectionState(PeerConnectionState state);
    virtual QCoro::Task<std::optional<QString>> recheck();
    QCoro::Task<> giveUp();
    QCoro::Task<> openLocal();
    QCoro::Task<> joinAndOpen();
    QCoro::Task<> listCameras();
    void failStart(const std::exception_ptr &error);
    void notifySoon();
    std::shared_ptr<MediaTrack> videoTrack() const;
    virtual QCoro::Task<> publishScreen(QString sourceId);
    virtual void unpublishScreen();
    void armTimer(QTimer &timer, std::chrono::milliseconds length, bool repeat = false);

    QString m_callId;
    bool m_outgoing;
    QPointer<ApiService> m_api;
    QPointer<WebSocketService> m_socket;
    std::optional<QString> m_selfId;
    SessionFactory m_newSession;
    CallRinger *m_ringback = nullptr;
    bool m_screenCapture = true;
    bool m_screenSharing = false;
    bool m_startingScreenShare = false;
    // Set while the start of a share waits for its publish.
    bool m_publishingScreen = false;
    // A stop came while the share was starting.
    bool m_screenShareStopped = false;
    std::shared_ptr<MediaStream> m_screenStream;
    std::optional<Call> m_call;
    std::optional<QString> m_type;
    std::optional<QString> m_peerNameHint;
    CallPhase m_phase = CallPhase::Connecting;
    std::optional<QString> m_error;
    std::optional<QDateTime> m_connectedAt;
    bool m_muted = false;
    bool m_cameraOff = false;
    QList<CaptureDevice> m_cameras;
    int m_cameraIndex = 0;
    bool m_switchingCamera = false;
    QList<std::shared_ptr<MediaStream>> m_localStreams;
    std::shared_ptr<MediaStream> m_remoteStream;
    CallMediaSession *m_session = nullptr;
    QMetaObject::Connection m_eventsSub;
    QMetaObject::Connection m_openedSub;
    QMetaObject::Connection m_lateSub;
    bool m_holdingSocket = false;
    bool m_mediaReady = false;
    bool m_accepted = false;
    bool m_offered = false;
    bool m_left = false;
    bool m_finished = false;
    bool m_closed = false;
    bool m_connectArmed = false;
    QTimer m_ringTimer;
    QTimer m_reconnectTimer;
    QTimer m_iceRestartTimer;
    QTimer m_closeTimer;
    QTimer m_heartbeatTimer;
    QTimer m_connectTimer;
    int m_screens = 0;
};
