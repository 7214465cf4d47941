/*
 * Speaks the server end of a WebSocket over a TCP socket that has already been upgraded. Incoming
 * bytes gather in m_buffer; onReadyRead lets readFrame cut frames off it, and handleFrame stores
 * texts, emits signals or answers pings and closes. Framed output goes through writeFrame, which
 * sends nothing more once m_closeSent is set, while sendRaw bypasses it. m_open falls once, in
 * finish(), which then emits closed().
 */
#include "FakeWebSocket.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QJsonDocument>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>

namespace {
enum Opcode { Continuation = 0x0, Text = 0x1, Binary = 0x2, Close = 0x8, Ping = 0x9, Pong = 0xA };
// A peer that never answers our close frame does not keep the socket forever.
constexpr int closeGraceMs = 1000;
// Larger frames from a test client mean a broken client; refuse rather than buffer without end.
constexpr quint64 maxFrameBytes = 64ull * 1024 * 1024;
}

FakeWebSocket::FakeWebSocket(int id, const FakeRequest &upgrade, QTcpSocket *socket, const QByteArray &pending,
                             QObject *parent)
    : QObject(parent), m_id(id), m_request(upgrade), m_socket(socket), m_buffer(pending)
{
    // The socket now dies with this object. The first read is queued rather than run here, so the
    // creator can connect to the signals before a frame is delivered.
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &FakeWebSocket::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &FakeWebSocket::finish);
    // Frames may already wait: in our buffer or in the socket's.
    QTimer::singleShot(0, this, &FakeWebSocket::onReadyRead);
}

FakeWebSocket::~FakeWebSocket()
{
    // The child socket is deleted in ~QObject, after this class's members are gone, and may emit
    // disconnected then; cutting the connection first keeps finish() from running on a
    // half-destroyed object.
    if (m_socket)
        m_socket->disconnect(this);
}

QList<QJsonObject> FakeWebSocket::receivedEvents(const QString &event) const
{
    QList<QJsonObject> events;
    for (const QString &text : m_texts) {
        const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
        // Text that is not a JSON object parses to an empty object, so it has no string "event"
        // and is skipped.
        if (frame.value(QStringLiteral("event")).isString()
            && (event.isEmpty() || frame.value(QStringLiteral("event")).toString() == event))
            events.append(frame);
    }
    return events;
}

void FakeWebSocket::sendText(const QString &text)
{
    writeFrame(Text, text.toUtf8());
}

void FakeWebSocket::sendEvent(const QString &event, const QJsonObject &data, int v)
{
    QJsonObject frame{{QStringLiteral("event"), event}, {QStringLiteral("data"), data}};
    if (v >= 0)
        frame.insert(QStringLiteral("v"), v);
    sendText(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void FakeWebSocket::sendBinary(const QByteArray &bytes)
{
    writeFrame(Binary, bytes);
}

void FakeWebSocket::sendPing(const QByteArray &payload)
{
    writeFrame(Ping, payload.left(125));
}

void FakeWebSocket::sendRaw(const QByteArray &bytes)
{
    if (m_open && m_socket)
        m_socket->write(bytes);
}

void FakeWebSocket::close(int code, const QString &reason)
{
    if (!m_open || m_closeSent)
        return;
    // Two bytes of code in network order, then the reason: 2 + 123 = 125, the most a control frame
    // may carry. Code 1000 gives 0x03 0xE8.
    QByteArray payload(2, 0);
    qToBigEndian<quint16>(quint16(code), payload.data());
    payload += reason.toUtf8().left(123);
    writeFrame(Close, payload);
    // Set after the write, because writeFrame drops everything once this flag is up.
    m_closeSent = true;
    QTimer::singleShot(closeGraceMs, this, &FakeWebSocket::abort);
}

void FakeWebSocket::abort()
{
    if (m_socket)
        m_socket->abort();
    // The socket's abort() may already have run finish() through disconnected; the m_open check
    // there keeps closed() to one emission.
    finish();
}

bool FakeWebSocket::waitForTexts(int count, int timeoutMs)
{
    // Texts that came before the call count too, unless clearReceived() has emptied the list.
    QDeadlineTimer deadline(timeoutMs);
    while (m_texts.size() < count && !deadline.hasExpired())
        QEventLoop().processEvents(QEventLoop::WaitForMoreEvents, 50);
    return m_texts.size() >= count;
}

void FakeWebSocket::onReadyRead()
{
    if (!m_socket)
        return;
    m_buffer += m_socket->readAll();
    while (m_open && readFrame()) {
    }
}

// Takes one whole frame off the buffer; false when none is complete yet.
bool FakeWebSocket::readFrame()
{
    if (m_buffer.size() < 2)
        return false;
    const auto *bytes = reinterpret_cast<const uchar *>(m_buffer.constData());
    const bool fin = bytes[0] & 0x80;
    const int opcode = bytes[0] & 0x0f;
    const bool masked = bytes[1] & 0x80;
    quint64 length = bytes[1] & 0x7f;
    qsizetype offset = 2;
    // Lengths up to 125 sit in the second byte; 126 and 127 announce a 2- or 8-byte length behind
    // it. A 300-byte frame has 126, 0x01, 0x2C, so its payload starts at offset 4, or at 8 when
    // masked.
    if (length == 126) {
        if (m_buffer.size() < 4)
            return false;
        length = qFromBigEndian<quint16>(bytes + 2);
        offset = 4;
    } else if (length == 127) {
        if (m_buffer.size() < 10)
            return false;
        length = qFromBigEndian<quint64>(bytes + 2);
        offset = 10;
    }
    // Judged from the header alone, before the payload is waited for.
    if (length > maxFrameBytes) {
        abort();
        return false;
    }
    const qsizetype maskOffset = offset;
    if (masked)
        offset += 4;
    if (quint64(m_buffer.size() - offset) < length)
        return false;
    QByteArray payload = m_buffer.mid(offset, qsizetype(length));
    if (masked) {
        // The four key bytes repeat over the payload. They are read through `bytes`, which points
        // into m_buffer, so this must come before the remove() below.
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = char(payload[i] ^ bytes[maskOffset + (i % 4)]);
    }
    m_buffer.remove(0, offset + qsizetype(length));

    // "Hel" as Text without fin, then a continuation "lo" with fin, reaches handleFrame once, as
    // Text "Hello". Control frames between the two take the last branch and leave m_fragments
    // alone.
    if (opcode == Continuation) {
        m_fragments += payload;
        if (fin) {
            handleFrame(m_fragmentOpcode, m_fragments);
            m_fragments.clear();
        }
    } else if (!fin && (opcode == Text || opcode == Binary)) {
        m_fragmentOpcode = opcode;
        m_fragments = payload;
    } else {
        handleFrame(opcode, payload);
    }
    return true;
}

void FakeWebSocket::handleFrame(int opcode, const QByteArray &payload)
{
    switch (opcode) {
    case Text: {
        const QString text = QString::fromUtf8(payload);
        m_texts.append(text);
        emit textReceived(text);
        break;
    }
    case Binary:
        emit binaryReceived(payload);
        break;
    case Ping:
        writeFrame(Pong, payload);
        break;
    case Close:
        // 1005 is the protocol's code for a close frame that carried none.
        m_closeCode = payload.size() >= 2 ? qFromBigEndian<quint16>(payload.constData()) : 1005;
        if (!m_closeSent) {
            writeFrame(Close, payload.left(2));
            m_closeSent = true;
        }
        if (m_socket)
            m_socket->disconnectFromHost();
        finish();
        break;
    default:
        break;
    }
}

// Server frames are never masked.
void FakeWebSocket::writeFrame(int opcode, const QByteArray &payload)
{
    if (!m_open || !m_socket || m_closeSent)
        return;
    QByteArray frame;
    frame.append(char(0x80 | opcode));
    const quint64 length = quint64(payload.size());
    if (length < 126) {
        frame.append(char(length));
    } else if (length <= 0xffff) {
        frame.append(char(126));
        QByteArray size(2, 0);
        qToBigEndian<quint16>(quint16(length), size.data());
        frame += size;
    } else {
        frame.append(char(127));
        QByteArray size(8, 0);
        qToBigEndian<quint64>(length, size.data());
        frame += size;
    }
    frame += payload;
    m_socket->write(frame);
}

void FakeWebSocket::finish()
{
    if (!m_open)
        return;
    m_open = false;
    emit closed();
}
