/*
 * Scales, crops and blurs a picture on first request and serves later ones from a process-wide
 * cache, which has no lock, so calls must stay on one thread.
 */
#include "widgets/media/BlurredCover.h"

#include "widgets/media/ImageBlur.h"

#include <QtCore/QCache>

namespace {

QCache<QString, QImage> &covers()
{
    // The cost is in kilobytes: about a screenful of placeholders.
    static QCache<QString, QImage> cache(16 * 1024);
    return cache;
}

} // namespace

QImage BlurredCover::of(const QString &key, const QImage &picture, QSize pixels, qreal sigma)
{
    if (picture.isNull() || pixels.isEmpty())
        return {};
    // Size and blur are part of the key, so one picture can have several covers.
    const QString full = key + QLatin1Char('@') + QString::number(pixels.width()) + QLatin1Char('x') +
                         QString::number(pixels.height()) + QLatin1Char('/') + QString::number(sigma);
    if (const QImage *kept = covers().object(full))
        return *kept;
    // Stretched with plain bilinear filtering, cropped to the box, then blurred.
    const QImage stretched = picture.scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Cuts the overflow evenly: 40x20 for a 200x200 box becomes 400x200 and loses 100 on each
    // side.
    const QImage cropped =
        stretched.copy((stretched.width() - pixels.width()) / 2, (stretched.height() - pixels.height()) / 2,
                       pixels.width(), pixels.height());
    const QImage blurred = ImageBlur::gaussian(cropped, sigma);
    // The cache owns this copy and may drop it at once if it is over budget; the returned image
    // shares the pixels and stays valid.
    covers().insert(full, new QImage(blurred), std::max<qsizetype>(1, blurred.sizeInBytes() / 1024));
    return blurred;
}
