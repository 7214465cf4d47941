/*
 * Picks the messages that have a picture to show, then fetches that picture in the background and
 * paints it cropped to a rounded square. The factory does the filtering, the constructor starts
 * the load, and the load ends by storing the image and asking for a repaint. Until then, or if
 * nothing comes, the paint step leaves a plain filled square.
 */
#include "features/composer/ReplyThumb.h"

#include "AppScope.h"
#include "core/Async.h"
#include "services/chats/ChatsStore.h"
#include "services/media/CachedImage.h"
#include "services/media/MediaIndex.h"
#include "services/settings/ViewerSupport.h"
#include "widgets/media/ImageBlur.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

using namespace Qt::StringLiterals;

ReplyThumb *ReplyThumb::of(const Message &message, int size, QWidget *parent)
{
    const MessageData &data = message.data();
    if (message.extra().deletedAt || message.extra().moderation || !data.media)
        return nullptr;
    if (data.type != u"image"_s && data.type != u"video"_s)
        return nullptr;
    return new ReplyThumb(message, size, parent);
}

// Reads message->media unchecked, so it relies on of() having turned away messages without media.
ReplyThumb::ReplyThumb(const Message &message, int size, QWidget *parent)
    : QWidget(parent), m_messageId(message->id), m_size(size), m_spoiler(message->media->spoiler),
      m_isImage(message->type == u"image"_s)
{
    setObjectName(u"reply-thumb"_s);
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    runDetached(whileAlive(this, load(*message->media)), u"composer"_s, u"reply thumbnail"_s);
}

QCoro::Task<> ReplyThumb::load(Media media)
{
    // Twice the shown size in device pixels: a size of 40 on a screen with ratio 2 asks for 160.
    const int pixels = int(m_size * 2 * devicePixelRatioF());
    QString url;
    CachedImage::RefreshUrl refresh;
    AppScope *scope = AppScope::of(this);
    if (ChatsStore *store = scope ? scope->store() : nullptr) {
        MediaIndex &index = store->mediaIndex();
        if (const std::optional<MediaIndex::Thumbnail> thumbnail = index.thumbnailOf(media)) {
            url = thumbnail->url;
            refresh = thumbnail->refresh;
        } else if (m_isImage && media.url && !media.url->isEmpty()) {
            url = index.resolve(*media.url);
        }
    } else if (media.thumbnailUrl && !media.thumbnailUrl->isEmpty()) {
        url = ViewerSupport::absoluteMediaUrl(*media.thumbnailUrl);
    } else if (m_isImage && media.url && !media.url->isEmpty()) {
        url = ViewerSupport::absoluteMediaUrl(*media.url);
    }
    // A video without a thumbnail ends here and keeps the plain square.
    if (url.isEmpty())
        co_return;
    QImage picture;
    try {
        picture = co_await whileAlive(this, CachedImage::load(url, pixels, refresh));
    } catch (const OwnerGone &) {
        // The widget is gone, so no member may be touched: the exception leaves before the
        // assignments below.
        throw;
    } catch (...) {
        // An empty square stands in for a picture that did not come.
        picture = QImage();
    }
    m_picture = m_spoiler && !picture.isNull() ? spoilerCover(picture) : picture;
    update();
}

// A Gaussian blur of 4 points as the thumbnail is shown: the picture is
// decoded larger than it is drawn, so the sigma is scaled to its pixels.
QImage ReplyThumb::spoilerCover(const QImage &picture) const
{
    // A 160x80 picture in a square of 40 is shown at 80x40, so the sigma becomes 4 * 160 / 80 = 8
    // picture pixels.
    const QSize shown = picture.size().scaled(QSize(m_size, m_size), Qt::KeepAspectRatioByExpanding);
    return ImageBlur::gaussian(picture, 4.0 * picture.width() / std::max(1, shown.width()));
}

void ReplyThumb::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(rounded, colors().divider);
    if (m_picture.isNull())
        return;
    painter.setClipPath(rounded);
    // The picture fills the square and overhangs on its longer side: 80x40 centred in 40x40 starts
    // at x = -20, and the clip cuts 20 px from both ends.
    const QSize cover = m_picture.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    QRectF target(QPointF(0, 0), QSizeF(cover));
    target.moveCenter(QRectF(rect()).center());
    painter.drawImage(target, m_picture);
}
