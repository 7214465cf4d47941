/*
 * Drives the playback of one picture. start() opens the source and reads the first frame; from
 * then on the one-shot timer calls advance(), which fetches a frame through nextFrame() and sets
 * the timer again. Autoplay, visibility, taps and the window's state all end in run() or pause().
 * If the source was released during a pause, run() has reopen() fetch another. The coroutines run
 * detached, so they hold a QPointer to the object and test it after an await before touching
 * members.
 */
#include "services/media/LimitedGif.h"

#include "core/Async.h"
#include "core/text/AppVisibility.h"
#include "services/media/FrameSource.h"

#include <QtCore/QPointer>

#include <algorithm>
#include <optional>
#include <utility>

namespace LimitedGifSource {

QCoro::Task<std::shared_ptr<FrameSource>> readBytes(std::function<QCoro::Task<QByteArray>()> bytes,
                                                    QThreadPool *decoders)
{
    QByteArray read = co_await bytes();
    co_return co_await FrameSource::open(std::move(read), &LimitedGif::decodeSize, decoders);
}

} // namespace LimitedGifSource

LimitedGif::LimitedGif(Source source, bool autoplay, QThreadPool *decoders)
    : m_source(std::move(source)), m_decoders(decoders), m_autoplay(autoplay)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this,
            [this] { runDetached(advance(), QStringLiteral("gif image"), QStringLiteral("next frame")); });
    connect(&AppVisibility::instance(), &AppVisibility::changed, this, &LimitedGif::appVisibilityChanged);
    runDetached(start(), QStringLiteral("gif image"), QStringLiteral("decode"));
}

LimitedGif::~LimitedGif() = default;

QSize LimitedGif::decodeSize(QSize natural)
{
    if (natural.height() <= kMaxHeight)
        return natural;
    // 1920x1080 becomes 1920 * 540 / 1080 = 960 wide. The 64-bit product cannot overflow, and
    // max() keeps a 1x2000 strip from getting width 0.
    const int width = std::max(1, int(qint64(natural.width()) * kMaxHeight / natural.height()));
    return {width, kMaxHeight};
}

int LimitedGif::shownDuration(int declaredMs)
{
    // A declared 20 ms stays 20, while 10 or 0 becomes 100, not 20.
    return declaredMs >= kFastestFrameMs ? declaredMs : kSlowedFrameMs;
}

LimitedGif::Source LimitedGif::fromBytes(std::function<QCoro::Task<QByteArray>()> bytes)
{
    return [bytes = std::move(bytes)](QThreadPool *decoders) -> QCoro::Task<std::shared_ptr<FrameSource>> {
        // The lambda is no coroutine itself: readBytes() takes its own copy of `bytes`, which
        // lasts even if the lambda is destroyed during the await.
        return LimitedGifSource::readBytes(bytes, decoders);
    };
}

QCoro::Task<> LimitedGif::start()
{
    QPointer<LimitedGif> self(this);
    QThreadPool *pool = m_decoders;
    // A copy, so the function outlives this object if that goes while the source is opening.
    const Source source = m_source;
    try {
        std::shared_ptr<FrameSource> codec = co_await source(pool);
        if (!self)
            co_return; // the codec goes with this frame
        // Kept apart from the codec, so isAnimated() still holds after the source is released.
        m_frameCount = codec->frameCount();
        m_codec = std::move(codec);
        co_await nextFrame();
        // Makes up for a play() that came too early: until the frame count is known, play()
        // ignores the call.
        if (self && m_autoplay && m_visible)
            play();
        if (self && !m_playing && !m_resumePending)
            release(); // the first frame shows while it stands
    } catch (...) {
        if (self) {
            m_failed = true;
            emit changed();
        }
    }
}

QCoro::Task<> LimitedGif::nextFrame()
{
    // FrameSource::next() raises when a read is already running, so a second request ends here
    // quietly.
    if (!m_codec || m_fetching)
        co_return;
    QPointer<LimitedGif> self(this);
    const std::shared_ptr<FrameSource> codec = m_codec;
    m_fetching = true;
    std::optional<FrameSource::Frame> frame;
    // The failure is held back so that m_fetching is cleared before it is thrown on; otherwise no
    // later read could start.
    std::exception_ptr failure;
    try {
        frame = co_await codec->next();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return; // a frame that comes too late is dropped with this coroutine
    m_fetching = false;
    // A frame read by a source let go meanwhile is dropped, but for the first
    // one: a source read quickly enough can be let go (paused) while its
    // first frame is still on its way, and the picture would stay empty.
    if (frame && (codec == m_codec || m_frame.isNull())) {
        m_frame = std::move(frame->image);
        m_frameDuration = shownDuration(frame->durationMs);
        emit changed();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> LimitedGif::advance()
{
    if (!m_playing)
        co_return;
    QPointer<LimitedGif> self(this);
    try {
        co_await nextFrame();
    } catch (...) {
        co_return; // stops on the last good frame
    }
    // A pause during the read leaves the timer off, though the frame read may still be shown.
    if (self && m_playing)
        schedule();
}

QCoro::Task<> LimitedGif::reopen()
{
    QPointer<LimitedGif> self(this);
    const Source source = m_source;
    // Keeps run() from opening a second source if play is toggled while this one is on its way.
    m_reopening = true;
    std::shared_ptr<FrameSource> codec;
    try {
        codec = co_await source(m_decoders);
    } catch (...) {
        codec.reset(); // it stops on the frame it shows
    }
    if (!self)
        co_return;
    m_reopening = false;
    if (!codec || m_codec)
        co_return;
    m_codec = std::move(codec);
    // The frame on screen gets its full duration once more, then the new source begins with its
    // first frame.
    if (m_playing)
        schedule();
    else
        release(); // paused again meanwhile
}

void LimitedGif::schedule()
{
    m_timer.start(m_frameDuration);
}

void LimitedGif::run()
{
    m_playing = true;
    emit changed();
    if (m_codec)
        schedule();
    else if (!m_reopening)
        runDetached(reopen(), QStringLiteral("gif image"), QStringLiteral("reopen"));
}

void LimitedGif::release()
{
    if (m_releasedWhilePaused && !m_reopening)
        m_codec.reset(); // a read still running keeps it until it ends, then drops its frame
}

void LimitedGif::setReleasedWhilePaused(bool released)
{
    m_releasedWhilePaused = released;
    // A count of 0 means start() has not opened the source yet; it calls release() itself when it
    // is done.
    if (!m_playing && m_frameCount > 0)
        release();
}

void LimitedGif::play()
{
    if (!isAnimated() || m_playing)
        return;
    if (!appVisible()) {
        m_resumePending = true;
        return;
    }
    run();
}

// Leaves m_resumePending alone, because appVisibilityChanged() sets it just before calling this.
void LimitedGif::pause()
{
    m_timer.stop();
    if (m_playing) {
        m_playing = false;
        emit changed();
    }
    release();
}

void LimitedGif::toggle()
{
    if (m_playing)
        pause();
    else
        play();
}

void LimitedGif::setVisibleFraction(double fraction)
{
    const bool visible = fraction > 0.5;
    // Acts on a change only, so a picture paused by a tap stays paused while it remains visible.
    // Exactly half counts as not visible.
    if (visible == m_visible)
        return;
    m_visible = visible;
    if (visible && m_autoplay)
        play();
    else if (!visible)
        pause();
}

void LimitedGif::noteShare(double fraction)
{
    // Painted at 0.3 and 0.8 between two sweeps, the picture is judged by 0.8; if the next round
    // paints just 0.3, swept() pauses it.
    m_largestShare = std::max(m_largestShare.value_or(0.0), fraction);
    if (fraction > 0.5)
        setVisibleFraction(fraction);
}

void LimitedGif::swept()
{
    // Emptied for the next round; with nothing painted since the last sweep the visibility stays
    // as it is.
    const std::optional<double> largest = std::exchange(m_largestShare, std::nullopt);
    if (largest)
        setVisibleFraction(*largest);
}

void LimitedGif::unseen()
{
    m_largestShare.reset();
    // With the window hidden, clearing m_visible here would keep appVisibilityChanged() from
    // resuming the picture later.
    if (appVisible())
        setVisibleFraction(0);
}

void LimitedGif::appVisibilityChanged(bool visible)
{
    if (!visible) {
        // Only a playing picture is marked, so one the user had paused does not start when the
        // window returns.
        if (m_playing) {
            m_resumePending = true;
            pause();
        }
        return;
    }
    if (!m_resumePending)
        return;
    m_resumePending = false;
    if (m_visible && !m_playing && isAnimated())
        run();
}
