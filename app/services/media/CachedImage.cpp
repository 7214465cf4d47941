/*
 * Turns a picture's address into a decoded still or the current frame of its animation, through a
 * memory cache, sealed files on disk and the network, in that order. Views call peek() or frame()
 * while painting; a miss starts one fetch(), which obtains the bytes, decodes them on a worker and
 * stores the result, and loaded() then makes the views ask again. Memory, running loads and
 * failures are tables shared under one key of address hash and width. A load that ends without a
 * usable picture leaves a timed entry that holds back the next attempt until its wait ends or
 * another download gets an answer.
 */
#include "services/media/CachedImage.h"

#include "core/AppExit.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/net/NetworkFactory.h"
#include "core/net/ReplyLimit.h"
#include "core/storage/EncryptedStore.h"
#include "services/media/BubbleMediaLoops.h"
#include "services/media/CachedAnimation.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QCache>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QThreadPool>
#include <QtCore/QUrl>
#include <QtGui/QImageReader>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <algorithm>

namespace CachedImageState {

// The guarded pointer turns null if the manager is destroyed, so the next call makes another
// instead of returning a dangling one.
QNetworkAccessManager *client()
{
    // One client for every image fetch, made on first use; it goes through
    // the app's proxy and pinning like every other connection.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = NetworkFactory::instance().createManager(&CachedImage::instance());
    return manager;
}

// At four bytes a pixel, a 1000 x 1000 picture costs 4,000,000 bytes, so about twelve of them fit
// before the least recently used is dropped. The cache owns its images: a pointer from object()
// may dangle after the next insert, so callers copy the image at once.
QCache<QString, QImage> &memory()
{
    // Decoded pictures by address key and width; the cost is in bytes.
    static QCache<QString, QImage> cache(48 * 1024 * 1024);
    return cache;
}

QThreadPool &decoders()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool(&CachedImage::instance());
        p->setMaxThreadCount(2);
        // A decode still running as the process ends would read image
        // plugins that are being unloaded.
        AppExit::drainAtTeardown(*p);
        return p;
    }();
    return *pool;
}

void answerCame();

// Both arguments are taken by value because the coroutine goes on after its caller's variables may
// be gone. `file` is where the body is kept; without it the bytes are only returned.
QCoro::Task<QByteArray> download(QString url, std::optional<QString> file)
{
    // Image addresses are signed: no request carries the account's token,
    // so a redirect to another host has nothing to take along.
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(45000);
    QNetworkReply *reply = client()->get(request);
    ReplyLimit::bound(reply, CachedImage::kMaxBytes);
    co_await reply;
    // Without any HTTP answer the attribute is missing and reads as 0, which is how the rest of
    // the code recognises being offline.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    // The deletion waits for the event loop, so the reply can still be asked below whether it went
    // over its limit; do not put a co_await between the two.
    reply->deleteLater();
    // Any status counts, even a 404: it proves that the connection works.
    if (status != 0)
        answerCame();
    // An empty or cut-off body fails even with status 200, so the error may carry 200; it then
    // counts as an answered failure. The check stands before the write so that such a body never
    // reaches the disk.
    if (status != 200 || body.isEmpty() || ReplyLimit::exceeded(reply))
        throw CachedImageError(status, url);
    if (file) {
        try {
            co_await EncryptedStore::writeBytes(*file, body);
        } catch (...) {
            // The picture still shows from the downloaded bytes.
        }
    }
    co_return body;
}

struct Decoded {
    QImage image;
    bool animated = false;
};

// Runs on a pool thread, so it works on its arguments alone and touches none of the shared tables.
// Bytes that are no picture give a null image, not an exception.
Decoded decode(const QByteArray &bytes, int pixelWidth)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    CachedImage::prepareReader(reader, pixelWidth);
    // Only the first frame of an animation is read here; the others are read
    // one at a time while a view plays it.
    const bool animated = reader.supportsAnimation() && reader.imageCount() > 1;
    QImage image = reader.read();
    // One fixed format makes the memory cost four bytes a pixel and spares a conversion at each
    // paint.
    if (!image.isNull())
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return {image, animated && !image.isNull()};
}

// The size is checked here too because the bytes may come from disk or from a caller of decoded(),
// not only from a bounded download. The lambda holds its own copy of the bytes, since it runs on
// another thread.
QCoro::Task<Decoded> decodedOffThread(QByteArray bytes, int pixelWidth)
{
    if (bytes.size() > CachedImage::kMaxBytes)
        co_return Decoded();
    co_return co_await QtConcurrent::run(&decoders(),
                                         [bytes, pixelWidth] { return decode(bytes, pixelWidth); });
}

// The memory keys of pictures with more than one frame.
QSet<QString> &animated()
{
    static QSet<QString> keys;
    return keys;
}

struct Waiter {
    QPointer<QObject> context;
    std::function<void(QImage)> done;
};

// A key is present exactly while its fetch() runs, which is what keeps a second load from
// starting. An empty list is normal: peek() starts loads that nobody waits on by callback.
QHash<QString, QList<Waiter>> &inFlight()
{
    static QHash<QString, QList<Waiter>> loads;
    return loads;
}

// A picture whose last load failed: it is not asked for again before
// retryAt, and the wait doubles with each failure in a row.
struct Failure {
    QString url;
    int count = 0;
    QDeadlineTimer retryAt;
    // No answer came (offline): tried again as soon as any answer comes.
    bool unanswered = false;
    // Views were told that its wait is over.
    bool announced = false;
};

QHash<QString, Failure> &failed()
{
    static QHash<QString, Failure> keys;
    return keys;
}

std::chrono::milliseconds &firstRetryDelay()
{
    static std::chrono::milliseconds delay = CachedImage::kFirstRetryDelay;
    return delay;
}

// Only a running wait counts. An entry whose wait is over stays in the table for its count but no
// longer blocks a load.
bool waiting(const QString &key)
{
    const auto found = failed().constFind(key);
    return found != failed().constEnd() && !found->retryAt.hasExpired();
}

// An answer came, so the connection is back: pictures that failed for want
// of one may be tried at once.
void answerCame()
{
    bool lifted = false;
    for (Failure &failure : failed()) {
        // Failures that did get an answer, such as a 404, keep their wait, since a working
        // connection would not change their result.
        if (failure.unanswered && !failure.retryAt.hasExpired()) {
            failure.retryAt = QDeadlineTimer(0);
            lifted = true;
        }
    }
    // Queued, so the views' handlers run from the event loop and not in the middle of the download
    // that got the answer. The call goes by name, which needs announceRetries() to stay invokable.
    if (lifted)
        QMetaObject::invokeMethod(&CachedImage::instance(), "announceRetries", Qt::QueuedConnection);
}

} // namespace CachedImageState

// The address is filled in last, so percent escapes in it are not taken for placeholders. The text
// is held as bytes because what() hands out a pointer into it.
CachedImageError::CachedImageError(int status, QString url)
    : m_status(status),
      m_text(QStringLiteral("HTTP request failed, statusCode: %1, %2").arg(status).arg(url).toUtf8())
{
}

// The object is made on first use and not destroyed with the static variables at exit, when the Qt
// objects it relies on may already be gone.
CachedImage &CachedImage::instance()
{
    static CachedImage *single = new CachedImage();
    return *single;
}

CachedImage::CachedImage() : m_animations(new BubbleMediaLoops(this))
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &CachedImage::announceRetries);
}

// The query is left out, so one path signed with ?s=1 and later with ?s=2 gives the same key and
// finds the same file. Text that does not parse strictly is hashed whole.
QString CachedImage::keyFor(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString text = parsed.isValid() ? parsed.host() + parsed.path() : url;
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString CachedImage::folder()
{
    const QString base = EncryptedStore::directoryFor();
    return base.isEmpty() ? QString() : base + QStringLiteral("/image-cache");
}

QCoro::Task<QByteArray> CachedImage::bytes(QString url, RefreshUrl refresh)
{
    std::optional<QString> file;
    const QString dir = folder();
    // With no folder, or one that cannot be made, `file` stays unset and the picture is downloaded
    // without being kept.
    if (!dir.isEmpty() && QDir().mkpath(dir))
        file = dir + QLatin1Char('/') + keyFor(url);
    if (file) {
        std::optional<QByteArray> kept;
        try {
            kept = co_await EncryptedStore::readBytes(*file);
        } catch (...) {
            // An unreadable copy is treated like a missing one: the download below replaces it.
            kept.reset();
        }
        if (kept && !kept->isEmpty()) {
            // The modification time marks the last use for pruning.
            QFile touched(*file);
            // The file time can only be set on an open file, and ReadWrite opens it without
            // emptying it.
            if (touched.open(QIODevice::ReadWrite))
                touched.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
            co_return *kept;
        }
    }
    // The error is carried out of the handler because co_await is not allowed inside a catch
    // block, and asking for a new address has to be awaited.
    std::optional<CachedImageError> refused;
    try {
        co_return co_await CachedImageState::download(url, file);
    } catch (const CachedImageError &e) {
        const int status = e.status();
        // Only a refusal that a newly signed address can cure goes on; every other failure leaves
        // here unchanged.
        if (!refresh || (status != 401 && status != 403 && status != 410))
            throw;
        refused = e;
    }
    // Without a new address the refusal itself is the failure.
    const std::optional<QString> fresh = co_await refresh();
    if (!fresh)
        throw *refused;
    // Stored under the name of the original address, where the next call with that address looks.
    // This second attempt is the last: if it is refused too, the error goes to the caller.
    co_return co_await CachedImageState::download(*fresh, file);
}

// Bypasses the memory cache, the table of running loads and the failure waits: each call reads or
// downloads and decodes anew, and errors reach the caller.
QCoro::Task<QImage> CachedImage::load(QString url, int pixelWidth, RefreshUrl refresh)
{
    const QByteArray data = co_await bytes(url, std::move(refresh));
    co_return co_await decoded(data, pixelWidth);
}

QCoro::Task<QImage> CachedImage::decoded(QByteArray bytes, int pixelWidth)
{
    const CachedImageState::Decoded decoded = co_await CachedImageState::decodedOffThread(bytes, pixelWidth);
    co_return decoded.image;
}

QSize CachedImage::fittedSize(QSize stored, QSize box)
{
    if (stored.width() < 1 || stored.height() < 1 || box.width() < 1 || box.height() < 1)
        return {};
    if (stored.width() <= box.width() && stored.height() <= box.height())
        return stored;
    // Sides declared by a peer or a server reach 2^31: their products are
    // taken in 64 bits, and each side keeps at least one pixel.
    const qint64 w = stored.width();
    const qint64 h = stored.height();
    // Cross-multiplying compares the two shapes without rounding. For 4000 x 3000 in a box of 320
    // x 8192, 4000 * 8192 exceeds 3000 * 320, so the width is the tighter side and the result is
    // 320 x 240. A 10000 x 1 strip in that box would get height 0 and is raised to 1.
    if (w * box.height() >= h * box.width())
        return {box.width(), int(std::max<qint64>(1, h * box.width() / w))};
    return {int(std::max<qint64>(1, w * box.height() / h)), box.height()};
}

// Has to be called before the reader's first read, as the scaled size applies to the decoding
// itself.
void CachedImage::prepareReader(QImageReader &reader, int pixelWidth)
{
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    const QSize box(pixelWidth > 0 ? pixelWidth : kMaxSide, kMaxSide);
    const QSize fitted = fittedSize(size, box);
    // A reader that cannot tell its size gives an invalid one here, and the picture is then
    // decoded unscaled.
    if (fitted.isValid() && fitted != size)
        reader.setScaledSize(fitted);
}

QThreadPool &CachedImage::decoders()
{
    return CachedImageState::decoders();
}

// Each width is a picture of its own in memory and in the tables, while the file on disk, named by
// keyFor() alone, serves all widths.
QString CachedImage::memoryKey(const QString &url, int pixelWidth)
{
    return keyFor(url) + QLatin1Char('@') + QString::number(pixelWidth);
}

QImage CachedImage::peek(const QString &url, int pixelWidth, RefreshUrl refresh)
{
    const QString key = memoryKey(url, pixelWidth);
    if (const QImage *image = CachedImageState::memory().object(key))
        return *image;
    if (!CachedImageState::waiting(key) && !CachedImageState::inFlight().contains(key)) {
        // The entry must be there before fetch() starts: the coroutine runs at once up to its
        // first suspension and removes the entry at its end. Inserted afterwards, it could outlive
        // the load and block the key.
        CachedImageState::inFlight().insert(key, {});
        fetch(url, pixelWidth, std::move(refresh));
    }
    return {};
}

QImage CachedImage::frame(const QString &url, int pixelWidth, const QPainter *painter, const QRectF &box,
                          bool animate, RefreshUrl refresh)
{
    // `refresh` is copied, not moved, because the animation below may need it as well.
    const QImage still = peek(url, pixelWidth, refresh);
    const QString key = memoryKey(url, pixelWidth);
    if (still.isNull() || !CachedImageState::animated().contains(key))
        return still;
    std::shared_ptr<BubbleMediaLoops::Painted> held = m_animations->findPainted(key);
    // A picture kept still by its view reads no frames.
    if (!held && !animate)
        return still;
    // The outer lambda runs at most once, during this call, and may capture by reference; the
    // inner one is kept by the animation and so holds its own copies. The still's size is passed
    // on so that frames and still match.
    held = m_animations->painted(key, [&] {
        const QSize pixels = still.size();
        return std::make_shared<CachedAnimation>(
            [url, refresh]() -> QCoro::Task<QByteArray> { return bytes(url, refresh); }, pixels);
    });
    // The cast holds because this object's loops are private and get only CachedAnimation objects,
    // made just above.
    const QImage shown = static_cast<CachedAnimation *>(held.get())->drawn(painter, box, animate);
    return shown.isNull() ? still : shown;
}

bool CachedImage::isAnimated(const QString &url, int pixelWidth) const
{
    return CachedImageState::animated().contains(memoryKey(url, pixelWidth));
}

bool CachedImage::isPlaying(const QString &url, int pixelWidth) const
{
    const auto held = m_animations->findPainted(memoryKey(url, pixelWidth));
    return held && static_cast<CachedAnimation *>(held.get())->isPlaying();
}

// True only while the wait runs; it turns false once a new attempt is allowed, before that attempt
// has succeeded.
bool CachedImage::failed(const QString &url, int pixelWidth) const
{
    return CachedImageState::waiting(memoryKey(url, pixelWidth));
}

void CachedImage::request(const QString &url, int pixelWidth, QObject *context,
                          std::function<void(QImage)> done)
{
    const QString key = memoryKey(url, pixelWidth);
    if (const QImage *image = CachedImageState::memory().object(key)) {
        done(*image);
        return;
    }
    if (CachedImageState::waiting(key))
        return;
    // Read before the next line, whose operator[] creates the entry and would make each load look
    // already started.
    const bool started = CachedImageState::inFlight().contains(key);
    CachedImageState::inFlight()[key].append({context, std::move(done)});
    if (!started)
        fetch(url, pixelWidth);
}

// Started without being awaited, so it catches every error of the load itself. Whatever the
// outcome, it takes its key out of the running loads and then either stores the picture or records
// a failure.
QCoro::Task<> CachedImage::fetch(QString url, int pixelWidth, RefreshUrl refresh)
{
    const QString key = memoryKey(url, pixelWidth);
    QImage image;
    bool animated = false;
    bool unanswered = false;
    try {
        const QByteArray data = co_await bytes(url, std::move(refresh));
        const CachedImageState::Decoded decoded =
            co_await CachedImageState::decodedOffThread(data, pixelWidth);
        image = decoded.image;
        animated = decoded.animated;
    } catch (const CachedImageError &error) {
        logLine(QStringLiteral("image cache"), QStringLiteral("load failed"), currentExceptionText());
        unanswered = error.status() == 0;
    } catch (...) {
        logLine(QStringLiteral("image cache"), QStringLiteral("load failed"), currentExceptionText());
    }
    // Taken out in one step, so a callback that asks for the same key again does not change the
    // list being walked.
    const QList<CachedImageState::Waiter> waiters = CachedImageState::inFlight().take(key);
    if (image.isNull()) {
        failedNow(key, url, unanswered);
        co_return;
    }
    if (image.sizeInBytes() > CachedImageState::memory().maxCost()) {
        // Larger than the whole memory cache: it would push out every other
        // picture. Those who asked get it once; views keep their stand-in.
        deliver(waiters, image);
        // Recorded as a failure for the sake of its wait: the picture is never in memory, so
        // without the wait each paint would make peek() load it again.
        failedNow(key, url, false);
        co_return;
    }
    CachedImageState::failed().remove(key);
    if (animated)
        CachedImageState::animated().insert(key);
    // Stored before anyone is told, so that a view that peeks from its callback or from loaded()
    // finds the picture. The copy shares its pixels with `image`.
    CachedImageState::memory().insert(key, new QImage(image), image.sizeInBytes());
    deliver(waiters, image);
    emit loaded(url);
}

// A context destroyed during the load reads as null here, and its callback, which may refer to it,
// is skipped.
void CachedImage::deliver(const QList<CachedImageState::Waiter> &waiters, const QImage &image)
{
    for (const CachedImageState::Waiter &waiter : waiters) {
        if (waiter.context)
            waiter.done(image);
    }
}

void CachedImage::failedNow(const QString &key, const QString &url, bool unanswered)
{
    CachedImageState::Failure &failure = CachedImageState::failed()[key];
    failure.url = url;
    failure.unanswered = unanswered;
    failure.announced = false;
    // The count is read before it grows, so the first failure waits 15 s, then 30, 60, 120, 240
    // and 480 s, and from the seventh on 600 s. The limit of 16 keeps the shift within an int
    // however long the row of failures gets.
    const int doublings = std::min(failure.count++, 16);
    const auto delay = std::min<std::chrono::milliseconds>(
        CachedImageState::firstRetryDelay() * (1 << doublings), kLongestRetryDelay);
    failure.retryAt = QDeadlineTimer(delay);
    scheduleRetry();
}

// One timer serves all failures: it is set to the nearest end of a wait and set again after each
// change.
void CachedImage::scheduleRetry()
{
    std::optional<QDeadlineTimer> next;
    for (const CachedImageState::Failure &failure : std::as_const(CachedImageState::failed())) {
        // Ended waits are passed over: their entries stay in the table, and counting them would
        // fire the timer at 0 ms over and over.
        if (!failure.retryAt.hasExpired() && (!next || failure.retryAt < *next))
            next = failure.retryAt;
    }
    if (next)
        m_retry.start(std::chrono::milliseconds(std::max<qint64>(0, next->remainingTime())));
    else
        m_retry.stop();
}

void CachedImage::announceRetries()
{
    // Views repaint on loaded() and ask again for what is no longer waited
    // on; the failure stays (its count sets the next wait) until a load ends.
    QSet<QString> due;
    for (CachedImageState::Failure &failure : CachedImageState::failed()) {
        // The flag is set only once the wait has ended, so each wait is announced once. The set
        // joins failures of one address at several widths into one signal.
        if (failure.retryAt.hasExpired() && !std::exchange(failure.announced, true))
            due.insert(failure.url);
    }
    // Emitted after the walk over the table, because a view that answers by peeking may start a
    // load that changes the table.
    for (const QString &url : std::as_const(due))
        emit loaded(url);
    scheduleRetry();
}

// Applies to failures recorded from now on; waits already running keep their end.
void CachedImage::setFirstRetryDelay(std::chrono::milliseconds delay)
{
    CachedImageState::firstRetryDelay() = delay;
}

QCoro::Task<> CachedImage::prune(qint64 limit)
{
    const QString dir = folder();
    if (dir.isEmpty() || !QDir(dir).exists())
        co_return;
    QList<QFileInfo> files;
    qint64 total = 0;
    for (const QFileInfo &info : QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden)) {
        files.append(info);
        total += info.size();
    }
    // Within the limit nothing is sorted or deleted.
    if (total <= limit)
        co_return;
    // Oldest use first, by the file time that bytes() renews on each read from disk. With 100 MiB
    // kept and a limit of 80, files go from the front until at most 80 remain.
    std::sort(files.begin(), files.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() < b.lastModified(); });
    for (const QFileInfo &info : std::as_const(files)) {
        if (total <= limit)
            break;
        // The first file that cannot be removed ends the pass; what was deleted before it stays
        // deleted.
        if (!QFile::remove(info.absoluteFilePath()))
            co_return;
        total -= info.size();
    }
}

// Empties the disk folder and then the tables in memory. Dropping the failures also drops their
// counts, so the next failure of any picture starts again at the shortest wait.
QCoro::Task<> CachedImage::clear()
{
    const QString dir = folder();
    if (!dir.isEmpty())
        QDir(dir).removeRecursively();
    CachedImageState::memory().clear();
    CachedImageState::animated().clear();
    instance().m_animations->dropPainted();
    CachedImageState::failed().clear();
    co_return;
}
