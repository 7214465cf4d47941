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
    }
    m_gif->setAutoplay(animate);
    if (!animate) {
        // Reduced motion or power saving: the still picture stands in.
        m_gif->pause();
        return {};
    }
    m_gif->setVisibleFraction(BubbleAnimations::visibleFraction(painter, box));
    if (m_gif->isVisible())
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

void CachedAnimation::repaintTargets()
{
    for (const QPointer<QWidget> &widget : std::as_const(m_targets))
        if (widget)
            widget->update();
}
