/*
 * Draws a GIF image: its current frame cropped to the box, with a mark that tells whether it is
 * playing. paint puts a small label in the corner of a running GIF and a play badge in the middle
 * of a stopped one. Each mark has one function that computes its rectangle and one that paints
 * into it; both measure with labelFont, so the text fits its ground.
 */
#include "features/thread/bubble/contents/GifImageLook.h"

#include "features/thread/bubble/contents/ContentPainter.h"
#include "features/viewers/ViewerGlyphs.h"
#include "records/Media.h"
#include "services/media/LimitedGif.h"
#include "widgets/theme/AppColors.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

using namespace Qt::StringLiterals;

namespace GifImageLook {

namespace {

const QString kGif = u"GIF"_s;

QFont labelFont()
{
    return AppTheme::font(12, QFont::DemiBold);
}

} // namespace

bool isGifImage(const Media &media)
{
    return media.mimeType == "image/gif"_L1;
}

QRectF labelRect(QPointF topLeft)
{
    const QFontMetricsF metrics(labelFont());
    // The padding is 6 at each side and 2 above and below: a text 24 wide and 15 high gets a box
    // of 36 by 19.
    return {topLeft, QSizeF(metrics.horizontalAdvance(kGif) + 12, metrics.height() + 4)};
}

void paintLabel(QPainter *painter, QPointF topLeft)
{
    const QFont font = labelFont();
    const QRectF box = labelRect(topLeft);
    painter->save();
    painter->setPen(Qt::NoPen);
    // Black at 115 of 255, about 45 % opaque, so the picture shows through.
    painter->setBrush(QColor(0, 0, 0, 115));
    painter->drawRoundedRect(box, 10, 10);
    painter->setPen(Qt::white);
    painter->setFont(font);
    painter->drawText(box, Qt::AlignCenter, kGif);
    painter->restore();
}

constexpr qreal kBadgeIcon = 18;

QRectF playBadgeRect(const QRectF &box)
{
    const QFontMetricsF metrics(labelFont());
    // From the left: 8 of padding, the icon of 18, a gap of 2, the text and 8 of padding. A text
    // 24 wide and 15 high gives 60 by 26, as the icon is then the taller of the two.
    const QSizeF size(8 + kBadgeIcon + 2 + metrics.horizontalAdvance(kGif) + 8,
                      std::max(kBadgeIcon, metrics.height()) + 8);
    return QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

QRectF paintPlayBadge(QPainter *painter, const QRectF &box)
{
    const QFont font = labelFont();
    const QRectF badge = playBadgeRect(box);
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, 138));
    painter->drawRoundedRect(badge, 12, 12);
    const QRectF icon(badge.left() + 8, badge.center().y() - kBadgeIcon / 2, kBadgeIcon, kBadgeIcon);
    ContentGlyphs::play(painter, icon, Qt::white);
    painter->setPen(Qt::white);
    painter->setFont(font);
    // The text gets what is left between the icon and the right padding. In a badge 60 wide that
    // is 60 - 8 - 26 - 2 = 24, just the width measured for it.
    painter->drawText(
        QRectF(icon.right() + 2, badge.top(), badge.right() - 8 - icon.right() - 2, badge.height()),
        Qt::AlignCenter, kGif);
    painter->restore();
    return badge;
}

void paint(QPainter *painter, const QRectF &box, const LimitedGif &gif)
{
    // A failure matters only while there is no frame: a GIF that has one goes on showing it.
    // Without a frame or a failure the box is plain surface colour.
    if (gif.frame().isNull()) {
        painter->fillRect(box, colors().surface);
        if (gif.hasFailed()) {
            const QRectF icon(box.center() - QPointF(20, 20), QSizeF(40, 40));
            ViewerGlyphs::paint(painter, icon, ViewerGlyphs::Glyph::BrokenImage, colors().textMuted);
        }
        return;
    }
    // save and restore keep the smooth scaling hint to the frame alone.
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    ContentPaint::cover(painter, box, gif.frame());
    painter->restore();
    // A GIF that is not animated has nothing to play, so it gets neither mark.
    if (!gif.isAnimated())
        return;
    if (gif.isPlaying())
        paintLabel(painter, box.topLeft() + QPointF(6, 6));
    else
        paintPlayBadge(painter, box);
}

} // namespace GifImageLook
