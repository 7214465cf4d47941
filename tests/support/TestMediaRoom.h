#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QProcess>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>

// What a participant that lives in the room process publishes: a
// microphone (the test tone while speaking, silence otherwise; implied by
// muted and speaking), and pictures of one colour of its own as camera and
// screen share. Without a microphone it shows muted.
struct TestRoomPublishing {
    bool microphone = false;
    bool camera = false;
    bool screen = false;
    bool muted = false;
    bool speaking = false;
    QSize size;  // of the pictures; the room's small default when empty
    int fps = 0; // the room's default when 0
};

// The test media room (tests/support/mediaroom/room.py) as a child process:
// a room service of its own on 127.0.0.1 that the app's room client joins
// with a token from token(), relaying each participant's sound and pictures
// to the others. The process goes with the test (or with this object).
//
//   TestMediaRoom room;
//   QVERIFY2(room.start(), qPrintable(room.error()));
//   calls.roomUrl = room.url();
//   QTRY_COMPARE(room.identities(callId), (QStringList{"u1", "u2"}));
//   room.addParticipant(callId, "u3", {.camera = true}); // no client needed
//   room.removeRoom(callId);      // everyone in it hears "room deleted"
//   room.stop();                  // the server is gone without a word
class TestMediaRoom : public QObject {
    Q_OBJECT
public:
    struct Track {
        QString sid;
        QString kind;   // "audio" or "video"
        QString source; // "microphone", "camera", "screen_share", …
        bool muted = false;
        qint64 frames = 0; // frames the room received
        double level = 0;  // the last audio frame's RMS, 0..1
        double peak = 0;   // the loudest audio frame's RMS since it was published
    };
    struct Participant {
        QString identity;
        QString sid;
        QList<Track> tracks;
    };

    using Publishing = TestRoomPublishing;

    explicit TestMediaRoom(QObject *parent = nullptr);
    ~TestMediaRoom() override;

    // Starts the room and waits until it listens; false with error() if not.
    bool start();
    bool isRunning() const;
    QString error() const { return m_error; }
    // "ws://127.0.0.1:<port>", the address the call routes hand out.
    QString url() const;

    // A token the room accepts for that identity in that room (a call id).
    static QString token(const QString &identity, const QString &room);
    // The claims of such a token, to make ones the room refuses from.
    static QJsonObject claims(const QString &identity, const QString &room);
    // A token of these claims, signed as the room expects.
    static QString signedToken(const QJsonObject &claims);
    // The identity a token of ours names; empty when it is not one.
    static QString identityOf(const QString &token);

    // Who is in the room, in joining order; empty when it does not exist.
    QList<Participant> participants(const QString &room);
    QStringList identities(const QString &room);
    // Every participant of the room hears "room deleted"; false if no such room.
    bool removeRoom(const QString &room);
    // A participant without a client of its own joins the room and
    // publishes; answers the colour of its pictures, invalid if it failed.
    QColor addParticipant(const QString &room, const QString &identity, const Publishing &publishing = {});
    bool removeParticipant(const QString &room, const QString &identity);
    // Such a participant's microphone sends the tone or silence.
    bool setSpeaking(const QString &room, const QString &identity, bool speaking);
    bool setMuted(const QString &room, const QString &identity, bool muted);
    // The signalling connection of that client's session breaks off without
    // a leave, as a lost connection does; the client's resume is answered
    // with "join again". False when no such client is in the room.
    bool dropSession(const QString &room, const QString &identity);
    // Ends the room process at once: sockets and peers drop without a leave.
    void stop();

private:
    QJsonObject command(const QString &line);

    QProcess m_process;
    QString m_error;
    quint16 m_port = 0;
};
