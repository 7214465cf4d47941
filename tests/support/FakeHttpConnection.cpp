/*
 * Serves one HTTP/1 client connection of a FakeServer: it parses requests from the socket, gets
 * their answers from the server and writes them, with faults such as stalls, cuts and delays
 * worked in. Bytes collect in m_buffer and process() drives the parser by m_state, from head
 * through body to Waiting, where dispatch() sends the answer or holds it. A held request is known
 * by m_pendingId until answerPending() or a disconnect releases it. After an answer the connection
 * either returns to the Head state or closes, and a WebSocket upgrade gives the socket away and
 * ends this object.
 */
#include "FakeHttpConnection.h"

#include "FakeServer.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QSslSocket>

#include <algorithm>
#include <limits>

namespace {

// A head larger than this is a broken client, not a request.
constexpr qsizetype maxHeadBytes = 64 * 1024;

// Codes without an entry get the word "Status", which does no harm, as clients go by the number.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QString decodeQueryPart(QByteArray part)
{
    // Plus signs are turned into spaces before decoding, so an encoded plus survives: "a+b%2Bc"
    // becomes "a b+c".
    part.replace('+', ' ');
    return QUrl::fromPercentEncoding(part);
}

// Splits before decoding, so an encoded "&" or "=" stays part of its value. "a=1&&b&c=x=y" gives a
// with "1", b with an empty value and c with "x=y"; the empty piece is skipped.
QList<QPair<QString, QString>> parseQuery(const QByteArray &rawQuery)
{
    QList<QPair<QString, QString>> items;
    for (const QByteArray &pair : rawQuery.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0)
            items.append({decodeQueryPart(pair), QString()});
        else
            items.append({decodeQueryPart(pair.left(equals)), decodeQueryPart(pair.mid(equals + 1))});
    }
    return items;
}

// Ten bytes with a chunkSize of 4 go out as chunks of 4, 4 and 2, then the closing zero chunk; an
// empty body is the zero chunk alone. Sizes are written in hex. The chunkSize must be positive, or
// the loop would not advance.
QByteArray chunkedBody(const QByteArray &body, int chunkSize)
{
    QByteArray wire;
    for (qsizetype offset = 0; offset < body.size(); offset += chunkSize) {
        const QByteArray chunk = body.mid(offset, chunkSize);
        wire += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    return wire + "0\r\n\r\n";
}

// The path is compared without its query, so "/ws?x=1" counts too.
bool isUpgradeRequest(const FakeRequest &request)
{
    return request.method == "GET" && request.path == QLatin1String("/ws")
        && request.header("Upgrade").toLower().contains("websocket");
}

} // namespace

FakeHttpConnection::FakeHttpConnection(int id, QTcpSocket *socket, FakeServer *server)
    : QObject(server), m_id(id), m_socket(socket), m_server(server)
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &FakeHttpConnection::onReadyRead);
    // A client that leaves takes its held request with it, so the server does not keep a pending
    // id nobody can answer.
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        if (m_pendingId)
            m_server->releasePending(m_pendingId);
        m_pendingId = 0;
        m_state = State::Done;
        deleteLater();
    });
}

FakeHttpConnection::~FakeHttpConnection()
{
    if (m_socket) {
        // Disconnected first, since abort() can emit disconnected() and the handler above would
        // then run on an object being destroyed. After an upgrade m_socket is null and the socket
        // is left alone.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

// Answers the held request if it is still the one pending here, and gives false for an id that is
// zero, outdated or already answered. The pending mark is cleared before dispatch(), which may set
// it anew.
bool FakeHttpConnection::answerPending(int requestId, const FakeResponse &response)
{
    if (!requestId || requestId != m_pendingId || !m_socket)
        return false;
    m_pendingId = 0;
    m_routeAnswer.reset();
    m_server->releasePending(requestId);
    // A stalled body is still in the pipe: the connection cannot carry another request.
    if (m_state == State::Stalled)
        m_keepAlive = false;
    m_state = State::Waiting;
    // With the connection's own fault cleared, dispatch() goes by the fault the given response
    // carries, if it has one.
    m_fault = FakeFault();
    FakeResponse now = response;
    now.deferred = false;
    dispatch(now);
    return true;
}

bool FakeHttpConnection::answerPendingAsRouted(int requestId)
{
    // Only a request that was routed and then held by a fault has a stored answer. A deferred one,
    // or one stalled in the middle of its body, has none and gives false.
    if (!m_routeAnswer)
        return false;
    // A copy, because answerPending() resets m_routeAnswer while it still needs the response.
    const FakeResponse routed = *m_routeAnswer;
    return answerPending(requestId, routed);
}

void FakeHttpConnection::abort()
{
    if (m_socket)
        m_socket->abort();
}

void FakeHttpConnection::onReadyRead()
{
    // A stalled upload stops reading so the client's writes back up.
    if (!m_socket || m_state == State::Stalled)
        return;
    m_buffer += m_socket->readAll();
    // After the last answer, incoming bytes are read and thrown away. While an answer is awaited
    // they stay in the buffer, as they may belong to the next request.
    if (m_state == State::Done)
        m_buffer.clear();
    process();
}

// Runs parser steps until one lacks bytes or the state is not a reading one. An answer sent at
// once on a kept connection sets the state back to Head, so the loop goes straight on to a
// following request.
void FakeHttpConnection::process()
{
    for (;;) {
        bool progressed = false;
        switch (m_state) {
        case State::Head:
            progressed = readHead();
            break;
        case State::Body:
            progressed = readBody();
            break;
        case State::ChunkSize:
        case State::ChunkData:
        case State::ChunkTrailer:
            progressed = readChunked();
            break;
        default:
            return;
        }
        if (!progressed)
            return;
    }
}

bool FakeHttpConnection::readHead()
{
    // Tolerates stray empty lines between two requests.
    while (m_buffer.startsWith("\r\n"))
        m_buffer.remove(0, 2);
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        // Without this limit, a client that never ends its head would make the buffer grow on and
        // on.
        if (m_buffer.size() > maxHeadBytes)
            sendError(431, "request head too large");
        return false;
    }
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes off.
    const QList<QByteArray> lines = m_buffer.left(end).split('\n');
    m_buffer.remove(0, end + 4);

    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        sendError(400, "malformed request line");
        return false;
    }
    m_request = FakeRequest();
    m_request.id = m_server->nextRequestId();
    m_request.connectionId = m_id;
    m_request.method = requestLine[0];
    m_request.target = requestLine[1];
    m_request.tls = qobject_cast<QSslSocket *>(m_socket.data()) != nullptr;
    const qsizetype question = m_request.target.indexOf('?');
    // For the target "/a%20b?x=1+2" the rawPath is "/a%20b", the path "/a b", and the query holds
    // x with "1 2".
    m_request.rawPath = question < 0 ? m_request.target : m_request.target.left(question);
    m_request.rawQuery = question < 0 ? QByteArray() : m_request.target.mid(question + 1);
    m_request.path = QUrl::fromPercentEncoding(m_request.rawPath);
    m_request.query = parseQuery(m_request.rawQuery);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Refuses a line without a colon as well as one with an empty name.
        if (colon <= 0) {
            sendError(400, "malformed header line");
            return false;
        }
        m_request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    const QByteArray connection = m_request.header("Connection").toLower();
    // HTTP/1.1 keeps the connection unless told to close; HTTP/1.0 closes it unless asked to keep
    // it.
    m_keepAlive = requestLine[2] == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
    headComplete();
    return true;
}

void FakeHttpConnection::headComplete()
{
    // The fault is looked up before the body is read, because a stall has to take effect in the
    // middle of the upload.
    m_fault = m_server->faultFor(m_request);
    if (m_request.header("Transfer-Encoding").toLower().contains("chunked")) {
        m_state = State::ChunkSize;
    } else {
        const QByteArray lengthText = m_request.header("Content-Length");
        bool ok = true;
        // No length means no body; readBody() then completes the request on its first pass.
        m_bodyRemaining = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
        if (!ok || m_bodyRemaining < 0) {
            sendError(400, "bad content-length");
            return;
        }
        m_state = State::Body;
    }
    // A client that asks for this may hold its body back until it sees the interim answer.
    if (m_request.header("Expect").toLower() == "100-continue")
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
}

// How many more body bytes may be taken before a stall fault stops reading.
static qint64 bodyAllowance(const FakeFault &fault, const FakeRequest &request)
{
    // With a stallAfter of 1000 and 600 bytes received, 400 more may be taken; at 1000 the result
    // is 0, which tells readBody() to stall.
    if (fault.kind != FakeFault::Kind::StallBody)
        return std::numeric_limits<qint64>::max();
    return qMax<qint64>(0, fault.stallAfter - request.bodyBytesReceived);
}

bool FakeHttpConnection::readBody()
{
    // Checked before the allowance, so a body that ends exactly at the stall point counts as
    // complete; dispatch() then holds its answer.
    if (m_bodyRemaining == 0) {
        bodyComplete();
        return true;
    }
    const qint64 allowance = bodyAllowance(m_fault, m_request);
    if (allowance == 0) {
        m_state = State::Stalled;
        // Qt stops pulling from the kernel once its own buffer holds this much.
        m_socket->setReadBufferSize(1);
        // A stalled upload does not reach respond(), so it is logged here, with the part of the
        // body that came in.
        m_server->logRequest(m_request);
        m_pendingId = m_request.id;
        m_server->holdPending(m_pendingId, this);
        return false;
    }
    // With 500 bytes remaining, 300 buffered and an allowance of 200, this takes 200. The next
    // pass finds no allowance left and stalls, with 100 bytes still in the buffer.
    const qint64 take = std::min({m_bodyRemaining, qint64(m_buffer.size()), allowance});
    if (take == 0)
        return false;
    addBody(m_buffer.left(take));
    m_buffer.remove(0, take);
    m_bodyRemaining -= take;
    return true;
}

// Handles one step of a chunked body: a piece of data, the line break after it, a size line or a
// trailer line. Data is passed on as it comes, without waiting for the whole chunk.
bool FakeHttpConnection::readChunked()
{
    if (m_state == State::ChunkData) {
        if (m_bodyRemaining > 0) {
            const qint64 take = qMin(m_bodyRemaining, qint64(m_buffer.size()));
            if (take == 0)
                return false;
            addBody(m_buffer.left(take));
            m_buffer.remove(0, take);
            m_bodyRemaining -= take;
            return true;
        }
        if (m_buffer.size() < 2)
            return false;
        m_buffer.remove(0, 2); // the CRLF after the chunk data
        m_state = State::ChunkSize;
        return true;
    }
    const qsizetype lineEnd = m_buffer.indexOf("\r\n");
    if (lineEnd < 0) {
        if (m_buffer.size() > maxHeadBytes)
            sendError(400, "bad chunk");
        return false;
    }
    const QByteArray line = m_buffer.left(lineEnd);
    m_buffer.remove(0, lineEnd + 2);
    if (m_state == State::ChunkTrailer) {
        // Trailer lines are dropped; the empty one ends the body.
        if (line.isEmpty())
            bodyComplete();
        return true;
    }
    bool ok = false;
    // The size is hex and may be followed by extensions, which are ignored: "1a;x=y" means 26
    // bytes.
    const qint64 size = line.split(';').first().trimmed().toLongLong(&ok, 16);
    if (!ok || size < 0) {
        sendError(400, "bad chunk size");
        return false;
    }
    m_bodyRemaining = size;
    m_state = size == 0 ? State::ChunkTrailer : State::ChunkData;
    return true;
}

// Keeps the running count that bodyAllowance() measures against and tells the server both the
// total and the increase.
void FakeHttpConnection::addBody(const QByteArray &bytes)
{
    m_request.body += bytes;
    m_request.bodyBytesReceived += bytes.size();
    m_server->noteBodyBytes(m_request.id, m_request.bodyBytesReceived, bytes.size());
}

void FakeHttpConnection::bodyComplete()
{
    m_state = State::Waiting;
    if (isUpgradeRequest(m_request)) {
        FakeResponse accept;
        accept.status = 101;
        // An upgrade is not routed: the server may give an answer of its own, and without one the
        // upgrade is accepted.
        dispatch(m_server->upgradeDecision(m_request).value_or(accept));
        return;
    }
    dispatch(m_server->respond(m_request));
}

void FakeHttpConnection::dispatch(const FakeResponse &response)
{
    // A fault set for the request wins over one that came with the response.
    const FakeFault fault = m_fault.isNone() ? response.fault : m_fault;
    if (response.deferred || fault.kind == FakeFault::Kind::Hang || fault.kind == FakeFault::Kind::StallBody) {
        // Kept for answerPendingAsRouted(). A deferred response is no answer yet, so it is not
        // stored.
        if (!response.deferred)
            m_routeAnswer = response;
        m_pendingId = m_request.id;
        m_server->holdPending(m_pendingId, this);
        return;
    }
    // Holds copies, since with a delay it runs after the caller's response is gone; the socket may
    // be gone by then too. An unhandled fault kind falls through to the normal answer, where
    // send() looks at it again.
    auto deliver = [this, response, fault] {
        if (!m_socket)
            return;
        switch (fault.kind) {
        case FakeFault::Kind::Drop:
            m_socket->abort();
            return;
        case FakeFault::Kind::RawBytes:
            m_socket->write(fault.raw);
            closeAfterWrite();
            return;
        default:
            break;
        }
        if (response.status == 101 && isUpgradeRequest(m_request)) {
            upgrade();
            return;
        }
        FakeResponse out = response;
        out.fault = fault;
        send(out);
    };
    if (fault.delayMs > 0)
        QTimer::singleShot(fault.delayMs, this, deliver);
    else
        deliver();
}

void FakeHttpConnection::send(const FakeResponse &response)
{
    const FakeFault &fault = response.fault;
    // These answers end with their head, so they get no computed length and no chunked framing.
    const bool noBody = response.status < 200 || response.status == 204 || response.status == 304
        || m_request.method == "HEAD";
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &header : response.headers)
        head += header.first + ": " + header.second + "\r\n";
    const bool chunked = fault.chunked && !noBody;
    if (chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (!noBody && fakeHeaderValue(response.headers, "Content-Length").isEmpty())
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (fakeHeaderValue(response.headers, "Connection").isEmpty())
        head += m_keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    head += "\r\n";
    const QByteArray body = noBody ? QByteArray() : chunked ? chunkedBody(response.body, fault.chunkSize) : response.body;

    if (fault.kind == FakeFault::Kind::EndlessBody && !noBody) {
        m_socket->write(head);
        streamEndlessly(response.body.isEmpty() ? QByteArray(65536, 'x') : response.body, fault.bodyCap);
        return;
    }
    if (fault.kind == FakeFault::Kind::CutBody) {
        // The head still announces the full body: of 1000 bytes 500 are sent before the connection
        // closes. A chunked body loses its closing chunk this way.
        m_socket->write(head + body.left(body.size() / 2));
        closeAfterWrite();
        return;
    }
    m_socket->write(head + body);
    if (m_keepAlive)
        nextRequest();
    else
        closeAfterWrite();
}

// Only as much is handed to the socket as it has sent on, so the count is what
// the client could have read.
void FakeHttpConnection::streamEndlessly(const QByteArray &piece, qint64 cap)
{
    const QByteArray chunk = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    // Runs once now and again whenever the socket has sent something. The cap is tested before
    // each piece, so the total can pass it by less than one piece: pieces of 65536 with a cap of
    // 200000 end at 262144. Later calls return at the first check, so the closing chunk is written
    // once.
    auto more = [this, chunk, size = piece.size(), cap] {
        if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState || m_streamed >= cap)
            return;
        while (m_socket->bytesToWrite() < chunk.size() && m_streamed < cap) {
            m_socket->write(chunk);
            m_streamed += size;
            m_server->m_bodyBytesSent += size;
        }
        if (m_streamed >= cap) {
            m_socket->write("0\r\n\r\n");
            closeAfterWrite();
        }
    };
    connect(m_socket, &QAbstractSocket::bytesWritten, this, more);
    more();
}

// Used when the rest of the input can no longer be split into requests reliably, so the connection
// closes after the answer. The fault is cleared to let the error go out unaltered.
void FakeHttpConnection::sendError(int status, const QByteArray &message)
{
    m_keepAlive = false;
    m_state = State::Waiting;
    FakeFault none;
    m_fault = none;
    send(FakeResponse::raw(status, message + "\n", "text/plain"));
}

void FakeHttpConnection::upgrade()
{
    // A constant set by the WebSocket protocol; hashed together with the client's key, it shows
    // the client that its handshake was understood.
    static const QByteArray guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    const QByteArray key = m_request.header("Sec-WebSocket-Key").trimmed();
    if (key.isEmpty()) {
        sendError(400, "missing Sec-WebSocket-Key");
        return;
    }
    const QByteArray accept = QCryptographicHash::hash(key + guid, QCryptographicHash::Sha1).toBase64();
    m_socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
    QTcpSocket *socket = m_socket;
    // From here on the socket's signals and its closing are no longer this object's business. It
    // is still a child of this object, though, so it outlives the deleteLater() below only under a
    // new parent.
    socket->disconnect(this);
    m_socket = nullptr;
    m_state = State::Done;
    // The buffer goes along because the client's first frames may have arrived together with the
    // head.
    m_server->adoptWebSocket(m_request, socket, m_buffer);
    m_buffer.clear();
    deleteLater();
}

void FakeHttpConnection::closeAfterWrite()
{
    // Set before closing, so bytes that still arrive are discarded by onReadyRead() and not parsed
    // as a request.
    m_state = State::Done;
    m_buffer.clear();
    // disconnectFromHost() sends what is still queued before it closes.
    m_socket->disconnectFromHost();
}

void FakeHttpConnection::nextRequest()
{
    m_request = FakeRequest();
    m_fault = FakeFault();
    m_bodyRemaining = 0;
    m_state = State::Head;
    // Pipelined requests may already wait in the buffer; take them from the event loop so a
    // handler that answers at once does not recurse without end.
    QTimer::singleShot(0, this, [this] {
        // The state may have moved on before the timer fires, for example to Waiting or Done.
        if (m_state == State::Head)
            process();
    });
}
