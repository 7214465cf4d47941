/*
 * Speaks just enough HTTP/2 over TLS to answer requests with one fixed reply. The listener hands
 * each new socket to adopt(), which offers the protocol and connects the signals; arriving bytes
 * then go through readFrames(), which cuts them into whole frames for frameArrived(). A request's
 * head is either answered at once or kept in m_held until answerHeld(). Held entries and
 * connections use guarded pointers, because a client may leave before its answer is sent.
 */
#include "FakeHttp2Server.h"

#include "FakeListener.h"

#include <QtCore/QtEndian>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslSocket>

namespace {

// The frames this server reads or writes.
constexpr quint8 kData = 0x0;
constexpr quint8 kHeaders = 0x1;
constexpr quint8 kSettings = 0x4;
constexpr quint8 kPing = 0x6;
// This flag and kAck share one value; which of them a set bit means depends on the frame's type.
constexpr quint8 kEndStream = 0x1;
constexpr quint8 kAck = 0x1;
constexpr qsizetype kFrameHead = 9;
const QByteArray kClientPreface = QByteArrayLiteral("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n");
constexpr const char *kPrefaceSeen = "fakeHttp2PrefaceSeen";

} // namespace

FakeHttp2Server::FakeHttp2Server(QObject *parent) : QObject(parent)
{
}

FakeHttp2Server::~FakeHttp2Server()
{
    // Deletes the sockets while the members their handlers use still exist, instead of leaving
    // them to QObject's child cleanup. A socket already gone reads as null, which delete accepts.
    for (const QPointer<QSslSocket> &socket : std::as_const(m_connections))
        delete socket.data();
}

bool FakeHttp2Server::listen(const FakeTlsIdentity &identity)
{
    // The listener gets a pointer to this member, so the identity has to be stored before the
    // listener is made.
    m_identity = identity;
    m_listener = new FakeListener(
        &m_identity, [this](QTcpSocket *socket) { adopt(static_cast<QSslSocket *>(socket)); }, this);
    return m_listener->listen(QHostAddress::LocalHost, 0);
}

quint16 FakeHttp2Server::port() const
{
    return m_listener ? m_listener->serverPort() : 0;
}

QString FakeHttp2Server::origin() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(port());
}

void FakeHttp2Server::adopt(QSslSocket *socket)
{
    // The listener starts the handshake right after this: offer HTTP/2 only.
    QSslConfiguration configuration = socket->sslConfiguration();
    configuration.setAllowedNextProtocols({QSslConfiguration::ALPNProtocolHTTP2});
    socket->setSslConfiguration(configuration);
    socket->setParent(this);
    m_connections << socket;
    // The server's SETTINGS frame has to be the first one it sends, hence right when encryption is
    // up.
    connect(socket, &QSslSocket::encrypted, this, [socket] { writeFrame(socket, kSettings, 0, 0, {}); });
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readFrames(socket); });
}

void FakeHttp2Server::readFrames(QSslSocket *socket)
{
    if (!socket->property(kPrefaceSeen).toBool()) {
        // Until all 24 bytes of the preface are there, nothing is taken, and the next readyRead
        // tries again.
        if (socket->bytesAvailable() < kClientPreface.size())
            return;
        if (socket->read(kClientPreface.size()) != kClientPreface) {
            socket->abort();
            return;
        }
        socket->setProperty(kPrefaceSeen, true);
    }
    while (socket->bytesAvailable() >= kFrameHead) {
        // The head is only peeked at, so a frame whose payload is still incomplete stays in the
        // socket for the next call. A length of 70000 arrives as the bytes 01 11 70; the type, the
        // flags and a stream number follow, whose top bit is reserved and masked off.
        const QByteArray head = socket->peek(kFrameHead);
        const auto *bytes = reinterpret_cast<const uchar *>(head.constData());
        const quint32 length = (quint32(bytes[0]) << 16) | (quint32(bytes[1]) << 8) | bytes[2];
        if (socket->bytesAvailable() < kFrameHead + qint64(length))
            return;
        socket->skip(kFrameHead);
        const QByteArray payload = socket->read(length);
        frameArrived(socket, bytes[3], bytes[4], qFromBigEndian<quint32>(bytes + 5) & 0x7fffffffU, payload);
    }
}

void FakeHttp2Server::frameArrived(QSslSocket *socket, quint8 type, quint8 flags, quint32 streamId,
                                   const QByteArray &payload)
{
    // Acknowledgements are not answered, or both sides could go on acknowledging each other. A
    // ping's payload goes back unchanged, as the sender matches it. Frame types without a branch
    // here are dropped.
    if (type == kSettings && !(flags & kAck)) {
        writeFrame(socket, kSettings, kAck, 0, {});
    } else if (type == kPing && !(flags & kAck)) {
        writeFrame(socket, kPing, kAck, 0, payload);
    } else if (type == kHeaders) {
        // A request with a body is answered all the same: its body is not read.
        ++m_requestCount;
        if (m_holding)
            m_held.append(Held{socket, streamId});
        else
            answer(socket, streamId);
    }
}

void FakeHttp2Server::answerHeld()
{
    // The list is emptied before the first write, so a request held meanwhile lands in the new
    // list. Holding itself stays as it was set.
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held &request : held)
        if (request.socket)
            answer(request.socket, request.streamId);
}

void FakeHttp2Server::answer(QSslSocket *socket, quint32 streamId)
{
    // 0x88: ":status: 200" from the static table.
    writeFrame(socket, kHeaders, 0x4 /* end of head */, streamId, QByteArray(1, char(0x88)));
    writeFrame(socket, kData, kEndStream, streamId, QByteArrayLiteral("{\"data\":true}"));
}

void FakeHttp2Server::writeFrame(QSslSocket *socket, quint8 type, quint8 flags, quint32 streamId,
                                 const QByteArray &payload)
{
    // The head starts as nine zero bytes, then the length is filled in high byte first: the 13
    // bytes of {"data":true} give 00 00 0d. Head and payload go out in a single write.
    QByteArray frame(kFrameHead, '\0');
    const auto length = quint32(payload.size());
    frame[0] = char((length >> 16) & 0xff);
    frame[1] = char((length >> 8) & 0xff);
    frame[2] = char(length & 0xff);
    frame[3] = char(type);
    frame[4] = char(flags);
    qToBigEndian<quint32>(streamId, frame.data() + 5);
    socket->write(frame + payload);
}
