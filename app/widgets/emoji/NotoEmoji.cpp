#include "widgets/emoji/NotoEmoji.h"

#include "widgets/theme/AppColors.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <algorithm>

namespace NotoEmoji {

void paint(QPainter *painter, const QRectF &box, const QString &emoji, const QImage &frame)
{
    if (box.isEmpty())
        return;
    painter->save();
    if (!frame.isNull()) {
        const QSizeF fitted = QSizeF(frame.size()).scaled(box.size(), Qt::KeepAspectRatio);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(QRectF(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted),
                           frame);
        painter->restore();
        return;
    }
    // A pixel size, not a point size: the user's text scale leaves it alone.
    const qreal side = box.height();
    QFont font;
    font.setFamilies(QStringList{QString::fromLatin1(kFamily)} + emojiFallback());
    font.setPixelSize(std::max(1, qRound(side)));
    const qreal advance = QFontMetricsF(font).horizontalAdvance(emoji);
    // The text box is one line of height 1 (the font size): wider sequences
    // shrink to the box's width.
    const qreal scale = advance > box.width() ? box.width() / advance : 1.0;
    painter->setFont(font);
    painter->setPen(Qt::black);
    painter->translate(box.center());
    painter->scale(scale, scale);
    const qreal width = std::max(advance, side);
    painter->drawText(QRectF(-width / 2, -side / 2, width, side), Qt::AlignCenter | Qt::TextDontClip, emoji);
    painter->restore();
}

} // namespace NotoEmoji
