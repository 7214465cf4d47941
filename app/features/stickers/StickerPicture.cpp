#include "features/stickers/StickerPicture.h"

#include "AppScope.h"
#include "services/chats/ChatsStore.h"
#include "services/media/CachedImage.h"
#include "services/media/HoverPicture.h"
#include "services/media/MediaIndex.h"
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

// Asks the media index of the chat store above the view for a new address
// of the sticker's picture; none without a store.
CachedImage::RefreshUrl renewal(QWidget *target, const Media &media)
{
    AppScope *scope = target ? AppScope::of(target) : nullptr;
    if (!scope || !scope->store())
        return {};
    QPointer<MediaIndex> index = &scope->store()->mediaIndex();
    return [index, media]() -> QCoro::Task<std::optional<QString>> {
        if (!index)
            co_return std::nullopt;
        co_return co_await index->freshUrl(media);
    };
}

// Where the picture goes inside the box, and the pixel width it is read at.
struct Place {
    QRectF area;
    int pixels = 0;
};

Place placeOf(QPainter *painter, const QRectF &box, const std::optional<Media> &media)
{
    const QSizeF fitted = StickerPicture::fit(media, std::min(box.width(), box.height()));
    const QRectF area(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    return {area, pixelWidthFor(painter, area.width())};
}

// Where an available picture goes; none once the "Sticker unavailable" face
// (a muted smiling face of half the box) is drawn in its place.
std::optional<Place> availablePlace(QPainter *painter, const QRectF &box, const std::optional<Media> &media,
                                    const QString &address)
{
    const Place place = placeOf(painter, box, media);
    if (!address.isEmpty() && !CachedImage::instance().failed(address, place.pixels))
        return place;
    const QRectF &area = place.area;
    const qreal side = std::min(area.width(), area.height()) / 2;
    QColor muted = colors().textMuted;
    muted.setAlphaF(0.5f);
    Icons::paint(painter, QRectF(area.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                 QStringLiteral("emoji"), muted);
    return std::nullopt;
}

// Draws the picture contained in the area; until it is there the area stays
// empty and the target is repainted once it comes.
void paintPicture(QPainter *painter, const QRectF &area, const QImage &picture, QWidget *target)
{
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
    const QString address = addressOf(media);
    const std::optional<Place> place = availablePlace(painter, box, media, address);
    if (!place)
        return;
    QImage picture;
    if (animation) {
        animation->play(address, QSize(place->pixels, pixelWidthFor(painter, place->area.height())));
        picture = animation->frame(address);
    }
    if (picture.isNull())
        picture = CachedImage::instance().peek(address, place->pixels, renewal(target, *media));
    paintPicture(painter, place->area, picture, target);
}

void StickerPicture::paintInPlace(QPainter *painter, const QRectF &box, const std::optional<Media> &media,
                                  QWidget *target, bool animate)
{
    using namespace StickerPictureLocal;
    const QString address = addressOf(media);
    const std::optional<Place> place = availablePlace(painter, box, media, address);
    if (!place)
        return;
    const QImage picture = CachedImage::instance().frame(address, place->pixels, painter, place->area,
                                                         animate, renewal(target, *media));
    paintPicture(painter, place->area, picture, target);
}
