/*
 * Carries a picked file to the server and turns the answer into a Media record. upload() first
 * settles what is sent: a photo may be swapped for a re-encoded JPEG, and a video is measured. It
 * then hands over to uploadSingle() for small files or uploadMultipart() for larger ones, where up
 * to three partWorker() coroutines take part numbers from one shared MultipartRun. What a retry
 * can use again (the JPEG, the duration, the multipart id and part size) is written to UploadState
 * along the way. The duration probe and the retry delay sit in process-wide slots.
 */
#include "services/media/MediaUploader.h"

#include "core/api/ApiRecords.h"
#include "core/net/ApiException.h"
#include "core/net/ApiService.h"
#include "core/net/TransferErrors.h"
#include "services/media/FilesInUse.h"
#include "services/media/MediaErrors.h"
#include "services/media/MediaTypes.h"
#include "services/media/PhotoCompression.h"
#include "services/media/VideoProbe.h"

#include <QCoro/QCoroTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>

#include <deque>
#include <exception>

namespace {

using namespace std::chrono_literals;

// An empty function here means that no replacement is set; probeDuration() then falls back to
// playerDuration().
MediaUploader::DurationProbe &probeSlot()
{
    static MediaUploader::DurationProbe probe;
    return probe;
}

std::chrono::milliseconds &retryDelaySlot()
{
    static std::chrono::milliseconds delay = 1s;
    return delay;
}

QString labelOf(MediaCategory category)
{
    switch (category) {
    case MediaCategory::Image:
        return QStringLiteral("Photo");
    case MediaCategory::Video:
        return QStringLiteral("Video");
    case MediaCategory::Audio:
        return QStringLiteral("Audio");
    case MediaCategory::Document:
        break;
    }
    return QStringLiteral("Document");
}

// The path is taken by value because the coroutine can outlive the caller's string while the probe
// runs.
QCoro::Task<std::optional<qint64>> playerDuration(QString path)
{
    const std::optional<VideoProbe::Info> info = co_await VideoProbe::probe(path);
    if (!info || !info->durationMs)
        co_return std::nullopt;
    co_return MediaUploader::secondsOf(*info->durationMs);
}

// The failures that end a multipart upload for good on the server: a cancel,
// or a refusal that came with an HTTP status.
bool closesMultipart(const std::exception_ptr &error)
{
    // Rethrowing is the way to learn the type behind an exception_ptr. The pointer must not be
    // null; uploadMultipart() calls this only after its catch has filled it.
    try {
        std::rethrow_exception(error);
    } catch (const UploadCancelled &) {
        return true;
    } catch (const ApiException &e) {
        // Status 0 is a failure without an HTTP status: the upload stays open, so a later attempt
        // can resume it.
        return e.status() > 0;
    } catch (...) {
        return false;
    }
}

// The path is that of the file really sent, so a re-encoded photo is announced under the name of
// its JPEG copy.
ApiService::UploadRequest uploadRequest(const QString &path, const QString &mimeType, qint64 size,
                                        const MediaUploader::Options &options, bool asFile)
{
    ApiService::UploadRequest request;
    request.mimeType = mimeType;
    request.fileSize = size;
    if (!options.secretChatId)
        request.fileName = QFileInfo(path).fileName();
    request.purpose = options.purpose;
    request.asFile = asFile;
    request.audioKind = options.audioKind;
    if (options.durationSeconds)
        request.durationSeconds = double(*options.durationSeconds);
    request.secretChatId = options.secretChatId;
    return request;
}

// Asked before each request: a cancelled upload asks the server for nothing
// more (the photo's re-encoding and the video's measuring take a while).
void stopIfCancelled(const MediaUploader::Options &options)
{
    if (options.isCancelled && options.isCancelled())
        throw UploadCancelled();
}

Media mediaOf(const QJsonObject &data)
{
    ApiAnswer answer;
    answer.data = data;
    return ApiRecords::one(
        answer, [](const JsonValue &json, const QString &path) { return Media::fromJson(json, path); });
}

} // namespace

QPair<MediaCategory, QString> MediaUploader::inspect(const QString &path, bool asFile)
{
    // Cuts at the last backslash, and QFileInfo below cuts at the last slash, so both path styles
    // give the bare name. Without a backslash lastIndexOf gives -1 and mid(0) keeps the whole
    // path.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
    const QString mimeType = MediaTypes::mimeTypeForFilename(QFileInfo(name).fileName());
    const MediaCategory category =
        MediaTypes::categoryForMimeType(mimeType).value_or(MediaCategory::Document);
    // QFileInfo gives size 0 for a file that does not exist, so a missing file is reported as
    // empty too.
    const qint64 length = QFileInfo(path).size();
    if (length == 0)
        throw MediaValidationError(QStringLiteral("That file is empty."));
    // Only the limit follows asFile; the returned category stays the real one. A 50 MiB picture is
    // refused as a photo (limit 40 MiB) but accepted as a file.
    const MediaCategory limited = asFile ? MediaCategory::Document : category;
    const qint64 limit = limited == MediaCategory::Image ? kPhotoLimit : kOtherLimit;
    if (length > limit)
        throw MediaValidationError(labelOf(limited) + QStringLiteral(" is too large (max ") +
                                   MediaTypes::formatBytes(limit) + QStringLiteral(")."));
    return {category, mimeType};
}

QCoro::Task<Media> MediaUploader::upload(QString path, QString mimeType)
{
    Media media = co_await upload(std::move(path), std::move(mimeType), Options());
    co_return media;
}

QCoro::Task<Media> MediaUploader::upload(QString path, QString mimeType, Options options)
{
    // A caller that keeps no state for a retry keeps no re-encoded copy
    // either: it goes when this upload ends, however it ends.
    const bool ownState = !options.state;
    if (ownState)
        options.state = std::make_shared<UploadState>();
    UploadState &state = *options.state;
    // The guard holds its own reference to the state and also runs when an exception leaves the
    // coroutine. Being declared before the leases, it runs after they are released.
    const auto discard = qScopeGuard([state = options.state, ownState] {
        if (ownState)
            state->discardPrepared();
    });
    if (options.onProgress)
        options.onProgress(0);
    // A secret chat's file goes out as a file whatever the caller chose, so it is neither
    // re-encoded nor measured. The result is written back to options because the request is built
    // from there.
    const bool asFile = options.asFile || options.secretChatId.has_value();
    options.asFile = asFile;

    // Clearing the cache while this runs leaves the file (and its
    // re-encoded copy) alone.
    const FilesInUse::Lease sourceInUse = FilesInUse::hold(path);
    FilesInUse::Lease preparedInUse;
    QString source = path;
    QString type = mimeType;
    // Re-encoding keeps a single frame, so an animated WebP skips it and goes out unchanged.
    if (!asFile && PhotoCompression::compressesAsPhoto(mimeType) &&
        !PhotoCompression::isAnimatedWebpFile(path)) {
        // A copy made by an earlier attempt is used again, unless it has gone from the disk since.
        if (!state.preparedFile || !QFileInfo::exists(*state.preparedFile)) {
            state.preparedFile.reset();
            if (const std::optional<QString> made = co_await PhotoCompression::compressPhoto(path))
                state.preparedFile = *made;
        }
        if (state.preparedFile) {
            source = *state.preparedFile;
            preparedInUse = FilesInUse::hold(source);
            type = QStringLiteral("image/jpeg");
        } else if (MediaTypes::categoryForMimeType(mimeType) != MediaCategory::Image ||
                   mimeType == QLatin1String("image/heic") || mimeType == QLatin1String("image/heif")) {
            // Reached when no JPEG could be made. JPEG, PNG and WebP originals still go out as
            // they are if the table counts them as images; HEIC and HEIF do not.
            throw MediaValidationError(
                QStringLiteral("This photo can't be sent as a photo here. Send it as a file."));
        }
    }
    if (!asFile && mimeType.startsWith(QLatin1String("video/")) && !options.durationSeconds) {
        // Only a measured duration is stored, so a retry skips the probe after a success and
        // repeats it after a failure. When nothing was measured, the request simply carries no
        // duration.
        if (!state.probedDurationSeconds) {
            if (const std::optional<qint64> seconds = co_await probeDuration()(path))
                state.probedDurationSeconds = *seconds;
        }
        options.durationSeconds = state.probedDurationSeconds;
    }

    stopIfCancelled(options);
    // Measured after the re-encoding, since the size of the file really sent decides between the
    // two ways of uploading.
    const qint64 length = QFileInfo(source).size();
    std::function<void(double)> onProgress = options.onProgress;
    // Sent bytes fill only the first 97 percent, leaving the rest for the server's completion
    // step: 10 of 20 MiB sent reports 0.485. The length check avoids a division by zero.
    auto report = [onProgress, length](qint64 sent) {
        if (onProgress && length > 0)
            onProgress(double(sent) * 0.97 / double(length));
    };
    // A file of exactly 20 MiB still goes out in one request.
    if (length > kSingleLimit) {
        Media media = co_await uploadMultipart(source, type, options, length, report);
        co_return media;
    }
    Media media = co_await uploadSingle(source, type, options, report);
    co_return media;
}

// options is a reference into the frame of upload(), which awaits this task and so keeps it alive.
// Starting this without awaiting it would leave the reference dangling.
QCoro::Task<Media> MediaUploader::uploadSingle(QString path, QString mimeType, const Options &options,
                                               std::function<void(qint64)> report)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Couldn't read %1: %2").arg(path, file.errorString()).toStdString());
    QByteArray bytes = file.readAll();
    file.close();
    // The announced size is that of the bytes just read, not the length measured earlier, so it
    // matches what is sent even if the file changed in between.
    const QJsonObject ticket =
        co_await m_api->requestUpload(uploadRequest(path, mimeType, bytes.size(), options, options.asFile));
    const QString address = ticket.value(QStringLiteral("upload_url")).toString();
    const QString mediaId = ticket.value(QStringLiteral("media_id")).toString();
    if (address.isEmpty() || mediaId.isEmpty())
        throw ApiException::invalidResponse(200);
    stopIfCancelled(options);
    co_await m_api->putUploadBytes(address, std::move(bytes), mimeType, options.isCancelled, report);
    // A cancel that arrives during the transfer stops here, before the server is told that the
    // upload is complete.
    stopIfCancelled(options);
    const Media media = mediaOf(co_await m_api->completeUpload(mediaId));
    if (options.onProgress)
        options.onProgress(1.0);
    co_return media;
}

namespace {

// What the workers of one multipart upload share; changed only between awaits.
struct MultipartRun {
    QString path;
    QString mediaId;
    qint64 size = 0;
    qint64 partSize = 0;
    // Parts are numbered from 1 to count.
    int count = 0;
    // Holds the parts that the server already had as well as those sent in this run; a part
    // without an entry is still to be sent.
    QMap<int, QString> etags;
    // Bytes sent so far of each part under way. An entry goes away when its part ends or fails, so
    // a retried part does not count twice.
    QMap<int, qint64> inFlight;
    qint64 finished = 0;
    std::deque<int> queue;
    // The first failure of any worker. Once set, the other workers take no new part and their
    // transfers are asked to stop.
    std::exception_ptr error;
    std::function<bool()> isCancelled;
    std::function<void(qint64)> report;

    bool cancelled() const { return isCancelled && isCancelled(); }
    // The last part takes what is left: 25 MiB in parts of 10 MiB gives a count of 3 and a last
    // part of 25 - 2 * 10 = 5 MiB.
    qint64 lengthOf(int part) const { return part < count ? partSize : size - qint64(count - 1) * partSize; }
    void publish() const
    {
        qint64 sum = finished;
        for (qint64 bytes : inFlight)
            sum += bytes;
        report(sum);
    }
};

// Takes parts from the queue until it is empty, the run is cancelled or a worker has failed. It
// lets no exception out but leaves it in run->error, so uploadMultipart() can await the workers
// one after another and be sure that all have ended.
QCoro::Task<> partWorker(ApiService *api, std::shared_ptr<MultipartRun> run)
{
    // Opened only to check that the file can be read and is long enough; the window names the path
    // for the transfer itself.
    QFile file(run->path);
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(
                QStringLiteral("Couldn't read %1: %2").arg(run->path, file.errorString()).toStdString());
        while (!run->queue.empty() && !run->error) {
            // Leaving without an error is enough, because uploadMultipart() asks about the cancel
            // again once the workers are done.
            if (run->cancelled())
                break;
            const int part = run->queue.front();
            run->queue.pop_front();
            // The part goes out straight from the file as the connection takes
            // it: three parts in flight hold no copies of their bytes.
            const ApiService::FileWindow window{run->path, qint64(part - 1) * run->partSize,
                                                run->lengthOf(part)};
            // Catches a file that became shorter after its size was measured.
            if (file.size() < window.offset + window.length)
                throw std::runtime_error("Couldn't read the part");
            // Up to three attempts for a part, with a growing pause: with the one-second base, 1 s
            // after the first failure and 2 s after the second. The third failure ends the run.
            for (int attempt = 1;; ++attempt) {
                try {
                    if (run->cancelled())
                        throw UploadCancelled();
                    // The address is asked for again on each attempt, so a retry does not depend
                    // on the earlier one.
                    const QString address = co_await api->multipartPartUrl(run->mediaId, part);
                    if (run->cancelled())
                        throw UploadCancelled();
                    const QString etag = co_await api->putUploadPart(
                        address, window, [run] { return run->error || run->cancelled(); },
                        [run, part](qint64 sent) {
                            // sent is the part's total so far, not an increment, so it replaces
                            // the earlier value.
                            run->inFlight.insert(part, sent);
                            run->publish();
                        });
                    run->etags.insert(part, etag);
                    // The part leaves inFlight before its full length joins finished; publishing
                    // between the two steps would show a wrong sum.
                    run->inFlight.remove(part);
                    run->finished += window.length;
                    run->publish();
                    break;
                } catch (const UploadCancelled &) {
                    run->inFlight.remove(part);
                    throw;
                } catch (...) {
                    run->inFlight.remove(part);
                    if (attempt >= 3 || run->error || run->cancelled())
                        throw;
                }
                // The pause stands outside the handler because C++ allows no co_await inside a
                // catch block.
                co_await QCoro::sleepFor(MediaUploader::retryDelay() * attempt);
            }
        }
    } catch (...) {
        // The first error wins. Transfers stopped because of it may fail with UploadCancelled,
        // which must not hide the real cause.
        if (!run->error)
            run->error = std::current_exception();
    }
}

} // namespace

// Resumes the upload whose id is in the state, or opens a new one, sends the parts that are
// lacking and completes it. As in uploadSingle(), options must outlive the task.
QCoro::Task<Media> MediaUploader::uploadMultipart(QString path, QString mimeType, const Options &options,
                                                  qint64 size, std::function<void(qint64)> report)
{
    UploadState &state = *options.state;
    QList<QPair<int, QString>> listed;
    if (state.mediaId) {
        try {
            const QJsonArray parts = co_await m_api->listMultipartParts(*state.mediaId);
            for (const QJsonValue &entry : parts) {
                const QJsonObject part = entry.toObject();
                const QJsonValue number = part.value(QStringLiteral("part_number"));
                const QJsonValue etag = part.value(QStringLiteral("etag"));
                // An entry without a usable number and etag is skipped, so its part is sent again.
                if (number.isDouble() && etag.isString())
                    listed.append({int(number.toDouble()), etag.toString()});
            }
        } catch (const ApiException &e) {
            // Without an HTTP status nothing is known about the upload, so the state is kept and
            // the error goes to the caller.
            if (e.status() == 0)
                throw;
            // The server forgot the upload: start a fresh one.
            state.closeMultipart();
            listed.clear();
        }
    }
    if (!state.mediaId) {
        const QJsonObject ticket = co_await m_api->requestMultipartUpload(
            uploadRequest(path, mimeType, size, options, options.asFile));
        const QString mediaId = ticket.value(QStringLiteral("media_id")).toString();
        if (mediaId.isEmpty())
            throw ApiException::invalidResponse(200);
        const QJsonValue partSize = ticket.value(QStringLiteral("part_size"));
        state.mediaId = mediaId;
        // A part size below 1 would break the division that counts the parts, so the default of 10
        // MiB replaces it. The size is stored because a resumed upload must cut the file at the
        // same places.
        state.partSize =
            partSize.isDouble() && partSize.toDouble() >= 1 ? qint64(partSize.toDouble()) : kDefaultPartSize;
    }

    auto run = std::make_shared<MultipartRun>();
    run->path = path;
    run->mediaId = *state.mediaId;
    run->size = size;
    run->partSize = state.partSize.value_or(kDefaultPartSize);
    // Rounds up, so a remainder gets a part of its own: 25 MiB in parts of 10 MiB makes 3.
    run->count = int((size + run->partSize - 1) / run->partSize);
    run->isCancelled = options.isCancelled;
    run->report = report;
    for (const auto &[number, etag] : listed) {
        // Numbers outside the file and repeated entries are dropped; a repeated one would add its
        // length to finished twice.
        if (number < 1 || number > run->count || run->etags.contains(number))
            continue;
        run->etags.insert(number, etag);
        run->finished += run->lengthOf(number);
    }
    for (int part = 1; part <= run->count; ++part) {
        if (!run->etags.contains(part))
            run->queue.push_back(part);
    }
    // Shows the parts already on the server at once, so a resumed upload does not start from zero.
    run->publish();

    std::exception_ptr failure;
    try {
        std::vector<QCoro::Task<>> workers;
        // With nothing left to send there are no workers, and the run goes straight to completion.
        const int workerCount = std::min<int>(3, int(run->queue.size()));
        for (int i = 0; i < workerCount; ++i)
            workers.push_back(partWorker(m_api, run));
        // QCoro tasks start when they are created, so the workers already run side by side; this
        // loop only waits for them.
        for (QCoro::Task<> &worker : workers)
            co_await worker;
        // Asked before run->error, so a cancel is reported as such even if a worker failed as
        // well. It also makes closesMultipart() end the upload on the server.
        if (run->cancelled())
            throw UploadCancelled();
        if (run->error)
            std::rethrow_exception(run->error);
        QList<QPair<int, QString>> parts;
        for (int part = 1; part <= run->count; ++part)
            parts.append({part, run->etags.value(part)});
        const Media media = mediaOf(co_await m_api->completeMultipartUpload(run->mediaId, parts));
        state.closeMultipart();
        co_return media;
    } catch (...) {
        // Kept for later because the abort below needs co_await, which a catch block does not
        // allow.
        failure = std::current_exception();
    }
    // After other failures, such as a lost connection, the state keeps the id and the next attempt
    // sends only the parts still lacking.
    if (closesMultipart(failure)) {
        state.closeMultipart();
        try {
            co_await m_api->abortMultipartUpload(run->mediaId);
        } catch (...) {
            // The upload ends anyway; the server drops stale ones itself.
        }
    }
    std::rethrow_exception(failure);
}

MediaUploader::DurationProbe MediaUploader::probeDuration()
{
    const DurationProbe &probe = probeSlot();
    return probe ? probe : DurationProbe(playerDuration);
}

void MediaUploader::setProbeDuration(DurationProbe probe)
{
    probeSlot() = std::move(probe);
}

std::chrono::milliseconds MediaUploader::retryDelay()
{
    return retryDelaySlot();
}

void MediaUploader::setRetryDelay(std::chrono::milliseconds delay)
{
    retryDelaySlot() = delay;
}

// Adding 500 before the division rounds to the nearest second: 1499 gives 1 and 1500 gives 2. 499
// gives 0, which becomes none.
std::optional<qint64> MediaUploader::secondsOf(qint64 milliseconds)
{
    const qint64 seconds = (milliseconds + 500) / 1000;
    if (seconds < 1)
        return std::nullopt;
    return seconds;
}
