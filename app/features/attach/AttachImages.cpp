/*
 * Reads image files for attaching, with a size limit checked before the content is loaded. Two
 * functions decode a file, one shrunk to a width and one in full; the others fetch raw bytes and
 * test whether bytes are an image.
 */
#include "features/attach/AttachImages.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImageReader>

namespace AttachImages {

QImage decodeScaled(const QString &path, int width)
{
    if (QFileInfo(path).size() > kMaxReadBytes)
        return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Images are only shrunk: 4000 x 3000 at width 1000 becomes 1000 x 750. The 64-bit product
    // can't overflow, and a very flat image keeps at least one row.
    if (size.isValid() && size.width() > width && width > 0)
        reader.setScaledSize(QSize(width, std::max(1, int(qint64(size.height()) * width / size.width()))));
    return reader.read();
}

QImage decodeFull(const QString &path)
{
    if (QFileInfo(path).size() > kMaxReadBytes)
        return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}

std::optional<QByteArray> readWhole(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return std::nullopt;
    // Asking for one byte beyond the limit exposes a file that grew after the size check.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        return std::nullopt;
    return bytes;
}

bool isDecodable(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Looks at format and dimensions without a full decode, so damaged pixel data can still pass.
    return reader.canRead() && reader.size().isValid();
}

} // namespace AttachImages
