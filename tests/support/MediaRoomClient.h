#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MediaTrack;
class QWebSocket;

// This app's own client of a media room: one WebSocket to the room's
// address, opened with the access token in its "Authorization" header, that
// carries JSON frames of this small protocol:
//
//   room to client:  joined {identity, participants}, participant_joined
//                    {participant}, participant_left {identity},
//                    track_published {identity, track}, track_unpublished
//                    {identity, sid}, track_muted {identity, sid, muted},
//                    speaking {identities}, reconnecting, reconnected,
//                    disconnected {reason}
//   client to room:  publish {track}, unpublish {sid}, mute {sid, muted},
//                    leave
//
// where a participant is {identity, tracks} and a track {sid, source, muted}
// with source "microphone", "camera" or "screen_share". The room decides who
// speaks. The local microphone, camera and screen are opened through the call
// engine and announced as publications; a dropped socket is reopened a few
// times (the room answers with a fresh "joined") before the client gives up.
//
// What it does not do: it carries no media between participants. A remote
// publication gets a picture only through remoteMedia(), which is empty in
// the app (its tiles show the avatar) and which tests and benchmarks fill
// with the engine's test sources.
class MediaRoomClient : public QObject {
    Q_OBJECT
public:
    static const QString kMicrophone;
    static const QString kCamera;
    static const QString kScreenShare;

    struct Publication {
        QString sid;
        QString source;
        bool muted = false;
        std::shared_ptr<MediaTrack> track;
    };
    struct Participant {
        QString identity;
        QList<Publication> publications;
    };

    enum class EventKind {
        Joined,
        ParticipantJoined,
        ParticipantLeft,
        TrackPublished,
        TrackUnpublished,
        TrackMuted,
        SpeakersChanged,
        Reconnecting,
        Reconnected,
        Disconnected
    };
    enum class Reason { ClientInitiated, DuplicateIdentity, RoomDeleted, ParticipantRemoved, Other };
    struct Event {
        EventKind kind;
        Reason reason = Reason::Other;
    };

    // The picture of a remote video publication, or none.
    using RemoteMedia =
        std::function<std::shared_ptr<MediaTrack>(const QString &identity, const QString &source)>;
    static RemoteMedia &remoteMedia();
    // How often a dropped socket is reopened, and the wait before the first try.
    static int &reconnectTries();
    static std::chrono::milliseconds &reconnectDelay();

    explicit MediaRoomClient(QObject *parent = nullptr);
    ~MediaRoomClient() override;

    // Opens the socket and waits for "joined"; raises RtcError when the room
    // refuses, the socket fails or nothing answers within 15 seconds.
    QCoro::Task<> connect(QUrl url, QString token);
    // Leaves (a "leave" frame), closes the socket and stops every track.
    void disconnect();
    bool joined() const { return m_joined; }

    std::optional<Participant> localParticipant() const;
    const QList<Participant> &remoteParticipants() const { return m_remote; }
    bool speaking(const QString &identity) const { return m_speakers.contains(identity); }

    // Opens (or unmutes) the microphone; off mutes it.
    void setMicrophoneEnabled(bool on);
    // Opens the camera (the given device, else the default) or stops it.
    void setCameraEnabled(bool on, const QString &deviceId = {});
    // Shares the screen or window `sourceId`, or stops sharing.
    void setScreenShareEnabled(bool on, const QString &sourceId = {});
    bool screenShareEnabled() const;
    // The device of the local camera track; none without one.
    std::optional<QString> cameraDeviceId() const;

signals:
    void roomEvent(const MediaRoomClient::Event &event);
    void joinSettled();

private:
    void open();
    void onText(const QString &text);
    void onSocketGone();
    void apply(const QJsonObject &frame);
    Participant participantOf(const QJsonObject &json);
    Publication publicationOf(const QString &identity, const QJsonObject &json);
    Participant *remote(const QString &identity);
    void dropTracks(Participant &participant);
    Publication *local(const QString &source);
    void publish(const Publication &publication, const QJsonObject &limits = {});
    void unpublishLocal(const QString &source);
    void send(const QJsonObject &frame);
    void settle(std::optional<QString> error);
    void emitEvent(EventKind kind, Reason reason = Reason::Other);

    QWebSocket *m_socket = nullptr;
    QUrl m_url;
    QString m_token; // a secret: never logged
    bool m_joined = false;
    bool m_left = false;
    bool m_disposed = false;
    bool m_settled = false;
    bool m_reconnecting = false;
    bool m_socketGone = false;
    int m_tries = 0;
    std::optional<QString> m_joinError;
    QString m_identity;
    QList<Publication> m_local;
    QList<Participant> m_remote;
    QSet<QString> m_speakers;
    QTimer m_joinTimer;
    QTimer m_retryTimer;
    int m_serial = 0;
};
