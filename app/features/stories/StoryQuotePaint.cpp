/*
 * Turns a quoted story into two lines of text and a small picture. title() and line() read the
 * quote's state and story, with line() handing a present story on to preview(); paintThumb() takes
 * its address from pictureUrl() and only peeks at the image cache, so painting never waits for a
 * download.
 */
#include "features/stories/StoryQuotePaint.h"

#include "models/UpdatesModel.h"
#include "services/media/CachedImage.h"
#include "services/settings/ViewerSupport.h"
#include "widgets/avatar/StoryBackgrounds.h"
#include "widgets/avatar/StoryRing.h"
#include "widgets/icons/Icons.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace StoryQuotePaint {

QString title(const StoryQuotes::Quote &quote)
{
    if (!quote.story)
        return QStringLiteral("Status");
    return QStringLiteral("Status · ") + UpdatesModel::authorName(quote.story->author);
}

QString line(const StoryQuotes::Quote &quote)
{
    // Tested before the missing story, so a quote without one reads as loading for as long as its
    // state is Waiting.
    if (quote.state == StoryQuotes::State::Waiting)
        return QStringLiteral("Loading…");
    if (!quote.story)
        return QStringLiteral("No longer available");
    return preview(*quote.story);
}

QString preview(const Story &story)
{
    const QString body = story.body.value_or(QString());
    if (story.type == QLatin1String("image"))
        return body.isEmpty() ? QStringLiteral("Photo") : body;
    if (story.type == QLatin1String("video"))
        return body.isEmpty() ? QStringLiteral("Video") : body;
    return body;
}

std::optional<QString> pictureUrl(const Story &story)
{
    if (!story.media)
        return std::nullopt;
    if (story.media->thumbnailUrl)
        return story.media->thumbnailUrl;
    // A video without a thumbnail gives none, as its address leads to a film and not a picture;
    // its thumb is then the background with the sparkle.
    if (story.type == QLatin1String("image"))
        return story.media->url;
    return std::nullopt;
}

void paintThumb(QPainter *painter, const QRectF &box, const StoryQuotes::Quote &quote)
{
    QPainterPath clip;
    clip.addRoundedRect(box, 6, 6);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Intersecting keeps the clip the caller already set.
    painter->setClipPath(clip, Qt::IntersectClip);
    const std::optional<QString> url = quote.story ? pictureUrl(*quote.story) : std::nullopt;
    if (url) {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QImage picture = CachedImage::instance().peek(ViewerSupport::absoluteMediaUrl(*url),
                                                            int(std::ceil(box.width() * ratio)));
        // Laid down first, so it shows alone until the cache has the picture.
        painter->fillRect(box, QColor(0, 0, 0, 66));
        if (!picture.isNull()) {
            // The picture covers the box and the clip cuts the rest: 200 by 100 in a 36-pixel
            // square becomes 72 by 36, losing 18 pixels at each side.
            const QSizeF cover = QSizeF(picture.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(QRectF(box.center() - QPointF(cover.width() / 2, cover.height() / 2), cover),
                               picture);
        }
    } else {
        if (quote.story)
            painter->fillRect(box, StoryBackgrounds::gradient(quote.story->background, box));
        else
            painter->fillRect(box, StoryRing::unseenSweep(box.center()));
        Icons::paint(painter, QRectF(box.center() - QPointF(8, 8), QSizeF(16, 16)), QStringLiteral("sparkle"),
                     Qt::white);
    }
    painter->restore();
}

} // namespace StoryQuotePaint
