/*
 * Supplies map tiles from memory, then from an encrypted disk copy, then from the tile server.
 * peek() answers at once and starts a load when it has nothing; load() fills the memory cache and
 * emits ready(), after which a new peek() finds the image. Keys begin with the origin, and the
 * sets of loading and failed keys keep repeated peeks from starting the same work again.
 */
#include "services/MapTiles.h"

#include "core/Async.h"
#include "core/net/NetworkFactory.h"
#include "core/storage/EncryptedStore.h"

#include <QCoro/QCoroNetworkReply>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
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
} // namespace MapTilesConfig

QString MapTiles::Tile::key() const
{
    return QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y);
}

MapTiles &MapTiles::instance()
{
    static MapTiles tiles;
    return tiles;
}

MapTiles::MapTiles() : m_network(NetworkFactory::instance().createManager(this))
{
}

// Forgetting the failures lets tiles be tried again. Keys in m_loading stay, because running loads
// finish under their old origin and remove their own.
void MapTiles::setOrigin(const QString &origin)
{
    MapTilesConfig::origin() = origin;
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
    return folder() + QLatin1Char('/') + host + QLatin1Char('/') + tile.key() + QStringLiteral(".tile");
}

QImage MapTiles::peek(const Tile &tile)
{
    const QString key = origin() + QLatin1Char('/') + tile.key();
    if (QImage *held = m_memory.object(key))
        return *held;
    if (!m_loading.contains(key) && !m_failed.contains(key)) {
        // Marked before the load starts, so another peek during the load doesn't start a second
        // one.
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
    // A copy that doesn't decode leaves the image null, and the tile is fetched as if there were
    // no copy.
    if (std::optional<QByteArray> kept = co_await EncryptedStore::readBytes(path))
        image = QImage::fromData(*kept);
    if (image.isNull()) {
        QByteArray bytes;
        // Makes one try plus up to kRetries more; a failed request and an undecodable answer both
        // count as a failed try.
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
            } catch (...) {
                // Not kept on disk: it is fetched again next time.
            }
        }
    }
    m_loading.remove(key);
    if (image.isNull()) {
        // A failed tile isn't asked for again until setOrigin() clears the set, which keeps
        // repaints from repeating the requests.
        m_failed.insert(key);
        co_return;
    }
    // The cache takes ownership and may delete the image at any insert, so the pointer isn't kept.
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
    co_await qCoro(reply).waitForFinished();
    // Deletion waits for the event loop, so the reply can still be read below, where nothing
    // suspends.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200)
        throw std::runtime_error("tile request failed");
    co_return reply->readAll();
}
