/*
 * Paints the ring first and then the picture in the circle that face() leaves, so marks a caller
 * places by face() line up with the avatar.
 */
#include "features/stories/StoryAvatarPaint.h"

#include "services/media/CachedImage.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/avatar/StoryRing.h"

#include <QtGui/QPainter>

#include <cmath>

namespace StoryAvatarPaint {

QRectF face(const QRectF &box, UpdatesModel::Ring ring)
{
    return ring == UpdatesModel::Ring::None ? box : StoryRing::avatarBox(box);
}

void paint(QPainter *painter, const QRectF &box, const AvatarSpec &look, UpdatesModel::Ring ring)
{
    if (ring != UpdatesModel::Ring::None)
        StoryRing::paint(painter, box, ring == UpdatesModel::Ring::Seen);
    const QRectF circle = face(box, ring);
    QImage photo;
    // The cache is asked for device pixels: a 28-wide circle at ratio 1.5 needs 42.
    if (look.photoUrl)
        photo = CachedImage::instance().peek(
            *look.photoUrl, int(std::ceil(circle.width() * painter->device()->devicePixelRatioF())));
    paintAvatar(painter, circle, look, photo);
}

} // namespace StoryAvatarPaint
