#include "services/media/CachedAnimation.h"

#include "services/media/BubbleAnimations.h"
#include "services/media/CachedImage.h"
#include "services/media/FrameSource.h"
#include "services/media/LimitedGif.h"

#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

namespace CachedAnimationSource {

// A view shows few pictures at once; a picture drawn in more places than this
// repaints the latest ones.
constexpr int kMaxTargets = 4;

QCoro::Task<std::shared_ptr<FrameSource>> open(CachedAnimation::Bytes bytes, QSize pixels, QThreadPool *pool)
{
    const QByteArray read = co_await bytes();
    // Frames are read at the size the still picture was decoded at.
    co_return co_await FrameSource::open(
        read, [pixels](QSize natural) { return CachedImage::fittedSize(natural, pixels); }, pool);
}

} // namespace CachedAnimationSource

CachedAnimation::CachedAnimation(Bytes bytes, QSize pixels)
{
    m_gif = std::make_unique<LimitedGif>(
        [bytes = std::move(bytes), pixels](QThreadPool *pool) {
            return CachedAnimationSource::open(bytes, pixels, pool);
        },
        true, &CachedImage::decoders());
    // Many may be kept at once, each of a picture that may be large.
    m_gif->setReleasedWhilePaused(true);
    connect(m_gif.get(), &LimitedGif::changed, this, &CachedAnimation::repaintTargets);
}

CachedAnimation::~CachedAnimation() = default;

QImage CachedAnimation::drawn(const QPainter *painter, const QRectF &box, bool animate)
{
    if (painter && painter->device() && painter->device()->devType() == QInternal::Widget) {
        QPointer<QWidget> widget = static_cast<QWidget *>(painter->device());
        m_targets.removeAll(nullptr);
        if (!m_targets.contains(widget)) {
            if (m_targets.size() >= CachedAnimationSource::kMaxTargets)
                m_targets.removeFirst();
            m_targets.append(widget);
        }
        // Rounded outwards with a pixel to spare for smoothed edges.
        const QRect area = painter->combinedTransform().mapRect(box).toAlignedRect().adjusted(-1, -1, 1, 1);
        const QPair<QPointer<QWidget>, QRect> place{widget, area};
        if (!m_places.contains(place)) {
            if (m_places.size() >= CachedAnimationSource::kMaxTargets)
                m_places.removeFirst();
            m_places.append(place);
        }
    }
    m_gif->setAutoplay(animate);
    if (!animate) {
        // Reduced motion or power saving: the still picture stands in.
        m_gif->pause();
        return {};
    }
    const double share = BubbleAnimations::visibleFraction(painter, box);
    m_gif->noteShare(share);
    // Kept still by a view a moment ago, it moves again where it shows.
    if (share > 0.5)
        m_gif->play();
    return m_gif->isAnimated() ? m_gif->frame() : QImage();
}

bool CachedAnimation::isPlaying() const
{
    return m_gif->isPlaying();
}

void CachedAnimation::unseen()
{
    m_gif->unseen();
}

void CachedAnimation::repaintAsked()
{
    repaintTargets();
}

void CachedAnimation::swept()
{
    m_gif->swept();
}

void CachedAnimation::repaintTargets()
{
    const QList<QPair<QPointer<QWidget>, QRect>> places = std::exchange(m_places, {});
    for (const auto &[widget, area] : places)
        if (widget)
            widget->update(area);
    if (!places.isEmpty())
        return;
    // Not drawn since the last frame: its views moved their pixels (a
    // scroll) instead of painting it, so where it stands now is not known.
    for (const QPointer<QWidget> &widget : std::as_const(m_targets))
        if (widget)
            widget->update();
}
