/*
 * Picks the source of a picture and hands back whatever is ready now, with a null image while the
 * rest is under way. tile() tries the local file, then the thumbnail, then the media's own
 * address; rowThumbnail() stops at the thumbnail. Addresses go through cached() to the shared
 * image cache, files through localFile(), which starts readFile() once per path and keeps the
 * result in m_files. When something arrives, changed() is emitted so that views can paint again
 * and ask anew.
 */
#include "features/profile/SharedMediaPictures.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/profile/SharedMediaTab.h"
#include "services/media/CachedImage.h"
#include "services/media/MediaIndex.h"
#include "services/media/MediaTypes.h"
#include "services/settings/ScreenConfig.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFile>
#include <QtWidgets/QWidget>

SharedMediaPictures::SharedMediaPictures(MediaIndex *index, QObject *parent) : QObject(parent), m_index(index)
{
    m_reader.setMaxThreadCount(1);
    connect(&CachedImage::instance(), &CachedImage::loaded, this, &SharedMediaPictures::changed);
    if (index)
        connect(index, &MediaIndex::changed, this, &SharedMediaPictures::changed);
}

SharedMediaPictures::Picture SharedMediaPictures::tile(const Message &message, const QPainter *painter,
                                                       const QRectF &box)
{
    const Media *media = message->media.get();
    if (!media)
        return {};
    if (m_index && message->type == QLatin1String("image")) {
        // The source counts as present even before the file is read, and a file that fails leaves
        // a null image without the failed mark.
        if (const std::optional<QString> file = m_index->fileFor(media->id))
            return {localFile(*file), true, false};
    }
    // A spoiler's cover is blurred from a still picture.
    const Drawn drawn{painter, box, painter && !media->spoiler && motionAllowed()};
    if (m_index) {
        if (const std::optional<MediaIndex::Thumbnail> thumbnail = m_index->thumbnailOf(*media))
            return cached(thumbnail->url, kTileWidth, thumbnail->refresh, drawn);
    }
    if (!media->url || media->url->isEmpty())
        return {};
    // Without an index nothing can resolve or renew the address, so it is loaded as it stands.
    if (!m_index)
        return cached(*media->url, kTileWidth, {}, drawn);
    // The renewal may run after the index is gone, so it holds a guarded pointer and its own copy
    // of the media.
    QPointer<MediaIndex> index = m_index;
    return cached(
        m_index->resolve(*media->url), kTileWidth,
        [index, record = *media]() -> QCoro::Task<std::optional<QString>> {
            if (!index)
                co_return std::nullopt;
            co_return co_await index->freshUrl(record);
        },
        drawn);
}

bool SharedMediaPictures::motionAllowed() const
{
    AppScope *scope = AppScope::of(qobject_cast<QWidget *>(parent()));
    return scope && !ScreenConfig::reduceMotion(scope->settings());
}

SharedMediaPictures::Picture SharedMediaPictures::rowThumbnail(const Media &media, int pixelWidth)
{
    if (!m_index)
        return {};
    const std::optional<MediaIndex::Thumbnail> thumbnail = m_index->thumbnailOf(media);
    if (!thumbnail)
        return {};
    return cached(thumbnail->url, pixelWidth, thumbnail->refresh, Drawn());
}

QString SharedMediaPictures::rowDetail(const Media &media) const
{
    if (m_index) {
        if (const std::optional<MediaIndex::Progress> progress = m_index->progressOf(media.id))
            return MediaTypes::downloadProgressLabel(progress->received, progress->total, progress->speed);
    }
    return SharedMediaTab::sizeLabel(media.fileSize);
}

SharedMediaPictures::Picture
SharedMediaPictures::cached(const QString &url, int pixelWidth,
                            std::function<QCoro::Task<std::optional<QString>>()> renew, const Drawn &drawn)
{
    CachedImage &cache = CachedImage::instance();
    // A painter selects frame(), which is told the place and whether to animate; without one,
    // peek() is asked for the picture alone.
    const QImage image = drawn.painter ? cache.frame(url, pixelWidth, drawn.painter, drawn.box, drawn.animate,
                                                     std::move(renew))
                                       : cache.peek(url, pixelWidth, std::move(renew));
    return {image, true, image.isNull() && cache.failed(url, pixelWidth)};
}

QImage SharedMediaPictures::localFile(const QString &path)
{
    if (const auto found = m_files.constFind(path); found != m_files.cend())
        return *found;
    // A path stays in m_reading for good, so the repaints that come before the read is done start
    // no second one.
    if (!m_reading.contains(path)) {
        m_reading.insert(path);
        runDetached(readFile(path), QStringLiteral("shared media"), QStringLiteral("file read failed"));
    }
    return {};
}

QCoro::Task<> SharedMediaPictures::readFile(QString path)
{
    QPointer<SharedMediaPictures> self(this);
    // The worker captures only the path. A missing, unreadable or oversized file yields no bytes
    // and so ends as an empty picture.
    const QByteArray bytes = co_await QtConcurrent::run(&m_reader, [path] {
        QFile file(path);
        if (file.size() > CachedImage::kMaxBytes || !file.open(QIODevice::ReadOnly))
            return QByteArray();
        return file.readAll();
    });
    const QImage image = bytes.isEmpty() ? QImage() : co_await CachedImage::decoded(bytes, kTileWidth);
    // The object may have been destroyed while the read or the decoding was awaited.
    if (!self)
        co_return;
    // A file that cannot be shown keeps an empty picture: it is not read again.
    m_files.insert(path, image);
    emit changed();
}
