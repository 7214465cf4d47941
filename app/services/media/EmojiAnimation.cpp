/*
 * Plays an emoji's animation while its box is visible enough. Crossing the visibility threshold
 * calls start, which fetches the bytes if needed, opens a FrameSource and passes the total frame
 * count to showNext. showNext puts one frame on screen and arms the timer, whose tick calls it
 * again with one frame fewer. The coroutines check after their awaits that the object still exists
 * and that their run number still equals m_generation, since clear may have run meanwhile.
 */
#include "services/media/EmojiAnimation.h"

#include "core/Async.h"
#include "core/text/Emoji.h"
#include "services/media/CachedImage.h"
#include "services/media/FrameSource.h"

#include <QtCore/QPointer>

#include <algorithm>
#include <cmath>

EmojiAnimation::EmojiAnimation(const Inputs &inputs, qreal devicePixelRatio, QThreadPool *decoders)
    : m_inputs(inputs), m_devicePixelRatio(devicePixelRatio), m_decoders(decoders)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // m_remaining still counts the frame on screen, hence the minus one.
        runDetached(showNext(m_remaining - 1, m_generation), QStringLiteral("emoji"),
                    QStringLiteral("frame"));
    });
}

EmojiAnimation::~EmojiAnimation() = default;

std::optional<QString> EmojiAnimation::animationUrl(const Inputs &inputs)
{
    if (!inputs.animate)
        return std::nullopt;
    return animatedEmojiUrl(inputs.emoji);
}

int EmojiAnimation::decodeSide(qreal size, qreal devicePixelRatio)
{
    // The small subtraction keeps a rounding error from adding a pixel: a product just above 30
    // through rounding still gives 30, while 24.2 gives 25. A result of 10 is raised to 16.
    return std::clamp(int(std::ceil(size * devicePixelRatio - 1e-9)), kMinSide, kMaxSide);
}

void EmojiAnimation::setInputs(const Inputs &inputs)
{
    if (inputs == m_inputs)
        return;
    if (inputs.emoji != m_inputs.emoji) {
        m_bytes.clear();
        m_bytesUrl.clear();
    }
    m_inputs = inputs;
    if (!animationUrl(inputs))
        clear();
}

void EmojiAnimation::setVisibleFraction(double fraction)
{
    const bool visible = fraction > 0.5;
    // Only a crossing acts: going from 0.6 to 0.9 does not restart the animation. Exactly 0.5
    // counts as not visible.
    if (visible == m_visible)
        return;
    m_visible = visible;
    if (visible)
        runDetached(start(), QStringLiteral("emoji"), QStringLiteral("animation"));
    else
        clear();
}

QCoro::Task<> EmojiAnimation::start()
{
    const std::optional<QString> url = animationUrl(m_inputs);
    if (!url || (m_inputs.once && m_finished))
        co_return;
    const int run = ++m_generation;
    QPointer<EmojiAnimation> self(this);
    QThreadPool *pool = m_decoders;
    try {
        if (m_bytes.isEmpty() || m_bytesUrl != *url) {
            const QByteArray bytes = co_await CachedImage::bytes(*url);
            if (!self)
                co_return;
            // Kept even when this run was stopped meanwhile: the next one
            // starts from them.
            if (animationUrl(m_inputs) == url) {
                // The emoji may have changed during the download, so the bytes are kept only if
                // they still belong to the current one.
                m_bytes = bytes;
                m_bytesUrl = *url;
            }
            if (run != m_generation)
                co_return;
        }
        const int side = decodeSide(m_inputs.size, m_devicePixelRatio);
        std::shared_ptr<FrameSource> source = co_await FrameSource::open(
            m_bytes, [side](QSize) { return QSize(side, side); }, pool);
        if (!self || run != m_generation)
            co_return; // the source goes with this frame
        m_source = std::move(source);
        // 30 frames and 2 loops make 60 frames to show; a loop count below 1 plays one round.
        co_await showNext(qint64(m_source->frameCount()) * std::max(1, m_inputs.loops), run);
    } catch (...) {
        // The glyph stays; the next time it comes on screen tries again.
    }
}

QCoro::Task<> EmojiAnimation::showNext(qint64 remaining, int run)
{
    if (!m_source || run != m_generation)
        co_return;
    // Reached one tick after the last frame, so that frame also gets its full time. With 3 frames
    // the calls carry 3, 2, 1 and then 0.
    if (remaining < 1) {
        m_finished = true;
        clear();
        co_return;
    }
    QPointer<EmojiAnimation> self(this);
    // This copy keeps the source alive during the await, even if clear resets m_source.
    const std::shared_ptr<FrameSource> source = m_source;
    std::optional<FrameSource::Frame> frame;
    try {
        // A decoding error leaves frame empty and is handled below; other exceptions pass to the
        // caller.
        frame = co_await source->next();
    } catch (const FrameSourceError &) {
    }
    if (!self || run != m_generation)
        co_return;
    if (!frame) {
        clear(); // a frame that does not decode ends the run: the glyph again
        co_return;
    }
    m_frame = std::move(frame->image);
    m_remaining = remaining;
    // A frame without a duration gets 40 ms, as a zero interval would fire again at once.
    m_timer.start(frame->durationMs > 0 ? frame->durationMs : kZeroFrameMs);
    emit changed();
}

void EmojiAnimation::clear()
{
    // Counted up first, so a coroutine that is still waiting gives up when it resumes. The fetched
    // bytes stay for the next start.
    ++m_generation;
    m_timer.stop();
    m_source.reset();
    // A clear with no frame on screen emits nothing, which spares the view a needless repaint.
    const bool shown = !m_frame.isNull();
    m_frame = QImage();
    if (shown)
        emit changed();
}
