/*
 * Gives painting rows the current picture or player of their GIF images and emoji. A paint builds
 * a key, gets the animation held under it from the loops of BubbleMedia or makes it there, notes
 * where it was painted and hands it the current settings and visible share. When a frame changes,
 * the animation reports its key to BubbleMedia, which repaints the noted places. The state kept
 * here is the burst counts, and without a BubbleMedia the paint calls answer null.
 */
#include "services/media/BubbleAnimations.h"

#include "core/config/AppSettings.h"
#include "core/text/ReactionBursts.h"
#include "services/media/BubbleMedia.h"
#include "services/media/BubbleMediaLoops.h"
#include "services/media/EmojiAnimation.h"
#include "services/media/FrameSource.h"
#include "services/media/LimitedGif.h"

#include <QtGui/QPainter>

#include <stdexcept>

namespace BubbleAnimationKeys {

QString gif(const QString &mediaId)
{
    return QStringLiteral("gif-") + mediaId;
}

QString emoji(const QString &key)
{
    return QStringLiteral("emoji-") + key;
}

// The frames of a media's plain local file, read from the disk as they play.
QCoro::Task<std::shared_ptr<FrameSource>> localFrames(QPointer<BubbleMedia> media, Media file,
                                                      QThreadPool *pool)
{
    // The player may ask for frames after the thread closed, so the pointer is tested before use;
    // either failure reaches the awaiting caller as an exception.
    if (!media)
        throw std::runtime_error("the thread is closed");
    const std::optional<QString> path = co_await media->localFile(file);
    if (!path)
        throw std::runtime_error("the file is not on this device");
    co_return co_await FrameSource::openFile(*path, &LimitedGif::decodeSize, pool);
}

} // namespace BubbleAnimationKeys

BubbleAnimations::BubbleAnimations(BubbleMedia *media, QThreadPool *decoders)
    : m_media(media), m_decoders(decoders)
{
}

// Shown area divided by whole area, after the painter's transform. A 100×100 box drawn at x = -50
// in a 300×200 widget has 50×100 inside, which gives 0.5. No painter, no device or an empty box
// counts as not visible.
double BubbleAnimations::visibleFraction(const QPainter *painter, const QRectF &box)
{
    const QPaintDevice *device = painter ? painter->device() : nullptr;
    if (!device || box.isEmpty())
        return 0;
    // In the device's own logical pixels: a widget painted through its
    // window's backing store (or into a grab) keeps its own coordinates here.
    const QRectF shown = painter->combinedTransform().mapRect(box);
    // A widget measures itself in logical pixels, a picture in device pixels.
    const qreal scale = device->devType() == QInternal::Widget ? 1.0 : device->devicePixelRatioF();
    const QRectF inside = shown.intersected(QRectF(0, 0, device->width() / scale, device->height() / scale));
    if (shown.isEmpty() || inside.isEmpty())
        return 0;
    return (inside.width() * inside.height()) / (shown.width() * shown.height());
}

LimitedGif *BubbleAnimations::gifImage(const Media &media, const QPainter *painter, const QRectF &box)
{
    if (!m_media)
        return nullptr;
    const AppSettings *settings = m_media->settings();
    const bool autoplay = settings && settings->autoplayGifs() && !settings->powerSaving();
    QPointer<BubbleMedia> owner = m_media;
    QThreadPool *pool = m_decoders;
    const QString key = BubbleAnimationKeys::gif(media.id);
    auto held = m_media->loops().painted(key, [&] {
        auto gif = std::make_shared<LimitedGif>(
            [owner, media](QThreadPool *decoders) {
                return BubbleAnimationKeys::localFrames(owner, media, decoders);
            },
            autoplay, pool);
        // m_media is the context object, so the connection ends when it is destroyed.
        QObject::connect(gif.get(), &LimitedGif::changed, m_media.data(),
                         [owner, key] { owner->frameChanged(key); });
        return gif;
    });
    m_media->notePainted(key, painter, box);
    // The cast rests on the key prefix: "gif-" keys get a LimitedGif here and "emoji-" keys an
    // EmojiAnimation, so another kind needs its own prefix.
    auto *gif = static_cast<LimitedGif *>(held.get());
    gif->setAutoplay(autoplay);
    // One GIF may show in several rows (forwarded, quoted): the most of it
    // any of them shows counts.
    gif->noteShare(visibleFraction(painter, box));
    return gif;
}

LimitedGif *BubbleAnimations::heldGif(const QString &mediaId) const
{
    if (!m_media)
        return nullptr;
    return static_cast<LimitedGif *>(m_media->loops().findPainted(BubbleAnimationKeys::gif(mediaId)).get());
}

bool BubbleAnimations::toggleGif(const QString &mediaId)
{
    // False lets BubbleMedia::toggleGif go on to treat the media as a video loop.
    LimitedGif *gif = heldGif(mediaId);
    if (!gif)
        return false;
    gif->toggle();
    return true;
}

bool BubbleAnimations::reducedMotion() const
{
    const AppSettings *settings = m_media ? m_media->settings() : nullptr;
    return !settings || settings->reduceAnimations() || settings->powerSaving();
}

QImage BubbleAnimations::emojiFrame(const QString &key, const QString &emoji, int loops, bool once,
                                    const QPainter *painter, const QRectF &box)
{
    if (!m_media)
        return {};
    const EmojiAnimation::Inputs inputs{emoji, box.width(), !reducedMotion(), loops, once};
    const QString held = BubbleAnimationKeys::emoji(key);
    // Looked up before the address test, so an animation already held still gets the new inputs,
    // for example once motion became reduced.
    EmojiAnimation *animation = heldEmoji(key);
    // An emoji without an animation is never watched: its glyph is all there is.
    if (!animation && !EmojiAnimation::animationUrl(inputs))
        return {};
    const qreal ratio = painter && painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QThreadPool *pool = m_decoders;
    auto kept = m_media->loops().painted(held, [&] {
        auto made = std::make_shared<EmojiAnimation>(inputs, ratio, pool);
        QObject::connect(made.get(), &EmojiAnimation::changed, m_media.data(),
                         [media = m_media, held] { media->frameChanged(held); });
        return made;
    });
    m_media->notePainted(held, painter, box);
    animation = static_cast<EmojiAnimation *>(kept.get());
    animation->setInputs(inputs);
    animation->setDevicePixelRatio(ratio);
    animation->setVisibleFraction(visibleFraction(painter, box));
    // Read last, so the frame answers to the inputs, ratio and share of this paint.
    return animation->frame();
}

EmojiAnimation *BubbleAnimations::heldEmoji(const QString &key) const
{
    if (!m_media)
        return nullptr;
    return static_cast<EmojiAnimation *>(m_media->loops().findPainted(BubbleAnimationKeys::emoji(key)).get());
}

int BubbleAnimations::takeBursts(const QString &messageId, const QString &emoji)
{
    // The count stays between bursts: 0 before the first, 1 on the paints after it, 2 once the
    // next arrives.
    const QString key = messageId + u' ' + emoji;
    if (takeReactionBurst(messageId, emoji))
        ++m_bursts[key];
    return m_bursts.value(key);
}

QString BubbleAnimations::chipKey(const QString &messageId, const QString &emoji, int burst)
{
    // Message "m1" and burst 2 give "m1/", the emoji and "#2"; a new number is a new key, and so a
    // new animation that plays from its start.
    return messageId + u'/' + emoji + u'#' + QString::number(burst);
}
