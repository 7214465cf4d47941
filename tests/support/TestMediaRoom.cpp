/*
 * Runs the media room as a Python child process and controls it over its standard streams. start()
 * launches the script and takes the port from its first line of JSON; after that each control
 * method sends one line of text through command() and reads one line of JSON back. Replies are
 * matched to commands by order alone, so a second command must not be sent while one is waiting.
 * Tokens are signed here with the secret the process is given at launch, and making them needs no
 * running room.
 */
#include "TestMediaRoom.h"

#include "TestUtil.h"

#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMessageAuthenticationCode>
#include <QtTest/QTest>

namespace TestMediaRoomText {

// Known to the room too (its --secret); tokens only ever travel on loopback.
const QByteArray kSecret = QByteArrayLiteral("kestrano-test-room-secret");
// Debian's python, where scripts/setup installs the room's packages.
const QString kPython = QStringLiteral("/usr/bin/python3");
constexpr int kStartMs = 60000;
// Bounds the wait for a reply and also the wait for the killed process in stop().
constexpr int kCommandMs = 20000;

// The form tokens need: the URL alphabet without padding. The single byte 0xFF, "/w==" in plain
// Base64, becomes "_w".
QByteArray base64Url(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// HMAC-SHA256 as 32 raw bytes; they still have to go through base64Url() to stand in a token.
QByteArray signature(const QByteArray &signedPart)
{
    return QMessageAuthenticationCode::hash(signedPart, kSecret, QCryptographicHash::Sha256);
}

// The values follow the order of Track's fields, so the two must change together. A key the room
// leaves out reads as an empty string, false or zero.
TestMediaRoom::Track trackOf(const QJsonObject &json)
{
    return {json["sid"].toString(), json["kind"].toString(),    json["source"].toString(),
            json["muted"].toBool(), json["frames"].toInteger(), json["level"].toDouble(),
            json["peak"].toDouble()};
}

} // namespace TestMediaRoomText

using namespace TestMediaRoomText;

TestMediaRoom::TestMediaRoom(QObject *parent) : QObject(parent)
{
    // Errors go straight to the test's own output, which leaves standard output to the JSON lines.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

TestMediaRoom::~TestMediaRoom()
{
    stop();
}

bool TestMediaRoom::start()
{
    const QString script = sourceDir() + QStringLiteral("/tests/support/mediaroom/room.py");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps Python from writing cache folders into the source tree.
    env.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    m_process.setProcessEnvironment(env);
    m_process.start(kPython, {script, QStringLiteral("--secret"), QString::fromLatin1(kSecret)});
    if (!m_process.waitForStarted(kStartMs)) {
        m_error = QStringLiteral("the room did not start: ") + m_process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(kStartMs);
    // Data may arrive in pieces, so one wait is not enough: the loop ends on a whole line, when
    // the process exits or at the deadline.
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running && !deadline.hasExpired())
        m_process.waitForReadyRead(int(deadline.remainingTime()));
    const QJsonObject hello = QJsonDocument::fromJson(m_process.readLine()).object();
    // No line, broken JSON and a missing port all come out as 0, which is taken as failure.
    m_port = quint16(hello["port"].toInt());
    if (m_port == 0) {
        m_error = QStringLiteral("the room did not report its port (see its output above)");
        stop();
        return false;
    }
    return true;
}

bool TestMediaRoom::isRunning() const
{
    // The port counts too: a process that has not yet reported one cannot take commands.
    return m_process.state() == QProcess::Running && m_port != 0;
}

QString TestMediaRoom::url() const
{
    return QStringLiteral("ws://127.0.0.1:%1").arg(m_port);
}

QString TestMediaRoom::token(const QString &identity, const QString &room)
{
    return signedToken(claims(identity, room));
}

QJsonObject TestMediaRoom::claims(const QString &identity, const QString &room)
{
    // Valid from a minute ago until six hours ahead: at second 1000000, nbf is 999940 and exp is
    // 1021600.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QJsonObject grant{{"room", room}, {"roomJoin", true}, {"canPublish", true}, {"canSubscribe", true}};
    return {{"iss", "kestrano-test"},
            {"sub", identity},
            {"nbf", now - 60},
            {"exp", now + 6 * 3600},
            {"video", grant}};
}

QString TestMediaRoom::signedToken(const QJsonObject &claims)
{
    const QJsonObject header{{"alg", "HS256"}, {"typ", "JWT"}};
    // The signature covers the encoded text, dot included, not the JSON, so the exact bytes signed
    // must be the ones sent.
    const QByteArray signedPart = base64Url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.' +
                                  base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    return QString::fromLatin1(signedPart + '.' + base64Url(signature(signedPart)));
}

QString TestMediaRoom::identityOf(const QString &token)
{
    const QList<QByteArray> parts = token.toLatin1().split('.');
    // The signature is recomputed over the parts as received, so an altered token gives an empty
    // identity. The times in the claims are not looked at.
    if (parts.size() != 3 || base64Url(signature(parts[0] + '.' + parts[1])) != parts[2])
        return {};
    const auto payload = QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding);
    return QJsonDocument::fromJson(payload).object()["sub"].toString();
}

QJsonObject TestMediaRoom::command(const QString &line)
{
    // Failure is an empty object here and below; the callers' lookups turn it into false or an
    // empty list.
    if (!isRunning())
        return {};
    // The newline ends the command, so the line itself must not contain one.
    m_process.write(line.toUtf8() + '\n');
    // The event loop goes on meanwhile: the sessions the room talks to may
    // live on this thread.
    if (!QTest::qWaitFor([this] { return m_process.canReadLine() || m_process.state() != QProcess::Running; },
                         kCommandMs))
        return {};
    return QJsonDocument::fromJson(m_process.readLine()).object();
}

QList<TestMediaRoom::Participant> TestMediaRoom::participants(const QString &room)
{
    // An empty list can mean an empty room or a command that failed.
    QList<Participant> list;
    for (const QJsonValue &value :
         command(QStringLiteral("participants ") + room)["participants"].toArray()) {
        const QJsonObject json = value.toObject();
        Participant participant{json["identity"].toString(), json["sid"].toString(), {}};
        for (const QJsonValue &track : json["tracks"].toArray())
            participant.tracks.append(trackOf(track.toObject()));
        list.append(participant);
    }
    return list;
}

QStringList TestMediaRoom::identities(const QString &room)
{
    QStringList list;
    for (const Participant &participant : participants(room))
        list.append(participant.identity);
    return list;
}

bool TestMediaRoom::removeRoom(const QString &room)
{
    return command(QStringLiteral("remove-room ") + room)["ok"].toBool();
}

bool TestMediaRoom::dropSession(const QString &room, const QString &identity)
{
    return command(QStringLiteral("drop %1 %2").arg(room, identity))["ok"].toBool();
}

QColor TestMediaRoom::addParticipant(const QString &room, const QString &identity,
                                     const Publishing &publishing)
{
    // Words are separated by spaces, so room and identity must contain none. A microphone at
    // 640x360 and 15 fps gives "add room1 bob mic size=640x360 fps=15".
    QStringList line{QStringLiteral("add"), room, identity};
    const std::pair<bool, const char *> flags[] = {{publishing.microphone, "mic"},
                                                   {publishing.camera, "camera"},
                                                   {publishing.screen, "screen"},
                                                   {publishing.muted, "muted"},
                                                   {publishing.speaking, "speaking"}};
    for (const auto &[on, flag] : flags) {
        if (on)
            line.append(QString::fromLatin1(flag));
    }
    // A size with no area and a rate of zero or less are left out of the command.
    if (!publishing.size.isEmpty())
        line.append(QStringLiteral("size=%1x%2").arg(publishing.size.width()).arg(publishing.size.height()));
    if (publishing.fps > 0)
        line.append(QStringLiteral("fps=%1").arg(publishing.fps));
    const QJsonObject reply = command(line.join(u' '));
    if (!reply["ok"].toBool())
        return {};
    // The reply gives the colour without its number sign. A refused command returns an invalid
    // QColor instead, which callers can test with isValid().
    return QColor(QLatin1Char('#') + reply["colour"].toString());
}

bool TestMediaRoom::removeParticipant(const QString &room, const QString &identity)
{
    return command(QStringLiteral("remove %1 %2").arg(room, identity))["ok"].toBool();
}

bool TestMediaRoom::setSpeaking(const QString &room, const QString &identity, bool speaking)
{
    return command(QStringLiteral("speak %1 %2 %3").arg(room, identity, speaking ? "on" : "off"))["ok"]
        .toBool();
}

bool TestMediaRoom::setMuted(const QString &room, const QString &identity, bool muted)
{
    return command(QStringLiteral("mute %1 %2 %3").arg(room, identity, muted ? "on" : "off"))["ok"].toBool();
}

void TestMediaRoom::stop()
{
    // Can be called repeatedly, as the destructor does after an explicit stop. The wait lets the
    // process be gone before its QProcess is reused or destroyed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(kCommandMs);
    }
    m_port = 0;
}
