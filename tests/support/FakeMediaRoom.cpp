/*
 * Plays a media room over a fake server's web sockets: a token is checked before the upgrade, and
 * joined clients then hear of each other's arrivals, tracks, mutes and departures. The state is
 * one list of members; those with a socket came in through the server, those without were added by
 * a test and are passed over when frames go out. Server signals and test calls both work on that
 * list, so a client sees test participants and real ones alike. The room calls the server in its
 * destructor, so the server must outlive it.
 */
#include "FakeMediaRoom.h"

#include "FakeResponse.h"
#include "TestMediaRoom.h"

#include <QtCore/QJsonDocument>

namespace FakeMediaRoomText {

// An empty result means there is no usable identity: the header lacks the prefix, or the token
// yields none. The upgrade handler refuses such requests, so onConnected() can count on a name.
QString identityOf(const FakeRequest &request)
{
    const QString auth = QString::fromUtf8(request.header("Authorization"));
    const QString prefix = QStringLiteral("Bearer ");
    return auth.startsWith(prefix) ? TestMediaRoom::identityOf(auth.mid(prefix.size())) : QString();
}

} // namespace FakeMediaRoomText

FakeMediaRoom::FakeMediaRoom(FakeServer &server, QObject *parent) : QObject(parent), m_server(server)
{
    m_server.setUpgradeHandler([](const FakeRequest &request) -> std::optional<FakeResponse> {
        if (FakeMediaRoomText::identityOf(request).isEmpty())
            return FakeResponse::error(401, "unauthorized", "Bad room token.");
        return std::nullopt;
    });
    connect(&m_server, &FakeServer::webSocketConnected, this, &FakeMediaRoom::onConnected);
    connect(&m_server, &FakeServer::webSocketText, this, &FakeMediaRoom::onText);
    connect(&m_server, &FakeServer::webSocketClosed, this, &FakeMediaRoom::onClosed);
}

FakeMediaRoom::~FakeMediaRoom()
{
    m_server.acceptUpgrades();
}

QString FakeMediaRoom::url() const
{
    return m_server.wsOrigin() + QStringLiteral("/ws");
}

// A null or closed socket is skipped silently, which lets broadcast() treat participants without a
// socket like clients.
void FakeMediaRoom::send(FakeWebSocket *socket, const QJsonObject &frame)
{
    if (socket && socket->isOpen())
        socket->sendText(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

QJsonObject FakeMediaRoom::json(const Member &member)
{
    QJsonArray tracks;
    for (const QJsonObject &track : member.tracks)
        tracks.append(track);
    return {{"identity", member.identity}, {"tracks", tracks}};
}

// The default `except` is empty and so matches no joined client: everyone connected gets the
// frame.
void FakeMediaRoom::broadcast(const QJsonObject &frame, const QString &except)
{
    for (const Member &member : std::as_const(m_members)) {
        if (member.identity != except)
            send(member.socket, frame);
    }
}

// The pointer leads into m_members, so it must not be used after a member is added or removed.
FakeMediaRoom::Member *FakeMediaRoom::member(const QString &identity)
{
    for (Member &each : m_members) {
        if (each.identity == identity)
            return &each;
    }
    return nullptr;
}

FakeMediaRoom::Member *FakeMediaRoom::memberOf(FakeWebSocket *socket)
{
    for (Member &each : m_members) {
        if (socket && each.socket == socket)
            return &each;
    }
    return nullptr;
}

void FakeMediaRoom::onConnected(FakeWebSocket *socket)
{
    const QString identity = FakeMediaRoomText::identityOf(socket->request());
    // The old entry goes before the new one is added, because removeMember() searches by identity
    // and the newcomer would otherwise hear its own departure. If close() already led to
    // onClosed(), the second removal finds nothing; if the close arrives later, memberOf() no
    // longer knows the old socket and the new member stays.
    if (Member *earlier = member(identity)) {
        // The same user joined again: the earlier connection is let go.
        if (FakeWebSocket *old = earlier->socket) {
            send(old, {{"type", "disconnected"}, {"reason", "duplicate_identity"}});
            old->close();
        }
        removeMember(identity);
    }
    m_members.append(Member{identity, {}, socket});
    // A held member is already in m_members and counts in identities(); only its "joined" answer
    // and its announcement wait.
    if (holdJoins)
        m_held.append(socket);
    else
        sendJoined(socket);
    emit changed();
}

// The newcomer gets a snapshot of the others with their tracks, then the others hear of the
// newcomer. With u7 in the room, u1 receives participants [u7] and never finds itself there. A
// held socket whose member has gone since gets no answer.
void FakeMediaRoom::sendJoined(FakeWebSocket *socket)
{
    const Member *self = memberOf(socket);
    if (!self)
        return;
    QJsonArray others;
    for (const Member &each : std::as_const(m_members)) {
        if (each.identity != self->identity)
            others.append(json(each));
    }
    send(socket, {{"type", "joined"}, {"identity", self->identity}, {"participants", others}});
    broadcast({{"type", "participant_joined"}, {"participant", json(*self)}}, self->identity);
}

void FakeMediaRoom::releaseJoins()
{
    holdJoins = false;
    // The list is emptied before the loop, so it holds no stale sockets for a later hold. QPointer
    // turns null for a socket destroyed while it waited.
    for (const QPointer<FakeWebSocket> &socket : std::exchange(m_held, {})) {
        if (socket)
            sendJoined(socket);
    }
}

void FakeMediaRoom::onText(FakeWebSocket *socket, const QString &text)
{
    Member *self = memberOf(socket);
    // Text that is not a JSON object gives an empty frame, which matches no type below; changed()
    // is still emitted for it.
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    if (!self)
        return;
    const QString type = frame.value("type").toString();
    // A copy, because removeMember() in the "leave" case destroys the entry that self points to.
    const QString identity = self->identity;
    if (type == QLatin1String("publish")) {
        const QJsonObject track = frame.value("track").toObject();
        self->tracks.append(track);
        broadcast({{"type", "track_published"}, {"identity", identity}, {"track", track}}, identity);
    } else if (type == QLatin1String("unpublish") || type == QLatin1String("mute")) {
        const QString sid = frame.value("sid").toString();
        for (qsizetype i = 0; i < self->tracks.size(); ++i) {
            if (self->tracks[i].value("sid").toString() != sid)
                continue;
            if (type == QLatin1String("mute"))
                self->tracks[i].insert("muted", frame.value("muted").toBool());
            else
                self->tracks.removeAt(i);
            // Only the first track with this sid is touched; stopping here also means the shifted
            // indexes after removeAt() don't matter.
            break;
        }
        if (type == QLatin1String("mute"))
            broadcast({{"type", "track_muted"},
                       {"identity", identity},
                       {"sid", sid},
                       {"muted", frame.value("muted")}},
                      identity);
        else
            broadcast({{"type", "track_unpublished"}, {"identity", identity}, {"sid", sid}}, identity);
    } else if (type == QLatin1String("leave")) {
        // Only an explicit "leave" counts here, not a lost connection. The member is gone
        // afterwards, so the socket's own close is not handled as a second departure.
        ++m_leaves;
        removeMember(identity);
    }
    emit changed();
}

// A socket without a member has already left, been replaced or been disconnected, and nothing is
// emitted for it.
void FakeMediaRoom::onClosed(FakeWebSocket *socket)
{
    if (Member *self = memberOf(socket)) {
        removeMember(self->identity);
        emit changed();
    }
}

void FakeMediaRoom::removeMember(const QString &identity)
{
    for (qsizetype i = 0; i < m_members.size(); ++i) {
        if (m_members[i].identity == identity) {
            m_members.removeAt(i);
            // Sent after the removal, so the one who left is not among the receivers.
            broadcast({{"type", "participant_left"}, {"identity", identity}});
            return;
        }
    }
}

// The serial runs on across participants, which keeps sids distinct: the first call with a camera
// makes TR_F1 (microphone) and TR_F2 (camera), the next call starts at TR_F3. `muted` applies to
// the microphone alone. The identity should be new to the room, since lookups stop at the first
// match.
void FakeMediaRoom::addParticipant(const QString &identity, bool camera, bool muted)
{
    Member added{identity, {}, nullptr};
    added.tracks.append(QJsonObject{
        {"sid", QStringLiteral("TR_F%1").arg(++m_serial)}, {"source", "microphone"}, {"muted", muted}});
    if (camera)
        added.tracks.append(QJsonObject{
            {"sid", QStringLiteral("TR_F%1").arg(++m_serial)}, {"source", "camera"}, {"muted", false}});
    m_members.append(added);
    broadcast({{"type", "participant_joined"}, {"participant", json(added)}}, identity);
}

void FakeMediaRoom::removeParticipant(const QString &identity)
{
    removeMember(identity);
}

void FakeMediaRoom::setMuted(const QString &identity, bool muted)
{
    Member *target = member(identity);
    if (!target)
        return;
    // Tracks are changed in place, so later joiners see the new state in their snapshot. Camera
    // tracks stay as they are.
    for (QJsonObject &track : target->tracks) {
        if (track.value("source").toString() == QLatin1String("microphone")) {
            track.insert("muted", muted);
            broadcast({{"type", "track_muted"},
                       {"identity", identity},
                       {"sid", track.value("sid")},
                       {"muted", muted}},
                      identity);
        }
    }
}

// Nothing is stored: a client that joins later doesn't learn who was speaking.
void FakeMediaRoom::setSpeaking(const QStringList &identities)
{
    broadcast({{"type", "speaking"}, {"identities", QJsonArray::fromStringList(identities)}});
}

void FakeMediaRoom::disconnectClient(const QString &identity, const QString &reason)
{
    Member *target = member(identity);
    if (!target || !target->socket)
        return;
    // The socket is kept apart from the member, which removeMember() destroys. The reason must go
    // out while the socket is open, and the removal comes before close() so that onClosed() finds
    // no member left.
    QPointer<FakeWebSocket> socket = target->socket;
    send(socket, {{"type", "disconnected"}, {"reason", reason}});
    removeMember(identity);
    if (socket)
        socket->close();
}

// The member is not removed here; that is left to onClosed() once the server reports the socket
// closed.
void FakeMediaRoom::dropClient(const QString &identity)
{
    Member *target = member(identity);
    if (target && target->socket)
        target->socket->abort();
}

QStringList FakeMediaRoom::identities() const
{
    QStringList list;
    for (const Member &each : m_members)
        list.append(each.identity);
    return list;
}

QStringList FakeMediaRoom::clients() const
{
    QStringList list;
    for (const Member &each : m_members) {
        if (each.socket)
            list.append(each.identity);
    }
    return list;
}

// Returns a copy; an unknown identity and a member without tracks both give an empty list.
QList<QJsonObject> FakeMediaRoom::tracksOf(const QString &identity) const
{
    for (const Member &each : m_members) {
        if (each.identity == identity)
            return each.tracks;
    }
    return {};
}
