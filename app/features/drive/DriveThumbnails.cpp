/*
 * Supplies pictures for drive rows without blocking the paint that asks. picture() answers from
 * memory or starts one load per address and size, noting which rows wait; load() then stores the
 * result or the failure, repaints those rows and emits settled().
 */
#include "features/drive/DriveThumbnails.h"

#include "core/Async.h"
#include "services/drive/DriveRow.h"
#include "services/media/CachedImage.h"
#include "services/media/MediaIndex.h"

#include <QtWidgets/QAbstractItemView>

using namespace Qt::StringLiterals;

namespace {

// Decoded pictures kept for the tiles of one browser (bytes).
constexpr int kMemoryBudget = 48 * 1024 * 1024;

} // namespace

DriveThumbnails::DriveThumbnails(MediaIndex *index, QAbstractItemView *view, QObject *parent)
    : QObject(parent), m_index(index), m_view(view)
{
    m_images.setMaxCost(kMemoryBudget);
}

std::optional<QString> DriveThumbnails::addressOf(const DriveRow &row) const
{
    if (!m_index || row.kind != DriveRow::RowKind::File || !row.media)
        return std::nullopt;
    const Media &media = *row.media;
    if (media.isRemoved() || media.isRemovedByOwner())
        return std::nullopt;
    // A thumbnail comes first; the image itself serves only when there is none and its size is
    // within the limit.
    if (const std::optional<MediaIndex::Thumbnail> thumb = m_index->thumbnailOf(media))
        return thumb->url;
    if (media.mimeType.startsWith(QLatin1String("image/")) && media.fileSize <= kImageLimit && media.url &&
        !media.url->isEmpty())
        return m_index->resolve(*media.url);
    return std::nullopt;
}

std::optional<QImage> DriveThumbnails::picture(const DriveRow &row, const QModelIndex &index, int pixelWidth)
{
    const std::optional<QString> url = addressOf(row);
    if (!url)
        return std::nullopt;
    // The width is part of the key, so the same picture at 40 and 80 pixels is loaded and kept
    // separately.
    const QString key = *url + u'@' + QString::number(pixelWidth);
    if (const QImage *image = m_images.object(key))
        return *image;
    // A key that failed is not tried again on later paints, which would otherwise repeat the
    // request each time.
    if (m_failed.contains(key))
        return std::nullopt;
    // Persistent indexes follow their rows if the model moves them during the load.
    QList<QPersistentModelIndex> &rows = m_waiting[key];
    if (!rows.contains(index))
        rows.append(index);
    if (!m_loading.contains(key)) {
        // Marked before load() starts, because load() itself removes the mark at its end.
        m_loading.insert(key);
        const bool thumbnail = row.media->thumbnailUrl && !row.media->thumbnailUrl->isEmpty();
        runDetached(load(key, *url, pixelWidth, *row.media, thumbnail), u"drive"_s, u"thumbnail failed"_s);
    }
    return std::nullopt;
}

QCoro::Task<> DriveThumbnails::load(QString key, QString url, int pixelWidth, Media media, bool thumbnail)
{
    QPointer<DriveThumbnails> self(this);
    QPointer<MediaIndex> index = m_index;
    // A refused address is asked for again: the thumbnail's own renewal, or a
    // fresh address of the image itself.
    CachedImage::RefreshUrl refresh;
    if (thumbnail && index) {
        if (const std::optional<MediaIndex::Thumbnail> thumb = index->thumbnailOf(media))
            refresh = thumb->refresh;
    } else {
        refresh = [index, media]() -> QCoro::Task<std::optional<QString>> {
            if (!index)
                co_return std::nullopt;
            co_return co_await index->freshUrl(media);
        };
    }
    QImage image;
    try {
        image = co_await CachedImage::load(url, pixelWidth, std::move(refresh));
    } catch (const CachedImageError &error) {
        // The address is signed: only the status goes to the log.
        qInfo().noquote() << u"drive: picture failed with status %1"_s.arg(error.status());
    } catch (...) {
        qInfo().noquote() << u"drive: picture failed"_s;
    }
    // This object may have gone during the wait, so no member is touched before this check.
    if (!self)
        co_return;
    m_loading.remove(key);
    // A null image counts as a failure, thrown or not. The cache owns the stored copy, and the
    // cost is capped at the budget because QCache discards an object that costs more than its
    // maximum.
    if (image.isNull())
        m_failed.insert(key);
    else
        m_images.insert(key, new QImage(image), int(std::min<qint64>(image.sizeInBytes(), kMemoryBudget)));
    const QList<QPersistentModelIndex> rows = m_waiting.take(key);
    if (m_view) {
        for (const QPersistentModelIndex &row : rows) {
            // Skips rows removed meanwhile and the empty index of a caller without a row.
            if (row.isValid())
                m_view->update(row);
        }
    }
    // Sent after a failure too.
    emit settled(url);
}
