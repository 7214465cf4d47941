#include "services/media/CachedImage.h"

#include "core/AppExit.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/net/NetworkFactory.h"
#include "core/net/ReplyLimit.h"
#include "core/storage/EncryptedStore.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QCache>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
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

QNetworkAccessManager *client()
{
    // One client for every image fetch, made on first use; it goes through
    // the app's proxy and pinning like every other connection.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = NetworkFactory::instance().createManager(&CachedImage::instance());
    return manager;
}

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

QCoro::Task<QByteArray> download(QString url, std::optional<QString> file)
{
    // Image addresses are signed: no request carries the account's token,
    // so a redirect to another host has nothing to take along.
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(45000);
    QNetworkReply *reply = client()->get(request);
    ReplyLimit::bound(reply, CachedImage::kMaxBytes);
    co_await reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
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

QImage decode(const QByteArray &bytes, int pixelWidth)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (pixelWidth > 0 && size.isValid() && size.width() > pixelWidth)
        reader.setScaledSize(QSize(pixelWidth, std::max(1, size.height() * pixelWidth / size.width())));
    // Only the first frame of an animation is read.
    QImage image = reader.read();
    if (!image.isNull())
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
}

struct Waiter {
    QPointer<QObject> context;
    std::function<void(QImage)> done;
};

QHash<QString, QList<Waiter>> &inFlight()
{
    static QHash<QString, QList<Waiter>> loads;
    return loads;
}

QSet<QString> &failed()
{
    static QSet<QString> keys;
    return keys;
}

} // namespace CachedImageState

CachedImageError::CachedImageError(int status, QString url)
    : m_status(status),
      m_text(QStringLiteral("HTTP request failed, statusCode: %1, %2").arg(status).arg(url).toUtf8())
{
}

CachedImage &CachedImage::instance()
{
    static CachedImage *single = new CachedImage();
    return *single;
}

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
    if (!dir.isEmpty() && QDir().mkpath(dir))
        file = dir + QLatin1Char('/') + keyFor(url);
    if (file) {
        std::optional<QByteArray> kept;
        try {
            kept = co_await EncryptedStore::readBytes(*file);
        } catch (...) {
            kept.reset();
        }
        if (kept && !kept->isEmpty()) {
            // The modification time marks the last use for pruning.
            QFile touched(*file);
            if (touched.open(QIODevice::ReadWrite))
                touched.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
            co_return *kept;
        }
    }
    try {
        co_return co_await CachedImageState::download(url, file);
    } catch (const CachedImageError &e) {
        const int status = e.status();
        if (!refresh || (status != 401 && status != 403 && status != 410))
            throw;
    }
    const std::optional<QString> fresh = co_await refresh();
    if (!fresh)
        throw CachedImageError(403, url);
    co_return co_await CachedImageState::download(*fresh, file);
}

QCoro::Task<QImage> CachedImage::load(QString url, int pixelWidth, RefreshUrl refresh)
{
    const QByteArray data = co_await bytes(url, std::move(refresh));
    QImage image = co_await QtConcurrent::run(&CachedImageState::decoders(), [data, pixelWidth] {
        return CachedImageState::decode(data, pixelWidth);
    });
    co_return image;
}

QString CachedImage::memoryKey(const QString &url, int pixelWidth)
{
    return keyFor(url) + QLatin1Char('@') + QString::number(pixelWidth);
}

QImage CachedImage::peek(const QString &url, int pixelWidth)
{
    const QString key = memoryKey(url, pixelWidth);
    if (const QImage *image = CachedImageState::memory().object(key))
        return *image;
    if (!CachedImageState::failed().contains(key) && !CachedImageState::inFlight().contains(key)) {
        CachedImageState::inFlight().insert(key, {});
        fetch(url, pixelWidth);
    }
    return {};
}

bool CachedImage::failed(const QString &url, int pixelWidth) const
{
    return CachedImageState::failed().contains(memoryKey(url, pixelWidth));
}

void CachedImage::request(const QString &url, int pixelWidth, QObject *context,
                          std::function<void(QImage)> done)
{
    const QString key = memoryKey(url, pixelWidth);
    if (const QImage *image = CachedImageState::memory().object(key)) {
        done(*image);
        return;
    }
    if (CachedImageState::failed().contains(key))
        return;
    const bool started = CachedImageState::inFlight().contains(key);
    CachedImageState::inFlight()[key].append({context, std::move(done)});
    if (!started)
        fetch(url, pixelWidth);
}

QCoro::Task<> CachedImage::fetch(QString url, int pixelWidth)
{
    const QString key = memoryKey(url, pixelWidth);
    QImage image;
    try {
        image = co_await load(url, pixelWidth);
    } catch (...) {
        logLine(QStringLiteral("image cache"), QStringLiteral("load failed"), currentExceptionText());
    }
    const QList<CachedImageState::Waiter> waiters = CachedImageState::inFlight().take(key);
    if (image.isNull()) {
        CachedImageState::failed().insert(key);
        co_return;
    }
    CachedImageState::memory().insert(key, new QImage(image),
                                      int(std::min<qint64>(image.sizeInBytes(), INT_MAX)));
    for (const CachedImageState::Waiter &waiter : waiters) {
        if (waiter.context)
            waiter.done(image);
    }
    emit loaded(url);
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
    if (total <= limit)
        co_return;
    std::sort(files.begin(), files.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() < b.lastModified(); });
    for (const QFileInfo &info : std::as_const(files)) {
        if (total <= limit)
            break;
        if (!QFile::remove(info.absoluteFilePath()))
            co_return;
        total -= info.size();
    }
}

QCoro::Task<> CachedImage::clear()
{
    const QString dir = folder();
    if (!dir.isEmpty())
        QDir(dir).removeRecursively();
    CachedImageState::memory().clear();
    CachedImageState::failed().clear();
    co_return;
}
