/*
 * Answers requests for map tiles from memory, then from sealed files on disk, then from the
 * network. peek() never waits: on a miss it starts load(), which tries the disk, then fetch(), and
 * emits ready() once an image is held. Two key sets, loading and failed, keep repeated peeks from
 * starting the same work again. Memory keys carry the origin and disk paths its host and port.
 * Disk writes are counted, and prune() deletes old tiles on the same single worker that stamps
 * their use.
 */
#include "services/media/MapTiles.h"

#include "core/AppExit.h"
#include "core/Async.h"
#include "core/net/NetworkFactory.h"
#include "core/net/ReplyLimit.h"
#include "core/storage/EncryptedStore.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QThreadPool>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

namespace MapTilesConfig {
const QString kPublicOrigin = QStringLiteral("https://tile.openstreetmap.org");

QString &origin()
{
    static QString value;
    return value;
}

// One worker walks the tile folder, so the UI thread never waits on it.
QThreadPool &folderWorker()
{
    static QThreadPool &pool = AppExit::drainedPool(1);
    return pool;
}

// A tile read from disk counts as used now.
void markUsed(const QString &path)
{
    // The modification time stands for the last use, because pruneFolder() sorts by it.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
}

qint64 pruneFolder(const QString &root, qint64 limit)
{
    struct Kept {
        QString path;
        qint64 size;
        QDateTime used;
    };
    QList<Kept> kept;
    qint64 total = 0;
    QDirIterator walk(root, {QStringLiteral("*.tile")}, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo info(walk.next());
        kept.append({info.filePath(), info.size(), info.lastModified()});
        total += info.size();
    }
    if (total <= limit)
        return 0;
    std::sort(kept.begin(), kept.end(), [](const Kept &a, const Kept &b) { return a.used < b.used; });
    // Dividing first keeps the product from overflowing. The default limit of 67108864 bytes gives
    // a target of 50331648, so the folder is not pruned again right after the next write.
    const qint64 target = limit / 4 * 3;
    qint64 removed = 0;
    for (const Kept &tile : std::as_const(kept)) {
        if (total - removed <= target)
            break;
        // A file that cannot be deleted is not counted, so the loop goes on to the next oldest.
        if (QFile::remove(tile.path))
            removed += tile.size;
    }
    return removed;
}
} // namespace MapTilesConfig

QString MapTiles::Tile::key() const
{
    return QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y);
}

MapTiles &MapTiles::instance()
{
    // Never destroyed: its network client runs a thread that must not outlive
    // the application object, which is gone by the time statics are torn down.
    static MapTiles *tiles = new MapTiles();
    return *tiles;
}

MapTiles::MapTiles() : m_network(NetworkFactory::instance().createManager(this))
{
}

void MapTiles::setOrigin(const QString &origin)
{
    QString trimmed = origin;
    // Paths are joined with a slash of their own, so "host/" must become "host".
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    MapTilesConfig::origin() = trimmed;
    instance().m_memory.clear();
    instance().m_failed.clear();
}

QString MapTiles::origin()
{
    return MapTilesConfig::origin().isEmpty() ? MapTilesConfig::kPublicOrigin : MapTilesConfig::origin();
}

QString MapTiles::userAgent()
{
    const QString version = QCoreApplication::applicationVersion();
    return QStringLiteral("KestranoPlaceMap/1.0 (app.kestrano.desktop%1)")
        .arg(version.isEmpty() ? QString() : QLatin1Char(' ') + version);
}

QString MapTiles::folder()
{
    return EncryptedStore::directoryFor() + QStringLiteral("/map-tiles");
}

QString MapTiles::pathOf(const Tile &tile, const QString &from) const
{
    // Tiles of different servers never mix.
    const QString host = QUrl(from).host() + QLatin1Char('_') + QString::number(QUrl(from).port(443));
    // Port 443 is assumed when the origin names none: tile 3/4/2 then goes to
    // "host_443/3/4/2.tile" under folder().
    return folder() + QLatin1Char('/') + host + QLatin1Char('/') + tile.key() + QStringLiteral(".tile");
}

QImage MapTiles::peek(const Tile &tile)
{
    const QString key = origin() + QLatin1Char('/') + tile.key();
    if (QImage *held = m_memory.object(key))
        return *held;
    if (!m_loading.contains(key) && !m_failed.contains(key)) {
        // Marked before the load starts, so a view that peeks again while painting starts no
        // second one.
        m_loading.insert(key);
        runDetached(load(tile, origin()), QStringLiteral("map tiles"), QStringLiteral("load"));
    }
    return {};
}

QCoro::Task<> MapTiles::load(Tile tile, QString from)
{
    // The whole load stays with the server it started on.
    const QString key = from + QLatin1Char('/') + tile.key();
    const QString path = pathOf(tile, from);
    QImage image;
    if (std::optional<QByteArray> kept = co_await EncryptedStore::readBytes(path)) {
        image = QImage::fromData(*kept);
        if (!image.isNull())
            MapTilesConfig::folderWorker().start([path] { MapTilesConfig::markUsed(path); });
    }
    if (image.isNull()) {
        QByteArray bytes;
        // At most three requests, attempts 0 to 2. A reply that does not decode uses up an attempt
        // just as a thrown error does.
        for (int attempt = 0; attempt <= kRetries && image.isNull(); ++attempt) {
            try {
                bytes = co_await fetch(tile, from);
                image = QImage::fromData(bytes);
            } catch (...) {
                image = QImage();
            }
        }
        if (!image.isNull()) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            try {
                co_await EncryptedStore::writeBytes(path, bytes);
                ++m_writesSincePrune;
                // Detached, so the tile is announced without waiting for the folder walk.
                runDetached(pruneIfDue(), QStringLiteral("map tiles"), QStringLiteral("prune"));
            } catch (...) {
                // Not kept on disk: it is fetched again next time.
            }
        }
    }
    m_loading.remove(key);
    if (image.isNull()) {
        // Without this mark each further peek would send the requests again. It lasts until
        // setOrigin() clears it, and no ready() is sent.
        m_failed.insert(key);
        co_return;
    }
    // The cache owns the new image. It goes in before ready(), so that a receiver's peek() finds
    // it.
    m_memory.insert(key, new QImage(image.convertToFormat(QImage::Format_RGB32)));
    emit ready(tile);
}

QCoro::Task<QByteArray> MapTiles::fetch(Tile tile, QString from)
{
    ++m_fetches;
    QNetworkRequest request(QUrl(from + QStringLiteral("/%1/%2/%3.png").arg(tile.z).arg(tile.x).arg(tile.y)));
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setTransferTimeout(20000);
    QNetworkReply *reply = m_network->get(request);
    ReplyLimit::bound(reply, kMaxTileBytes);
    co_await qCoro(reply).waitForFinished();
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200 || ReplyLimit::exceeded(reply))
        throw std::runtime_error("tile request failed");
    co_return reply->readAll();
}

QCoro::Task<> MapTiles::pruneIfDue()
{
    // The counter starts at 64, so the first write makes it 65 and prunes; after the reset to 0,
    // the 64th write prunes again.
    if (m_writesSincePrune >= kPruneEvery)
        co_await prune();
}

QCoro::Task<qint64> MapTiles::prune()
{
    if (m_pruning)
        co_return 0;
    // Set before the wait: a second call returns 0 at once, and writes made during the walk count
    // towards the next prune.
    m_pruning = true;
    m_writesSincePrune = 0;
    const qint64 removed = co_await QtConcurrent::run(&MapTilesConfig::folderWorker(),
                                                      &MapTilesConfig::pruneFolder, folder(), m_diskLimit);
    m_pruning = false;
    co_return removed;
}
