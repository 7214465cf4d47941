// The upload and download transport of ApiService: the upload endpoints, the
// streamed PUT with its cancel check and stall watchdog, and plain downloads.
#include "core/net/ApiService.h"

#include "core/net/ApiReplyGuard.h"
#include "core/net/TransferBodyDevice.h"
#include "core/net/TransferErrors.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QTimer>

#include <QCoro/QCoroNetworkReply>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <stdexcept>

#include <algorithm>

namespace {

// The largest GIF (or its MP4) fetched; a longer answer is cut off and fails.
constexpr qint64 kMaxGifBytes = 40LL * 1024 * 1024;

// Moves an answer's body into a file as it arrives, never whole into memory,
// and stops the answer at the first write error or as soon as the body passes
// maxBytes (negative: no limit). Nothing is written unless the status is 200:
// any other answer is stopped at its first body bytes, which nobody reads and
// which would otherwise pile up in the reply however long the server made them.
class BodySink {
public:
    // One MiB, 1,048,576 bytes, as the limit on what waits unread in the reply.
    static constexpr qint64 kReadAhead = 1024 * 1024;

    // The slot captures this object and uses the reply and the file, so both must outlive the
    // sink; callers declare the sink after them, which destroys it first.
    BodySink(QNetworkReply *reply, QFileDevice &file, qint64 maxBytes)
        : m_reply(reply), m_file(file), m_maxBytes(maxBytes),
          m_reading(QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { drain(); }))
    {
        // The connection reads no further ahead than this: a body is never
        // taken in faster than it is written out, nor an unwanted one faster
        // than it is stopped.
        reply->setReadBufferSize(kReadAhead);
    }
    // The reply may outlive this frame (its deletion is deferred).
    ~BodySink() { QObject::disconnect(m_reading); }
    // The connected slot points at this very object, and a copy's destructor would cut the
    // original's connection.
    BodySink(const BodySink &) = delete;
    BodySink &operator=(const BodySink &) = delete;

    // Runs on each readyRead, and the downloads call it once more after the reply has ended to
    // take what is still in its buffer. The first failure sticks: its flag is set before abort(),
    // which emits finished(), so whoever resumes finds the reason already there.
    void drain()
    {
        if (m_fileFailed || m_tooLong || m_refused)
            return;
        // A missing status reads as 0 and so counts as an answer other than 200.
        if (m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
            // An error answer without a body leaves refused() false, so callers must still test
            // the status themselves.
            if (m_reply->bytesAvailable() > 0) {
                m_refused = true;
                m_reply->abort();
            }
            return;
        }
        // Opened at the first drain of a 200 answer, so a refused or unreachable download does not
        // truncate a file already at that path. A 200 with no body still creates an empty file in
        // the caller's last drain.
        if (!m_file.isOpen() && !m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_fileFailed = true;
            m_reply->abort();
            return;
        }
        // Tested before writing, so the file stays within the limit. With maxBytes 100 and 80
        // written, 20 waiting bytes still fit (100 > 100 is false); 21 stop the answer and none of
        // those 21 are written.
        if (m_maxBytes >= 0 && m_file.pos() + m_reply->bytesAvailable() > m_maxBytes) {
            m_tooLong = true;
            m_reply->abort();
            return;
        }
        if (m_file.write(m_reply->readAll()) < 0) {
            m_fileFailed = true;
            m_reply->abort();
        }
    }
    bool fileFailed() const { return m_fileFailed; }
    bool tooLong() const { return m_tooLong; }
    // An answer other than 200 was stopped at its body.
    bool refused() const { return m_refused; }
    // Bytes written so far.
    qint64 written() const { return m_file.isOpen() ? m_file.pos() : 0; }

private:
    // Not owned: the caller's ApiReplyGuard holds the reply.
    QNetworkReply *m_reply;
    QFileDevice &m_file;
    qint64 m_maxBytes;
    QMetaObject::Connection m_reading;
    bool m_fileFailed = false;
    bool m_tooLong = false;
    bool m_refused = false;
};

// The JSON body shared by the single-piece and the multipart request. Optional fields that are not
// set are left out instead of sent as null, and "as_file" appears only when true.
QJsonObject uploadBody(const ApiService::UploadRequest &upload)
{
    QJsonObject body{{QStringLiteral("mime_type"), upload.mimeType},
                     {QStringLiteral("file_size"), upload.fileSize}};
    if (upload.fileName)
        body.insert(QStringLiteral("file_name"), *upload.fileName);
    if (upload.audioKind)
        body.insert(QStringLiteral("audio_kind"), *upload.audioKind);
    if (upload.durationSeconds)
        body.insert(QStringLiteral("duration_seconds"), *upload.durationSeconds);
    if (upload.asFile)
        body.insert(QStringLiteral("as_file"), true);
    // A secret chat decides the purpose: with secretChatId set, the body says "secret" and a
    // purpose given by the caller is ignored.
    if (upload.secretChatId) {
        body.insert(QStringLiteral("encrypted"), true);
        body.insert(QStringLiteral("purpose"), QStringLiteral("secret"));
        body.insert(QStringLiteral("secret_chat_id"), *upload.secretChatId);
    } else if (upload.purpose) {
        body.insert(QStringLiteral("purpose"), *upload.purpose);
    }
    return body;
}

// The id is escaped as one path segment, but rest is appended as it stands, so it must start with
// "/" and have its own parts escaped already.
QString mediaPath(const QString &mediaId, const QString &rest = {})
{
    return QStringLiteral("/api/v1/media/") + ApiPath::segment(mediaId) + rest;
}

// A file-name-safe form of a server id: anything but letters, digits, "_"
// and "-" becomes "_", so the id can never leave the folder.
QString safeFileId(const QString &id)
{
    QString out = id;
    for (QChar &c : out) {
        // Judged per UTF-16 unit and limited to ASCII, so the length stays the same: "a/b.c"
        // becomes "a_b_c", and an accented letter becomes "_" too.
        const char16_t u = c.unicode();
        const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                          u == '_' || u == '-';
        if (!keep)
            c = QLatin1Char('_');
    }
    return out;
}

} // namespace

// A full http or https address is used as given; anything else is joined to the API origin with no
// separator added, so it needs its own leading "/".
QUrl ApiService::resolveAddress(const QString &address) const
{
    if (address.startsWith(QLatin1String("http://")) || address.startsWith(QLatin1String("https://")))
        return QUrl(address, QUrl::TolerantMode);
    return QUrl(baseUrl() + address, QUrl::TolerantMode);
}

QCoro::Task<QJsonObject> ApiService::requestUpload(UploadRequest upload)
{
    const std::optional<QByteArray> encoded = encodeBody(uploadBody(upload));
    QJsonObject data = co_await dataObject("POST", QStringLiteral("/api/v1/media/uploads"), encoded);
    co_return data;
}

QCoro::Task<QJsonObject> ApiService::requestMultipartUpload(UploadRequest upload)
{
    const std::optional<QByteArray> encoded = encodeBody(uploadBody(upload));
    QJsonObject data =
        co_await dataObject("POST", QStringLiteral("/api/v1/media/uploads/multipart"), encoded);
    co_return data;
}

QCoro::Task<QJsonObject> ApiService::completeUpload(QString mediaId)
{
    QJsonObject data = co_await dataObject("POST", mediaPath(mediaId, QStringLiteral("/complete")));
    co_return data;
}

// For part 3 this posts to ".../multipart/parts/3". The returned address is what putUploadPart
// takes.
QCoro::Task<QString> ApiService::multipartPartUrl(QString mediaId, int partNumber)
{
    const QJsonObject data = co_await dataObject(
        "POST", mediaPath(mediaId, QStringLiteral("/multipart/parts/") + QString::number(partNumber)));
    const QJsonValue url = data.value(QStringLiteral("upload_url"));
    if (!url.isString())
        throw ApiException::invalidResponse(200);
    co_return url.toString();
}

// Uses get() instead of dataObject() because the "data" here is an array. Any other shape, a
// missing "data" included, raises "invalid_response".
QCoro::Task<QJsonArray> ApiService::listMultipartParts(QString mediaId)
{
    const ApiAnswer answer = co_await get(mediaPath(mediaId, QStringLiteral("/multipart/parts")));
    if (!answer.data.isArray())
        throw ApiException::invalidResponse(200);
    co_return answer.data.toArray();
}

// Each pair is a part number and the ETag that putUploadPart returned for it. The list is sent in
// the order given, neither sorted nor checked: (1, "a"), (2, "b") becomes two objects with
// "part_number" and "etag".
QCoro::Task<QJsonObject> ApiService::completeMultipartUpload(QString mediaId,
                                                             QList<QPair<int, QString>> parts)
{
    QJsonArray list;
    for (const QPair<int, QString> &part : parts)
        list.append(
            QJsonObject{{QStringLiteral("part_number"), part.first}, {QStringLiteral("etag"), part.second}});
    QJsonObject body;
    body.insert(QStringLiteral("parts"), list);
    const std::optional<QByteArray> encoded = encodeBody(body);
    QJsonObject data =
        co_await dataObject("POST", mediaPath(mediaId, QStringLiteral("/multipart/complete")), encoded);
    co_return data;
}

QCoro::Task<> ApiService::abortMultipartUpload(QString mediaId)
{
    // The answer is dropped, but a refusal still raises ApiException from request().
    co_await request("POST", mediaPath(mediaId, QStringLiteral("/multipart/abort")));
}

QCoro::Task<> ApiService::putUploadBytes(QString address, QByteArray bytes, QString contentType,
                                         CancelTest isCancelled, SentListener onSent)
{
    // Taken before the bytes are moved into the device; afterwards the array can no longer tell
    // its size.
    const qint64 size = bytes.size();
    const Headers headers{{"Content-Type", contentType.toUtf8()}};
    const ApiRawAnswer answer =
        co_await sendBody(address, new TransferBodyDevice(std::move(bytes), isCancelled), onSent, headers);
    // sendBody returns whatever status came back, so the 2xx test belongs here. The signal below
    // is emitted after it, so a refused body is not counted.
    if (answer.status < 200 || answer.status >= 300)
        throw ApiException::ofCode(answer.status, ApiException::kUploadFailed);
    emit bytesUploaded(size);
}

QCoro::Task<QString> ApiService::putUploadPart(QString address, QByteArray bytes, CancelTest isCancelled,
                                               SentListener onSent)
{
    QString etag =
        co_await putPartBody(address, new TransferBodyDevice(std::move(bytes), isCancelled), onSent);
    co_return etag;
}

QCoro::Task<QString> ApiService::putUploadPart(QString address, FileWindow window, CancelTest isCancelled,
                                               SentListener onSent)
{
    auto file = std::make_unique<QFile>(window.path);
    // The whole window must lie inside the file before a request is made: offset 10 with length 5
    // needs at least 15 bytes. A read that fails later, during the transfer, is reported by
    // sendBody.
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered) ||
        file->size() < window.offset + window.length || !file->seek(window.offset))
        throw std::runtime_error(QStringLiteral("Couldn't read %1").arg(window.path).toStdString());
    QString etag = co_await putPartBody(
        address, new TransferBodyDevice(std::move(file), window.length, isCancelled), onSent);
    co_return etag;
}

// Both putUploadPart overloads end here; they differ in where the device gets its bytes.
QCoro::Task<QString> ApiService::putPartBody(QString address, TransferBodyDevice *body, SentListener onSent)
{
    const ApiRawAnswer answer = co_await sendBody(address, body, onSent, {});
    const QByteArray etag = answer.header("etag");
    // A 2xx answer without an ETag is a failure as well, since completeMultipartUpload needs one
    // for each part. The exception then carries that 2xx status.
    if (answer.status < 200 || answer.status >= 300 || etag.isEmpty())
        throw ApiException::ofCode(answer.status, ApiException::kUploadFailed);
    co_return QString::fromUtf8(etag);
}

// Sends the device as one PUT and returns the answer whatever its HTTP status. A cancel, a stall,
// an unreadable source and a broken connection raise exceptions of different types, so callers can
// tell them apart.
QCoro::Task<ApiRawAnswer> ApiService::sendBody(QString address, TransferBodyDevice *body, SentListener onSent,
                                               Headers headers)
{
    // The QPointer becomes null by itself when the client is destroyed, so the client is made on
    // demand.
    if (!m_client)
        m_client = makeClient();
    QNetworkRequest put(resolveAddress(address));
    // Upload addresses carry their own authorisation: none of the API headers.
    for (const QPair<QByteArray, QByteArray> &header : headers)
        put.setRawHeader(header.first, header.second);
    put.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    // Qt then reads the device while sending instead of first copying the body into memory. It
    // cannot measure a sequential device in that mode, hence the explicit length above.
    put.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);

    ApiReplyGuard reply(m_client->put(put, body));
    QNetworkReply *raw = reply.get();
    // The reply now owns the body and deletes it with itself. The body has to live that long
    // because the connection reads from it.
    body->setParent(raw);

    // Measures the time since the last slice, not the whole transfer, so a slow upload may run on
    // as long as slices are taken. After the last slice the wait for the server's answer counts
    // against the same limit.
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    // Records why the reply was aborted; the reply itself would merely show a cancelled operation.
    enum class Failure { None, Cancelled, Stalled, SourceFailed } failure = Failure::None;
    connect(body, &TransferBodyDevice::sliceTaken, raw, [&sinceProgress, &onSent](qint64 endOffset) {
        sinceProgress.restart();
        if (onSent)
            onSent(endOffset);
    });
    // Not from inside the connection's read: abort on the next turn.
    auto abortWith = [&failure, raw](Failure why) {
        failure = why;
        QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    connect(body, &TransferBodyDevice::cancelRequested, raw, [abortWith] { abortWith(Failure::Cancelled); });
    connect(body, &TransferBodyDevice::sourceFailed, raw, [abortWith] { abortWith(Failure::SourceFailed); });

    // Copied, so a changed setting does not affect an upload under way, and the exception reports
    // the limit that was applied.
    const std::chrono::milliseconds stall = m_uploadStallTimeout;
    QTimer watchdog;
    // A quarter of the limit, at most one second: 30000 ms gives 7500 and so 1000 ms, while 2000
    // ms gives 500 ms. A stall is thus noticed about one tick late at most.
    watchdog.setInterval(std::min<std::chrono::milliseconds>(stall / 4, std::chrono::seconds(1)));
    connect(&watchdog, &QTimer::timeout, raw, [&failure, &sinceProgress, body, stall, raw] {
        // An abort may already be queued; its reason must not be overwritten.
        if (failure != Failure::None)
            return;
        // Asked on each tick too, so a cancel takes effect even while the connection takes no
        // slices.
        if (body->cancelledNow())
            failure = Failure::Cancelled;
        else if (sinceProgress.elapsed() >= stall.count())
            failure = Failure::Stalled;
        else
            return;
        // Direct, unlike abortWith: a timer tick comes from the event loop, not from inside a read
        // of the body.
        raw->abort();
    });
    watchdog.start();
    co_await raw;
    watchdog.stop();
    // The connection may still read the body after the reply ended; the
    // handlers above refer to this frame, which ends here.
    QObject::disconnect(body, nullptr, raw, nullptr);

    // These three tests come before the transport test, because our own abort also leaves an error
    // on the reply and would pass for a lost connection.
    if (failure == Failure::Cancelled)
        throw UploadCancelled();
    if (failure == Failure::Stalled)
        throw TransferTimeout(stall);
    if (failure == Failure::SourceFailed)
        throw std::runtime_error("Couldn't read the file being uploaded");
    if (ApiReplyGuard::transportFailed(raw))
        throw TransferConnectionError(raw->errorString());
    co_return answerOf(raw, raw->readAll());
}

QCoro::Task<> ApiService::downloadMediaTo(QString mediaId, QString filePath, qint64 maxBytes)
{
    const QJsonObject media = co_await dataObject("GET", mediaPath(mediaId));
    const QJsonValue url = media.value(QStringLiteral("url"));
    // A record without a usable address is reported as a missing file, with 404 although the
    // record itself was read.
    if (!url.isString() || url.toString().isEmpty())
        throw ApiException::ofCode(404, ApiException::kMediaNotFound);

    if (!m_client)
        m_client = makeClient();
    ApiReplyGuard reply(m_client->get(QNetworkRequest(resolveAddress(url.toString()))));
    QNetworkReply *raw = reply.get();
    // Written in place, unlike the GIF's QSaveFile: what arrived before a failure stays at
    // filePath when this raises.
    QFile file(filePath);
    // The body goes to the file as it arrives and stops as soon as it passes
    // the caller's limit.
    BodySink sink(raw, file, maxBytes);
    co_await raw;
    const auto writeFailed = [&] {
        return TransferConnectionError(
            QStringLiteral("Couldn't write %1: %2").arg(filePath, file.errorString()));
    };
    // The sink's own aborts are sorted out before the transport test, which could otherwise take
    // them for connection errors.
    if (sink.fileFailed())
        throw writeFailed();
    if (sink.tooLong())
        throw std::length_error("larger than any file Kestrano takes");
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (sink.refused())
        throw ApiException::ofCode(status, ApiException::kDownloadFailed);
    if (ApiReplyGuard::transportFailed(raw))
        throw TransferConnectionError(raw->errorString());
    // Reached by an error answer with an empty body, which the sink does not mark as refused.
    if (status != 200)
        throw ApiException::ofCode(status, ApiException::kDownloadFailed);
    // Takes the bytes still buffered when the reply ended. This can hit the size limit or a write
    // error for the first time, so both are tested again.
    sink.drain();
    if (sink.tooLong())
        throw std::length_error("larger than any file Kestrano takes");
    if (sink.fileFailed())
        throw writeFailed();
    file.close();
}

QCoro::Task<QString> ApiService::downloadGif(QString gifId, QString url, QString mp4Url, QString folder,
                                             bool wantMp4)
{
    const QString address = wantMp4 ? mp4Url : url;
    // Status 0, as no request was sent.
    if (address.isEmpty())
        throw ApiException::ofCode(0, ApiException::kGifDownloadFailed);
    if (!m_client)
        m_client = makeClient();
    ApiReplyGuard reply(m_client->get(QNetworkRequest(resolveAddress(address))));
    QNetworkReply *raw = reply.get();
    // For the id "a/b" and wantMp4 the name is "gif-a_b.mp4".
    const QString path = QDir(folder).filePath(QStringLiteral("gif-") + safeFileId(gifId) +
                                               (wantMp4 ? QStringLiteral(".mp4") : QStringLiteral(".gif")));
    // Written as it arrives and bounded: an endless answer neither fills
    // memory nor leaves a file behind (an uncommitted save is dropped).
    QSaveFile file(path);
    // The sink opens the save file at the first drain of a 200 answer.
    BodySink sink(raw, file, kMaxGifBytes);
    co_await raw;
    const auto writeFailed = [&] {
        return TransferConnectionError(QStringLiteral("Couldn't write %1: %2").arg(path, file.errorString()));
    };
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (sink.fileFailed())
        throw writeFailed();
    if (sink.tooLong() || sink.refused())
        throw ApiException::ofCode(status, ApiException::kGifDownloadFailed);
    if (ApiReplyGuard::transportFailed(raw))
        throw ApiException::unreachable();
    sink.drain();
    if (sink.fileFailed())
        throw writeFailed();
    // An empty 200 is a failure here. written() must be read before commit(), since it gives 0
    // once the file is closed.
    if (status != 200 || sink.tooLong() || sink.written() == 0)
        throw ApiException::ofCode(status, ApiException::kGifDownloadFailed);
    // Moves the finished temporary file to its final name. Every throw before this leaves an
    // earlier file of that name as it was.
    if (!file.commit())
        throw writeFailed();
    co_return path;
}
