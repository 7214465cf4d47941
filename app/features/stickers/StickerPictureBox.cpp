/*
 * Paints one sticker into a fixed square and plays it through a HoverPicture that is its child.
 * Painting passes the player along, and its frame signal requests the next paint.
 */
#include "features/stickers/StickerPictureBox.h"

#include "features/stickers/StickerPicture.h"
#include "services/media/HoverPicture.h"

#include <QtGui/QPainter>

StickerPictureBox::StickerPictureBox(std::optional<Media> media, int side, QWidget *parent)
    : QWidget(parent), m_media(std::move(media)), m_playing(new HoverPicture(this))
{
    setFixedSize(side, side);
    setAccessibleName(StickerPicture::addressOf(m_media).isEmpty() ? QStringLiteral("Sticker unavailable")
                                                                   : QStringLiteral("Sticker"));
    connect(m_playing, &HoverPicture::frameChanged, this, qOverload<>(&QWidget::update));
}

void StickerPictureBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    StickerPicture::paint(&painter, QRectF(rect()), m_media, this, m_playing);
}

void StickerPictureBox::hideEvent(QHideEvent *event)
{
    // A hidden box gets no paint events, so playback ends here; painting after the next show hands
    // the player over again.
    m_playing->stop();
    QWidget::hideEvent(event);
}
