#include "features/stickers/StickerPicture.h"

#include "services/media/CachedImage.h"
#include "services/media/HoverPicture.h"
#include "services/settings/ViewerSupport.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>

namespace StickerPictureLocal {

// Repaints a widget that drew a picture still on its way, once it came;
// one connection per widget.
void repaintWhenLoaded(QWidget *target)
{
    if (!target || target->property("stickerPictureWatch").toBool())
        return;
    target->setProperty("stickerPictureWatch", true);
    QObject::connect(&CachedImage::instance(), &CachedImage::loaded, target,
                     [target](const QString &) { target->update(); });
}

int pixelWidthFor(QPainter *painter, qreal width)
{
    const qreal ratio = painter && painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    return std::max(1, int(std::lround(width * ratio)));
}

} // namespace StickerPictureLocal

QSizeF StickerPicture::fit(const std::optional<Media> &media, qreal side)
{
    const qreal w = media ? qreal(media->width.value_or(0)) : 0;
    const qreal h = media ? qreal(media->height.value_or(0)) : 0;
    if (w < 1 || h < 1)
        return {side, side};
    const qreal scale = side / std::max(w, h);
    return {w * scale, h * scale};
}

QString StickerPicture::addressOf(const std::optional<Media> &media)
{
    if (!media || media->isRemoved())
        return {};
    const QString address = media->url.value_or(QString());
    return address.isEmpty() ? QString() : ViewerSupport::absoluteMediaUrl(address);
}

bool StickerPicture::unavailable(const std::optional<Media> &media, int pixelWidth)
{
    const QString address = addressOf(media);
    return address.isEmpty() || CachedImage::instance().failed(address, pixelWidth);
}

void StickerPicture::paint(QPainter *painter, const QRectF &box, const std::optional<Media> &media,
                           QWidget *target, HoverPicture *animation)
{
    using namespace StickerPictureLocal;
    const QSizeF fitted = fit(media, std::min(box.width(), box.height()));
    const QRectF area(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    const int pixels = pixelWidthFor(painter, area.width());
    const QString address = addressOf(media);
    if (address.isEmpty() || CachedImage::instance().failed(address, pixels)) {
        const qreal side = std::min(area.width(), area.height()) / 2;
        QColor muted = colors().textMuted;
        muted.setAlphaF(0.5f);
        Icons::paint(painter, QRectF(area.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                     QStringLiteral("emoji"), muted);
        return;
    }
    QImage picture;
    if (animation) {
        animation->play(address, QSize(pixels, pixelWidthFor(painter, area.height())));
        picture = animation->frame(address);
    }
    if (picture.isNull())
        picture = CachedImage::instance().peek(address, pixels);
    if (picture.isNull()) {
        repaintWhenLoaded(target);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF drawn = QSizeF(picture.size()).scaled(area.size(), Qt::KeepAspectRatio);
    painter->drawImage(QRectF(area.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn),
                       picture);
    painter->restore();
}
