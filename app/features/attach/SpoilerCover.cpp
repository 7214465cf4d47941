/*
 * Paints a blurred copy of a video box over that box. A new frame from the player only asks for a
 * repaint; the paint then decides whether the stored cover still fits, and if not draws the box
 * afresh off-screen and blurs it. The stored cover and the key of its frame carry over from one
 * paint to the next.
 */
#include "features/attach/SpoilerCover.h"

#include "features/attach/VideoFilePreview.h"
#include "widgets/media/ImageBlur.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

SpoilerCover::SpoilerCover(VideoFilePreview *video, qreal radius, QWidget *box)
    : QWidget(box), m_video(video), m_radius(radius)
{
    setObjectName(QStringLiteral("send-files-spoiler-cover"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(box->rect());
    connect(video, &VideoFilePreview::frameChanged, this, qOverload<>(&QWidget::update));
}

QImage SpoilerCover::blurred(const QImage &image, const QSize &shown, qreal ratio)
{
    if (image.isNull())
        return image;
    // Scaling to device pixels comes before the blur, so its strength does not depend on the
    // picture's own resolution: at ratio 2 a 300 by 200 box becomes 600 by 400 with a blur of 40.
    const QImage sized = image.scaled(shown * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return ImageBlur::gaussian(sized, 20 * ratio);
}

QImage SpoilerCover::boxPicture(qreal ratio) const
{
    QImage shown(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    shown.setDevicePixelRatio(ratio);
    shown.fill(Qt::black);
    if (!m_video || m_video->frame().isNull())
        return shown;
    // The picture where the player draws it: fitted into its area.
    const QImage &frame = m_video->frame();
    // mapTo() gives the player's place in the box; taking off pos() turns that into the cover's
    // own coordinates.
    const QRect area(m_video->mapTo(parentWidget(), QPoint(0, 0)) - pos(), m_video->size());
    QRectF target(QPointF(0, 0), QSizeF(frame.size().scaled(area.size(), Qt::KeepAspectRatio)));
    target.moveCenter(QRectF(area).center());
    QPainter painter(&shown);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, frame);
    return shown;
}

void SpoilerCover::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    // Blurring is dear: once per picture the player shows.
    const qint64 frameKey = m_video && !m_video->frame().isNull() ? m_video->frame().cacheKey() : 0;
    // The cover's size is in device pixels, so a change of screen scale rebuilds it just as a
    // resize does. Key 0 stands for having no frame.
    if (m_cover.isNull() || frameKey != m_coverOf || m_cover.size() != size() * ratio) {
        m_cover = blurred(boxPicture(ratio), size(), ratio);
        m_cover.setDevicePixelRatio(ratio);
        m_coverOf = frameKey;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath corners;
    corners.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.setClipPath(corners);
    painter.drawImage(QRectF(rect()), m_cover);
}
