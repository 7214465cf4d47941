#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QCache>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <functional>

class QNetworkAccessManager;

// The raster tiles of the map views: 256-pixel tiles of the standard web-map
// grid fetched from the tile server's origin at "/{z}/{x}/{y}.png" through
// the app's one network factory (so proxy and pinning apply), each request
// naming the map component and the app in its User-Agent. Tiles are kept
// sealed on disk and a few hundred decoded in memory; a failed request is
// tried again at most twice, after which the tile stays empty. The disk copy
// is bounded: once the kept tiles pass the limit, the least recently used
// ones go until a quarter of the room is free again.
class MapTiles : public QObject {
    Q_OBJECT
public:
    struct Tile {
        int z = 0;
        int x = 0;
        int y = 0;
        QString key() const;
        bool operator==(const Tile &) const = default;
    };

    static constexpr int kRetries = 2;
    static constexpr int kMaxZoom = 19;
    static constexpr qint64 kDiskLimit = 64LL * 1024 * 1024;
    // Tiles written between two looks at the folder's size.
    static constexpr int kPruneEvery = 64;

    static MapTiles &instance();

    // The tile server's origin (tests point it at the fake server); an empty
    // text restores the public one.
    static void setOrigin(const QString &origin);
    static QString origin();
    static QString userAgent();
    // Where tiles are kept (under the app-support folder).
    static QString folder();

    // The decoded tile when it is in memory, else a null image; a miss starts
    // one load (disk, then network) that announces the tile through ready().
    QImage peek(const Tile &tile);
    // Requests asked of the network so far (tests).
    int fetches() const { return m_fetches; }
    // Empties the memory cache (tests, memory pressure).
    void dropMemory() { m_memory.clear(); }
    // The bytes the kept tiles may take (tests make it small).
    void setDiskLimit(qint64 bytes) { m_diskLimit = bytes; }
    // Removes the least recently used kept tiles while they take more than
    // the limit, down to three quarters of it; the bytes removed.
    QCoro::Task<qint64> prune();
    // Ran once per session and after every few tiles written.
    QCoro::Task<> pruneIfDue();

signals:
    void ready(const MapTiles::Tile &tile);

private:
    MapTiles();
    QCoro::Task<> load(Tile tile, QString from);
    QCoro::Task<QByteArray> fetch(Tile tile, QString from);
    QString pathOf(const Tile &tile, const QString &from) const;

    QNetworkAccessManager *m_network = nullptr;
    QCache<QString, QImage> m_memory{400};
    QSet<QString> m_loading;
    QSet<QString> m_failed;
    int m_fetches = 0;
    qint64 m_diskLimit = kDiskLimit;
    int m_writesSincePrune = kPruneEvery; // the first write looks at once
    bool m_pruning = false;
};
