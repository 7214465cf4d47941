/*
 * Fetches one media over HTTP into a part file next to its final name and renames it once the
 * whole body has arrived. A part left by a broken connection is continued with a range request,
 * and a refused address is renewed once. The download first waits for the head of the answer,
 * settles whether it resumes or starts over, and then feeds each block to the file, the digest and
 * the progress listener. Failures leave as exceptions that tell a cancel, a lost connection and a
 * refused or unusable answer apart, and they decide whether the part file survives.
 */
#include "services/media/MediaSaver.h"

#include "core/config/AppSettings.h"
#include "core/net/ApiReplyGuard.h"
#include "core/net/NetworkFactory.h"
#include "core/net/ReplyLimit.h"
#include "core/net/ReplyStall.h"
#include "core/net/TransferErrors.h"
#include "core/storage/EncryptedStore.h"
#include "core/storage/PathSafety.h"
#include "core/storage/SecurePrivateFolder.h"
#include "services/media/ContentDigest.h"
#include "services/media/MediaErrors.h"
#include "services/media/MediaTypes.h"
#include "services/media/OneShot.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

namespace {

// Gives 0 when no HTTP answer arrived, which the download uses to tell a dead connection from an
// error status.
int replyStatus(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Waits until the answer's head is there, the reply ended, or the cancel fired.
QCoro::Task<> headOrEnd(QNetworkReply *reply, OneShot &cancel)
{
    // A signal sent before the connections below would be missed and the wait might not end, so
    // the states are checked first.
    if (reply->isFinished() || cancel.isFired() ||
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_return;
    OneShot gate;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &gate, &OneShot::fire);
    QObject::connect(reply, &QNetworkReply::finished, &gate, &OneShot::fire);
    QObject::connect(&cancel, &OneShot::fired, &gate, &OneShot::fire);
    co_await gate.wait();
}

QCoro::Task<> endOf(QNetworkReply *reply)
{
    // Waiting on a reply that has already finished would not end.
    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
}

// The connection stopped sending: the part file stays for a later resume.
void failIfStalled(const QNetworkReply *reply)
{
    if (ReplyStall::stalled(reply))
        throw TransferConnectionError(QStringLiteral("Download stalled"));
}

// How much of the answer one read takes off the reply, into one reused block.
constexpr qsizetype kReadBlock = 1 << 20;

// How far past its announced size an answer may run before it is cut off.
qint64 sizeBound(qint64 announced)
{
    // The slack is 64 KiB plus a sixty-fourth: 10485760 announced bytes allow 10485760 + 65536 +
    // 163840 = 10715136.
    return announced + 64 * 1024 + announced / 64;
}

} // namespace

MediaSaver::MediaSaver(std::function<QString()> origin, std::function<QString()> folder)
    : m_origin(std::move(origin)), m_folder(std::move(folder)), m_stallLimit(ReplyStall::kLimit)
{
}

// A relative address is appended as it stands, so any slash between the two must come from one of
// them.
QString MediaSaver::resolve(const QString &origin, const QString &address)
{
    if (address.startsWith(QLatin1String("http://")) || address.startsWith(QLatin1String("https://")))
        return address;
    return origin + address;
}

// The id becomes part of a path, so an unfit one throws before any file is touched. The same
// record gives the same name each time, which is how a later call finds its part file.
QString MediaSaver::finalName(const Media &media)
{
    if (!isSafePathComponent(media.id))
        throw MediaFetchError(QStringLiteral("media id unfit for a file name"));
    return media.id + QLatin1Char('.') + MediaTypes::storedExtension(media.fileName, media.mimeType);
}

QString MediaSaver::plainDownloadsDir()
{
    const QString plain = EncryptedStore::plainDirectoryFor();
    // The parent folder is prepared before the folder inside it.
    SecurePrivateFolder::ensure(QFileInfo(plain).absolutePath());
    SecurePrivateFolder::ensure(plain);
    return plain;
}

QCoro::Task<QString> MediaSaver::download(Media media, std::shared_ptr<OneShot> cancel, HashListener onHash,
                                          ProgressListener onProgress, Refresh refresh, AppSettings *settings)
{
    // With a signal of its own in place, the code below need not test for null.
    if (!cancel)
        cancel = std::make_shared<OneShot>();
    // The settings may go with their account while the body still arrives.
    const QPointer<AppSettings> traffic(settings);
    const QString folder = m_folder ? m_folder() : plainDownloadsDir();
    const QString finalPath = folder + QLatin1Char('/') + finalName(media);
    const QString partPath = finalPath + QStringLiteral(".part");
    if (!media.url || media.url->isEmpty())
        throw MediaFetchError(QStringLiteral("download failed: no address"));
    // Read once: this saver may go with its account while a renewal waits.
    const QString origin = m_origin();
    const std::chrono::milliseconds stallLimit = m_stallLimit;
    QString address = resolve(origin, *media.url);

    std::unique_ptr<QNetworkAccessManager> client(NetworkFactory::instance().createManager());
    QFile part(partPath);
    qint64 received = 0;
    bool bodyStarted = false;
    bool tooLarge = false;
    std::exception_ptr failure;
    try {
        // Each flag permits one repeat, so the loop sends at most three requests: the first, one
        // with a renewed address and one from the beginning.
        bool refreshed = false;
        bool restarted = false;
        qint64 length = 0;
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
            nullptr, [](QNetworkReply *r) { r->deleteLater(); });
        for (;;) {
            // Read anew in each round, since a restart removes the part file.
            length = QFileInfo(partPath).isFile() ? QFileInfo(partPath).size() : 0;
            QNetworkRequest request(QUrl(address, QUrl::TolerantMode));
            // A part of 1000 bytes asks for "bytes=1000-", the rest of the file.
            if (length > 0)
                request.setRawHeader("Range", "bytes=" + QByteArray::number(length) + '-');
            reply.reset(client->get(request));
            ApiReplyGuard::countBody(reply.get());
            ReplyStall::watch(reply.get(), stallLimit);
            // The network thread stops reading once this much waits for the
            // writer: memory stays flat however large the file.
            reply->setReadBufferSize(4 << 20);
            // Not from inside the reply's own read: abort on the next turn.
            QObject::connect(cancel.get(), &OneShot::fired, reply.get(), &QNetworkReply::abort,
                             Qt::QueuedConnection);
            co_await headOrEnd(reply.get(), *cancel);
            if (cancel->isFired())
                throw DownloadCancelled();
            const int status = replyStatus(reply.get());
            // These statuses are taken as an address that no longer works. A second refusal gets
            // past this test and ends in the status check after the loop.
            if ((status == 401 || status == 403 || status == 410) && !refreshed) {
                refreshed = true;
                reply->abort();
                const std::optional<Media> fresh = refresh ? co_await refresh() : std::nullopt;
                if (fresh && fresh->url && !fresh->url->isEmpty()) {
                    address = resolve(origin, *fresh->url);
                    continue;
                }
                // No new address: this answer stands.
                throw MediaFetchError(QStringLiteral("download failed: ") + QString::number(status));
            }
            // Without a part file no range was asked for, so there is no resume to verify.
            if (length == 0)
                break;
            // After 1000 bytes the answer must begin with "bytes 1000-"; the dash keeps 10000 from
            // matching. A 416, or a 206 that starts elsewhere, cannot be joined to the part, so
            // the part is dropped and the file is fetched from the start.
            const QByteArray expectedRange = "bytes " + QByteArray::number(length) + '-';
            const bool badResume =
                status == 416 ||
                (status == 206 && !reply->rawHeader("Content-Range").startsWith(expectedRange));
            if (badResume && !restarted) {
                restarted = true;
                reply->abort();
                QFile::remove(partPath);
                continue;
            }
            break;
        }
        failIfStalled(reply.get());
        // Without any status the connection itself failed. An error status goes on to the check
        // below and is reported by its number.
        if (ApiReplyGuard::transportFailed(reply.get()) && !replyStatus(reply.get()))
            throw TransferConnectionError(reply->errorString());
        const int status = replyStatus(reply.get());
        // A server may ignore the range and send the whole file with 200; then the offset is 0 and
        // the part file is overwritten.
        const bool resumes = length > 0 && status == 206;
        if (!resumes && status != 200)
            throw MediaFetchError(QStringLiteral("download failed: ") + QString::number(status));
        const qint64 offset = resumes ? length : 0;
        // An answer that runs past the size the server announced (or, with
        // none announced, past the fixed limit) is cut off: nobody fills the
        // disk through one media.
        ReplyLimit::bound(reply.get(),
                          (media.fileSize > 0 ? sizeBound(media.fileSize) : m_unannouncedLimit) - offset);
        // The header covers only what this answer carries: 4000 bytes after a part of 1000 make a
        // total of 5000. Without it the declared size is used.
        const QVariant contentLength = reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 total = contentLength.isValid() ? contentLength.toLongLong() + offset : media.fileSize;
        if (onProgress)
            onProgress(offset, total);
        ContentDigest digest;
        // The bytes already on disk go into the digest first, so that the hash covers the whole
        // file and not just the resumed rest.
        if (resumes && !digest.addFile(partPath, offset))
            throw MediaFetchError(QStringLiteral("download failed: the partial file is unreadable"));
        // Whole blocks go straight to the file: no second buffer in between.
        if (!part.open(QIODevice::Unbuffered | (resumes ? QIODevice::WriteOnly | QIODevice::Append
                                                        : QIODevice::WriteOnly | QIODevice::Truncate)))
            throw std::runtime_error(
                QStringLiteral("Couldn't write %1: %2").arg(partPath, part.errorString()).toStdString());
        // From here the part file holds data worth resuming, which the cleanup at the end takes
        // into account.
        bodyStarted = true;
        bool writeFailed = false;
        QByteArray block(kReadBlock, Qt::Uninitialized);
        // Empties what the reply has buffered, stopping at a cancel or a failed write. Progress is
        // reported once per call, not per block.
        auto drain = [&] {
            qint64 taken = 0;
            while (!cancel->isFired() && !writeFailed) {
                const qint64 got = reply->read(block.data(), block.size());
                if (got <= 0)
                    break;
                if (part.write(block.constData(), got) != got) {
                    writeFailed = true;
                    reply->abort();
                    break;
                }
                digest.add(QByteArrayView(block.constData(), got));
                taken += got;
            }
            received += taken;
            if (taken > 0 && onProgress)
                onProgress(offset + received, total);
        };
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), drain);
        // Bytes that came in before the connection above may bring no further signal, so they are
        // taken now. The same call after the end collects what is still buffered.
        drain();
        co_await endOf(reply.get());
        drain();
        if (!part.flush())
            writeFailed = true;
        part.close();
        // Tested before the other outcomes, because the abort that follows a cancel also looks
        // like a failed transfer.
        if (cancel->isFired())
            throw DownloadCancelled();
        if (writeFailed)
            throw std::runtime_error(QStringLiteral("Couldn't write %1").arg(partPath).toStdString());
        // Asked before the connection checks, so that an answer cut off for its size is reported
        // as too large.
        tooLarge = ReplyLimit::exceeded(reply.get());
        if (tooLarge)
            throw MediaFetchError(QStringLiteral("download failed: larger than announced"));
        failIfStalled(reply.get());
        if (ApiReplyGuard::transportFailed(reply.get()))
            throw TransferConnectionError(reply->errorString());
        // Reached only with a complete body, and before the rename, so the listener has the hash
        // by the time the path is returned.
        if (onHash)
            onHash(digest.hex());
        // QFile::rename does not replace an existing file, so an earlier one has to go first.
        QFile::remove(finalPath);
        if (!QFile::rename(partPath, finalPath))
            throw std::runtime_error(QStringLiteral("Couldn't rename %1").arg(partPath).toStdString());
    } catch (...) {
        failure = std::current_exception();
    }
    // An exception may have left the file open; it is closed before it can be removed.
    if (part.isOpen())
        part.close();
    // Counts the bytes this call received even when it failed; resumed bytes from disk are not
    // counted again.
    if (traffic && received > 0)
        traffic->recordTraffic(received, 0);
    if (failure) {
        // The part file survives only a failure after the body began, and not one by cancel or
        // excess size. A connection lost after 3 of 10 MB leaves those 3 MB for the next call to
        // continue from.
        if (cancel->isFired() || !bodyStarted || tooLarge)
            QFile::remove(partPath);
        // Whatever error the abort caused, the caller of a cancelled download sees the cancel.
        if (cancel->isFired())
            throw DownloadCancelled();
        std::rethrow_exception(failure);
    }
    co_return finalPath;
}
