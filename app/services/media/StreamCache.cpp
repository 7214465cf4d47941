/*
 * Lets a player watch a video while it is still downloading. A small HTTP server on the local
 * machine answers range requests from a file of full length whose chunks are filled in as needed,
 * in any order. Player requests and whole-file downloads are both consumers of the same entry:
 * each asks for a chunk, which starts a fetch of a run of chunks or waits for one already under
 * way. A consumer that goes away aborts only its own fetches, and others waiting on them fetch
 * again.
 */
#include "services/media/StreamCache.h"

#include "core/Async.h"
#include "core/config/AppSettings.h"
#include "core/net/ApiReplyGuard.h"
#include "core/net/NetworkFactory.h"
#include "core/net/ReplyStall.h"
#include "core/storage/PathSafety.h"
#include "core/storage/SecurePrivateFolder.h"
#include "services/media/MediaErrors.h"
#include "services/media/MediaSaver.h"
#include "services/media/MediaTypes.h"
#include "services/media/OneShot.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <vector>

namespace {

// The consumer that owned a fetch went away.
class StreamAborted : public std::runtime_error {
public:
    StreamAborted() : std::runtime_error("stream consumer went away") {}
};

// The outcome of one chunk's fetch, shared by all who wait for it. The error must be set before
// done fires, because waiters look at it as soon as they wake.
struct ChunkSignal {
    std::shared_ptr<OneShot> done = std::make_shared<OneShot>();
    std::exception_ptr error;
};

// Sixteen bytes from the system's random source, written as 32 hex digits. The path pattern in
// serve expects exactly that length and lower case, so the two must change together. The length
// must also stay a multiple of four, as the bytes are filled as 32-bit words.
QByteArray streamToken()
{
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return bytes.toHex();
}

// Waits for the socket's `progress` signal or for the socket to drop,
// whichever comes first: a player that drops the connection (every seek
// does) neither sends more nor reads any more of what is queued.
template <typename Signal> QCoro::Task<> progressOrDrop(QPointer<QTcpSocket> socket, Signal progress)
{
    // A socket that is already closed sends no further signal, so waiting on it could last
    // forever.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        co_return;
    OneShot gate;
    QObject::connect(socket.data(), progress, &gate, &OneShot::fire);
    QObject::connect(socket.data(), &QAbstractSocket::disconnected, &gate, &OneShot::fire);
    QObject::connect(socket.data(), &QObject::destroyed, &gate, &OneShot::fire);
    co_await gate.wait();
}

QByteArray statusLine(int status)
{
    switch (status) {
    case 200:
        return "HTTP/1.1 200 OK\r\n";
    case 206:
        return "HTTP/1.1 206 Partial Content\r\n";
    case 404:
        return "HTTP/1.1 404 Not Found\r\n";
    case 416:
        return "HTTP/1.1 416 Range Not Satisfiable\r\n";
    default:
        return "HTTP/1.1 500 Internal Server Error\r\n";
    }
}

// Looks a header up in a request head and gives the first match. The name must be passed in lower
// case; the loop starts at 1 to pass over the request line. A missing header comes back as a null
// array, which byteRange takes as "no range asked".
QByteArray headerOf(const QByteArray &head, const QByteArray &name)
{
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

// Everything known about one video: where it comes from, its local file and which chunks of it are
// real. It is shared by pointer, so a running fetch or request keeps it alive even after the cache
// drops it.
struct StreamCache::Entry {
    QString mediaId;
    QString token;
    QString address;
    Refresh refresh;
    qint64 size = 0;
    QString mimeType;
    // One flag per chunk, 1 once its bytes are in the file. The file has its full length from the
    // start, so its size says nothing about what has arrived.
    std::vector<quint8> chunks;
    // Chunks being fetched now. A chunk listed here is not fetched a second time; whoever needs it
    // waits on its signal.
    QHash<int, std::shared_ptr<ChunkSignal>> inFlight;
    std::shared_ptr<OneShot> readyDone = std::make_shared<OneShot>();
    std::exception_ptr readyError;
    bool readyStarted = false;
    QString path;
    bool prepared = false;
    qint64 received = 0;
    // The chunk a player last asked for; a whole-file download begins there.
    int position = 0;

    int count() const { return int(chunks.size()); }
    // All chunks are kChunk long but the last, which takes the rest: with a size of 25 and chunks
    // of 10, chunk 2 has 5 bytes.
    qint64 lengthOf(int chunk) const { return std::min(kChunk, size - qint64(chunk) * kChunk); }
};

// One consumer, either a single player request or a whole-file download, with the replies it
// opened and the bytes it fetched itself.
struct StreamCache::Owner {
    bool aborted = false;
    qint64 bytes = 0;
    QSet<QNetworkReply *> replies;
    // Fires with the abort: a consumer waiting on a chunk that another one
    // fetches stops waiting.
    OneShot stopped;
    void abort()
    {
        aborted = true;
        stopped.fire();
        // Works on a copy: aborting a reply can finish its fetch at once, and that fetch removes
        // the reply from the set.
        const QSet<QNetworkReply *> open = replies;
        for (QNetworkReply *reply : open)
            reply->abort();
    }
};

// The folder provider may be empty, in which case entry falls back to defaultFolder; the origin
// provider is called by each fetch and must be set.
StreamCache::StreamCache(std::function<QString()> origin, std::function<QString()> folder, QObject *parent)
    : QObject(parent), m_origin(std::move(origin)), m_folder(std::move(folder)),
      m_stallLimit(ReplyStall::kLimit)
{
}

StreamCache::~StreamCache() = default;

// The size has to be known beforehand, since the chunk map, the length of the local file and the
// Content-Length sent to the player all come from it.
bool StreamCache::accepts(const Media &media)
{
    return !media.encrypted && media.url && !media.url->isEmpty() && media.fileSize > 0 &&
           media.mimeType.startsWith(QLatin1String("video/"));
}

bool StreamCache::isLocal(const QString &address)
{
    return address.startsWith(QLatin1String("http://127.0.0.1:"));
}

QString StreamCache::defaultFolder()
{
    return MediaSaver::plainDownloadsDir() + QStringLiteral("/stream");
}

quint16 StreamCache::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

// Turns a Range header into first and last byte, both inclusive. For a size of 1000, "bytes=200-"
// gives 200 to 999, "bytes=-100" gives 900 to 999, "bytes=0-5000" is cut to 0 to 999, and
// "bytes=1000-" gives none, which serve answers with 416. A missing or unreadable header means the
// whole file, marked as not partial. Of several ranges only the first is used.
std::optional<StreamCache::Range> StreamCache::byteRange(const QByteArray &header, qint64 size)
{
    static const QRegularExpression pattern(QStringLiteral("^bytes=(\\d*)-(\\d*)"));
    const QRegularExpressionMatch match =
        header.isNull() ? QRegularExpressionMatch() : pattern.match(QString::fromLatin1(header.trimmed()));
    if (!match.hasMatch()) {
        if (size > 0)
            return Range{0, size - 1, false};
        return std::nullopt;
    }
    bool ok = true;
    if (!match.captured(1).isEmpty()) {
        const qint64 start = match.captured(1).toLongLong(&ok);
        if (!ok || start >= size)
            return std::nullopt;
        qint64 last = size - 1;
        if (!match.captured(2).isEmpty()) {
            const qint64 second = match.captured(2).toLongLong(&ok);
            // A number too large for 64 bits reaches the end of the file.
            last = ok ? std::min(second, size - 1) : size - 1;
        }
        if (last < start)
            return std::nullopt;
        return Range{start, last, true};
    }
    // Only the suffix form "bytes=-n" gets here. With both numbers missing the conversion fails
    // and there is no range.
    const qint64 n = match.captured(2).toLongLong(&ok);
    if (!ok || n <= 0 || size == 0)
        return std::nullopt;
    return Range{std::max<qint64>(size - n, 0), size - 1, true};
}

// Finds or makes the entry of a video. A known one is returned as it is and the refresh passed in
// is dropped. If its file has vanished from disk, a new entry with an empty chunk map takes its
// place, and the old token stops working. Problems in making the file are not thrown here but kept
// in the entry, and ready raises them.
std::shared_ptr<StreamCache::Entry> StreamCache::entry(const Media &media, Refresh refresh)
{
    if (std::shared_ptr<Entry> found = m_byMedia.value(media.id)) {
        if (!found->prepared || QFileInfo::exists(found->path))
            return found;
        m_byToken.remove(found->token);
    }
    auto made = std::make_shared<Entry>();
    made->mediaId = media.id;
    made->token = QString::fromLatin1(streamToken());
    made->address = media.url.value_or(QString());
    made->refresh = std::move(refresh);
    made->size = media.fileSize;
    made->mimeType = media.mimeType;
    // Rounds up, so a size of 25 with chunks of 10 gives 3 chunks.
    made->chunks.assign(size_t((media.fileSize + kChunk - 1) / kChunk), 0);
    m_byMedia.insert(media.id, made);
    m_byToken.insert(made->token, made);
    try {
        const QString folder = m_folder ? m_folder() : defaultFolder();
        SecurePrivateFolder::ensure(folder);
        // The id becomes part of a file name, so it must be a single path component; otherwise the
        // file could end up outside the folder.
        if (!isSafePathComponent(media.id))
            throw MediaFetchError(QStringLiteral("media id unfit for a file name"));
        made->path = folder + QLatin1Char('/') + media.id + QLatin1Char('.') +
                     MediaTypes::storedExtension(media.fileName, media.mimeType);
        QFile file(made->path);
        // The file gets its full length at once so that chunks can be written at their own offsets
        // in any order.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(made->size))
            throw MediaFetchError(QStringLiteral("could not make the stream file: ") + file.errorString());
        file.close();
        made->prepared = true;
    } catch (...) {
        made->readyError = std::current_exception();
    }
    made->readyDone->fire();
    return made;
}

QCoro::Task<> StreamCache::ready(std::shared_ptr<Entry> entry)
{
    co_await entry->readyDone->wait();
    if (entry->readyError)
        std::rethrow_exception(entry->readyError);
}

void StreamCache::startServer()
{
    if (m_server)
        return;
    m_server = new QTcpServer(this);
    // Listens on the loopback address only, so other machines cannot connect; port 0 lets the
    // system pick a free one.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        throw MediaFetchError(QStringLiteral("could not start the stream server: ") +
                              m_server->errorString());
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            // The socket starts out as a child of the server; from here on it belongs to the
            // cache.
            socket->setParent(this);
            runDetached(serveConnection(socket), QStringLiteral("stream cache"),
                        QStringLiteral("request failed"));
        }
    });
}

// The address carries the random token and not the media id. It stays the same for as long as the
// entry lives, because entry hands out the same token again.
QCoro::Task<QString> StreamCache::urlFor(Media media, Refresh refresh)
{
    std::shared_ptr<Entry> found = entry(media, std::move(refresh));
    co_await ready(found);
    startServer();
    co_return QStringLiteral("http://127.0.0.1:") + QString::number(m_server->serverPort()) +
        QStringLiteral("/v/") + found->token;
}

// Records that the caller has put the file elsewhere; nothing is moved here. Running requests
// notice the new path before their next chunk and reopen the file. None when the video has no
// entry.
std::optional<QString> StreamCache::moved(const QString &mediaId, const QString &path)
{
    std::shared_ptr<Entry> found = m_byMedia.value(mediaId);
    if (!found)
        return std::nullopt;
    found->path = path;
    return path;
}

// Serves the requests of one connection in turn. Bytes beyond the blank line that ends a head stay
// in the buffer, so a request sent early is answered after the current one. The socket can be
// destroyed during any wait, hence the guarded pointer.
QCoro::Task<> StreamCache::serveConnection(QTcpSocket *socket)
{
    QPointer<QTcpSocket> alive(socket);
    QByteArray buffer;
    bool keepOpen = true;
    while (keepOpen && alive && alive->state() == QAbstractSocket::ConnectedState) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            // A head that has not ended after 64 KiB closes the connection, which bounds the
            // memory it can take.
            if (buffer.size() > 64 * 1024)
                break;
            // Bytes may have arrived while the previous request was served, and their readyRead is
            // already past; waiting for another could hang.
            if (!alive->bytesAvailable())
                co_await progressOrDrop(alive, &QTcpSocket::readyRead);
            if (!alive)
                break;
            buffer += alive->readAll();
            continue;
        }
        const QByteArray head = buffer.left(end);
        buffer.remove(0, end + 4);
        keepOpen = co_await serve(alive.data(), head);
    }
    if (alive) {
        alive->disconnectFromHost();
        alive->deleteLater();
    }
}

// Answers one request and tells whether the connection can take another. The order is token,
// readiness, range, headers, then the body chunk by chunk. Once the headers are out the status
// cannot change, so a later failure can only be shown by breaking the connection.
QCoro::Task<bool> StreamCache::serve(QTcpSocket *socket, QByteArray head)
{
    QPointer<QTcpSocket> alive(socket);
    QPointer<StreamCache> self(this);
    const QList<QByteArray> words = head.left(head.indexOf('\r')).split(' ');
    const QByteArray method = words.value(0);
    const QString target = QString::fromLatin1(words.value(1));
    static const QRegularExpression tokenPath(QStringLiteral("^/v/([0-9a-f]{32})$"));
    const QRegularExpressionMatch match = tokenPath.match(target);
    std::shared_ptr<Entry> found = match.hasMatch() ? m_byToken.value(match.captured(1)) : nullptr;
    auto answer = [&](int status, const QByteArray &headers) {
        alive->write(statusLine(status) + headers + "Content-Length: 0\r\n\r\n");
    };
    if (!found || (method != "GET" && method != "HEAD")) {
        answer(404, {});
        co_return true;
    }
    try {
        co_await ready(found);
    } catch (...) {
        if (alive)
            answer(500, "Connection: close\r\n");
        co_return false;
    }
    if (!alive || !self)
        co_return false;
    const std::optional<Range> range = byteRange(headerOf(head, "range"), found->size);
    if (!range) {
        answer(416, "Content-Range: bytes */" + QByteArray::number(found->size) + "\r\n");
        co_return true;
    }
    QByteArray headers =
        statusLine(range->partial ? 206 : 200) + "Content-Type: " + found->mimeType.toUtf8() +
        "\r\nAccept-Ranges: bytes\r\nContent-Length: " + QByteArray::number(range->last - range->start + 1) +
        "\r\n";
    if (range->partial)
        headers += "Content-Range: bytes " + QByteArray::number(range->start) + '-' +
                   QByteArray::number(range->last) + '/' + QByteArray::number(found->size) + "\r\n";
    alive->write(headers + "\r\n");
    if (method == "HEAD")
        co_return true;

    auto owner = std::make_shared<Owner>();
    // A player that seeks drops the connection; its fetches then stop instead of loading chunks
    // nobody reads.
    QObject::connect(alive.data(), &QTcpSocket::disconnected, alive.data(), [owner] { owner->abort(); });
    found->position = int(range->start / kChunk);
    QFile file(found->path);
    bool whole = false;
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw MediaFetchError(QStringLiteral("could not read the stream file"));
        const int lastChunk = int(range->last / kChunk);
        // Each round sends the part of the range that lies in one chunk. With chunks of 10 and a
        // range of 25 to 42, the rounds send 25 to 29, 30 to 39 and 40 to 42.
        for (qint64 byte = range->start; byte <= range->last;) {
            const int chunk = int(byte / kChunk);
            co_await ensure(found, chunk, lastChunk, owner);
            if (!self || !alive || owner->aborted)
                throw StreamAborted();
            found->position = chunk;
            const qint64 stop = std::min(qint64(chunk + 1) * kChunk - 1, range->last);
            // The file may have been moved during the wait, so the path is compared each time and
            // the file reopened if it changed.
            if (file.fileName() != found->path) {
                file.close();
                file.setFileName(found->path);
                if (!file.open(QIODevice::ReadOnly))
                    throw MediaFetchError(QStringLiteral("could not read the stream file"));
            }
            file.seek(byte);
            alive->write(file.read(stop - byte + 1));
            // Keep at most a few chunks queued towards a slow player.
            while (alive && alive->state() == QAbstractSocket::ConnectedState &&
                   alive->bytesToWrite() > 2 * kChunk)
                co_await progressOrDrop(alive, &QTcpSocket::bytesWritten);
            byte = stop + 1;
        }
        whole = true;
    } catch (...) {
        owner->abort();
    }
    owner->abort();
    file.close();
    // Content-Length promised more bytes than were sent, so the connection cannot be reused;
    // closing it tells the player that the body is cut short.
    if (!whole && alive)
        alive->abort();
    co_return whole;
}

// Returns once the chunk is in the file, or throws. The flag is checked again after each wait,
// because a wake-up may only mean that somebody else's fetch broke off. Chunks up to last may be
// fetched ahead.
QCoro::Task<> StreamCache::ensure(std::shared_ptr<Entry> entry, int chunk, int last,
                                  std::shared_ptr<Owner> owner)
{
    while (!entry->chunks[size_t(chunk)]) {
        if (owner->aborted)
            throw StreamAborted();
        // Called even when the chunk is already in flight, so that the chunks after it are
        // requested before they are needed.
        prefetch(entry, chunk, last, owner);
        std::shared_ptr<ChunkSignal> signal = entry->inFlight.value(chunk);
        if (!signal)
            continue;
        // The chunk may be another consumer's, whose fetch goes on after this
        // one is cancelled: the wait ends with either.
        if (!signal->done->isFired()) {
            OneShot gate;
            QObject::connect(signal->done.get(), &OneShot::fired, &gate, &OneShot::fire);
            QObject::connect(&owner->stopped, &OneShot::fired, &gate, &OneShot::fire);
            co_await gate.wait();
        }
        if (owner->aborted)
            throw StreamAborted();
        if (!signal->error)
            continue;
        try {
            std::rethrow_exception(signal->error);
        } catch (const StreamAborted &) {
            if (owner->aborted)
                throw;
            // Another consumer's fetch was broken off: fetch it again here.
        }
    }
}

// Starts at most one fetch, for a run of neighbouring chunks neither present nor in flight. The
// run must begin within kRun chunks of first but may reach past that window. If kRun were 4, first
// 10, and 10 and 11 in flight, the fetch would cover 12 to 15. When nothing in the window is free,
// nothing happens.
void StreamCache::prefetch(const std::shared_ptr<Entry> &entry, int first, int last,
                           const std::shared_ptr<Owner> &owner)
{
    auto free = [&](int chunk) { return !entry->chunks[size_t(chunk)] && !entry->inFlight.contains(chunk); };
    const int windowEnd = std::min(last, first + kRun - 1);
    int start = -1;
    for (int chunk = first; chunk <= windowEnd; ++chunk) {
        if (free(chunk)) {
            start = chunk;
            break;
        }
    }
    if (start < 0)
        return;
    int stop = start;
    while (stop + 1 <= std::min(last, start + kRun - 1) && free(stop + 1))
        ++stop;
    // The signals go in before the fetch starts: it picks them up from here, and other consumers
    // must already see these chunks as taken.
    for (int chunk = start; chunk <= stop; ++chunk)
        entry->inFlight.insert(chunk, std::make_shared<ChunkSignal>());
    runDetached(fetch(entry, start, stop, owner), QStringLiteral("stream cache"),
                QStringLiteral("fetch failed"));
}

// Loads the chunks first to last with one range request and writes each to the file as soon as it
// is complete. Every chunk's signal fires exactly once, either on arrival or with the error at the
// end; a path that skipped one would leave its waiters hanging.
QCoro::Task<> StreamCache::fetch(std::shared_ptr<Entry> entry, int first, int last,
                                 std::shared_ptr<Owner> owner)
{
    // Keeps this fetch's own signals, so that cleaning up never removes an entry that a later
    // fetch has put under the same chunk number.
    QHash<int, std::shared_ptr<ChunkSignal>> mine;
    for (int chunk = first; chunk <= last; ++chunk)
        mine.insert(chunk, entry->inFlight.value(chunk));
    std::unique_ptr<QNetworkAccessManager> client(NetworkFactory::instance().createManager());
    int written = first;
    std::exception_ptr failure;
    QFile file(entry->path);
    QNetworkReply *reply = nullptr;
    auto finishReply = [&]() {
        if (reply) {
            owner->replies.remove(reply);
            reply->deleteLater();
            reply = nullptr;
        }
    };
    // Read once: the cache may go with its account while a renewal waits.
    const QString origin = m_origin();
    const std::chrono::milliseconds stallLimit = m_stallLimit;
    const auto failIfStalled = [&reply] {
        if (ReplyStall::stalled(reply))
            throw MediaFetchError(QStringLiteral("stream fetch stalled"));
    };
    try {
        const QByteArray range = "bytes=" + QByteArray::number(qint64(first) * kChunk) + '-' +
                                 QByteArray::number(qint64(last) * kChunk + entry->lengthOf(last) - 1);
        bool refreshed = false;
        int status = 0;
        for (;;) {
            QNetworkRequest request(QUrl(MediaSaver::resolve(origin, entry->address), QUrl::TolerantMode));
            request.setRawHeader("Range", range);
            reply = client->get(request);
            ReplyStall::watch(reply, stallLimit);
            owner->replies.insert(reply);
            // The consumer may have gone while the address was being renewed, when no reply was in
            // its set to abort.
            if (owner->aborted)
                reply->abort();
            // Waits for the headers only, not the whole body, so that chunks can be passed on
            // while the rest still arrives.
            if (!reply->isFinished() &&
                !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
                OneShot gate;
                QObject::connect(reply, &QNetworkReply::metaDataChanged, &gate, &OneShot::fire);
                QObject::connect(reply, &QNetworkReply::finished, &gate, &OneShot::fire);
                co_await gate.wait();
            }
            if (owner->aborted)
                throw StreamAborted();
            status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // These statuses are taken to mean that the address has expired. It is renewed once
            // per fetch; a second refusal falls through to the status check below and fails.
            if ((status == 401 || status == 403 || status == 410) && !refreshed) {
                refreshed = true;
                const QString used = entry->address;
                reply->abort();
                finishReply();
                if (entry->address == used) {
                    if (!entry->refresh)
                        throw MediaFetchError(QStringLiteral("stream fetch failed: ") +
                                              QString::number(status));
                    const std::optional<Media> fresh = co_await entry->refresh();
                    if (!fresh || !fresh->url || fresh->url->isEmpty())
                        throw MediaFetchError(QStringLiteral("stream fetch failed: ") +
                                              QString::number(status));
                    // Another fetch may have stored a new address during the wait; that one is
                    // kept.
                    if (entry->address == used)
                        entry->address = *fresh->url;
                }
                continue;
            }
            break;
        }
        failIfStalled();
        if (status == 0 && ApiReplyGuard::transportFailed(reply))
            throw MediaFetchError(reply->errorString());
        qint64 skip = 0;
        const QByteArray expected = "bytes " + QByteArray::number(qint64(first) * kChunk) + '-';
        // A 200 means the server ignored the range and sends the file from its beginning, so
        // everything before the first chunk is thrown away: with first 3, three full chunks. A 206
        // must start at exactly the byte asked for, or the data would land at the wrong offset.
        if (status == 200)
            skip = qint64(first) * kChunk;
        else if (!(status == 206 && reply->rawHeader("Content-Range").startsWith(expected)))
            throw MediaFetchError(QStringLiteral("stream fetch failed: ") + QString::number(status));
        if (!file.open(QIODevice::ReadWrite))
            throw MediaFetchError(QStringLiteral("could not write the stream file"));
        QByteArray buffer;
        bool done = false;
        bool writeFailed = false;
        // Moves what has arrived into the buffer and writes out each complete chunk; a partial one
        // waits for more. The flags are set before reply->abort(), since the abort can emit
        // finished at once and lead back into this function.
        auto drain = [&] {
            if (done || writeFailed)
                return;
            QByteArray piece = reply->readAll();
            if (skip > 0) {
                const qint64 dropped = std::min<qint64>(skip, piece.size());
                piece.remove(0, dropped);
                skip -= dropped;
            }
            buffer += piece;
            while (written <= last && buffer.size() >= entry->lengthOf(written)) {
                const qint64 length = entry->lengthOf(written);
                if (!file.seek(qint64(written) * kChunk) ||
                    file.write(buffer.constData(), length) != length) {
                    writeFailed = true;
                    reply->abort();
                    return;
                }
                // The readers use file handles of their own, so the bytes must leave this one's
                // buffer before the chunk is marked as present.
                file.flush();
                buffer.remove(0, length);
                owner->bytes += length;
                // Counts a chunk only the first time, so the progress cannot go past the file's
                // size.
                if (!entry->chunks[size_t(written)]) {
                    entry->chunks[size_t(written)] = 1;
                    entry->received += length;
                }
                const std::shared_ptr<ChunkSignal> signal = mine.value(written);
                if (entry->inFlight.value(written) == signal)
                    entry->inFlight.remove(written);
                ++written;
                // Fires last, when the flag, the in-flight table and the written counter are
                // already right, because waiters may run at once and look at them.
                signal->done->fire();
            }
            if (written > last) {
                done = true;
                reply->abort();
            }
        };
        QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
        // Body bytes may have come with the headers, before readyRead was connected. The call
        // after the wait picks up what is left when the reply finishes.
        drain();
        if (!reply->isFinished())
            co_await qCoro(reply, &QNetworkReply::finished);
        drain();
        if (writeFailed)
            throw MediaFetchError(QStringLiteral("could not write the stream file"));
        if (owner->aborted && written <= last)
            throw StreamAborted();
        if (written <= last)
            failIfStalled();
        if (written <= last)
            throw MediaFetchError(QStringLiteral("stream fetch ended early"));
    } catch (...) {
        // After an abort, whatever error came of it is reported as StreamAborted, which tells
        // other waiting consumers to fetch the chunk again and not to fail.
        failure = owner->aborted ? std::make_exception_ptr(StreamAborted()) : std::current_exception();
    }
    file.close();
    finishReply();
    if (failure) {
        // Chunks before written have already been announced as present; only the remaining ones
        // get the error.
        for (int chunk = written; chunk <= last; ++chunk) {
            const std::shared_ptr<ChunkSignal> signal = mine.value(chunk);
            if (entry->inFlight.value(chunk) == signal)
                entry->inFlight.remove(chunk);
            signal->error = failure;
            signal->done->fire();
        }
    }
}

// Loads all missing chunks and gives the path of the complete file. It shares the entry with any
// player, so chunks already streamed are not loaded again. A cancel ends it with
// DownloadCancelled, and chunks that did arrive stay usable.
QCoro::Task<QString> StreamCache::fill(Media media, std::shared_ptr<OneShot> cancel,
                                       ProgressListener onProgress, Refresh refresh, AppSettings *settings)
{
    // The settings may go with their account while the chunks still arrive.
    const QPointer<AppSettings> traffic(settings);
    std::shared_ptr<Entry> found = entry(media, std::move(refresh));
    co_await ready(found);
    auto owner = std::make_shared<Owner>();
    QMetaObject::Connection link;
    if (cancel) {
        // A cancel that fired earlier sends no new signal, so it is checked by hand.
        if (cancel->isFired())
            owner->abort();
        link = QObject::connect(cancel.get(), &OneShot::fired, cancel.get(), [owner] { owner->abort(); });
    }
    std::exception_ptr failure;
    try {
        if (onProgress)
            onProgress(found->received, found->size);
        const int count = found->count();
        const int start = found->position;
        for (int i = 0; i < count; ++i) {
            if (owner->aborted)
                throw DownloadCancelled();
            // Starts where the player is and wraps round: with 10 chunks and start 7 the order is
            // 7, 8, 9, then 0 to 6. What is about to be watched thus comes first.
            const int chunk = (start + i) % count;
            co_await ensure(found, chunk, count - 1, owner);
            if (onProgress)
                onProgress(found->received, found->size);
        }
    } catch (const StreamAborted &) {
        failure = std::make_exception_ptr(DownloadCancelled());
    } catch (...) {
        failure = std::current_exception();
    }
    QObject::disconnect(link);
    owner->abort();
    // Counts only bytes that this download fetched itself, not those a player's request loaded,
    // and does so after a failure or cancel too.
    if (traffic && owner->bytes > 0)
        traffic->recordTraffic(owner->bytes, 0);
    if (failure)
        std::rethrow_exception(failure);
    // A copy: QCoro moves from what co_return names, and the entry keeps its path.
    const QString path = found->path;
    co_return path;
}
