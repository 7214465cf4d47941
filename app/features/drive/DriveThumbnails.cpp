#include "features/drive/DriveThumbnails.h"

#include "services/media/CachedImage.h"
#include "services/drive/DriveRow.h"
#include "services/media/MediaIndex.h"

#include <QtWidgets/QAbstractItemView>

DriveThumbnails::DriveThumbnails(MediaIndex *index, QAbstractItemView *view, QObject *parent)
    : QObject(parent), m_index(index), m_view(view)
{
    connect(&CachedImage::instance(), &CachedImage::loaded, this, &DriveThumbnails::arrived);
}

std::optional<QString> DriveThumbnails::addressOf(const DriveRow &row) const
{
    if (!m_index || row.kind != DriveRow::RowKind::File || !row.media)
        return std::nullopt;
    const Media &media = *row.media;
    if (media.isRemoved() || media.isRemovedByOwner())
        return std::nullopt;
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
    const QImage image = CachedImage::instance().peek(*url, pixelWidth);
    if (!image.isNull())
        return image;
    QList<QPersistentModelIndex> &rows = m_waiting[*url];
    if (!rows.contains(index))
        rows.append(index);
    return std::nullopt;
}

void DriveThumbnails::arrived(const QString &url)
{
    const QList<QPersistentModelIndex> rows = m_waiting.take(url);
    if (!m_view)
        return;
    for (const QPersistentModelIndex &index : rows) {
        if (index.isValid())
            m_view->update(index);
    }
}
