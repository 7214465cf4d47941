/*
 * Keeps at most one player and hands out its current frame to whoever asks with the matching key.
 * play() and playFile() each build a key and a way to open the frames; start() keeps or replaces
 * the LimitedGif accordingly. The player's changed signal is filtered into frameChanged(), after
 * which frame() or fileFrame() gives the new image.
 */
#include "services/media/HoverPicture.h"

#include "services/media/CachedImage.h"
#include "services/media/FrameSource.h"
#include "services/media/LimitedGif.h"

namespace HoverPictureSource {

QCoro::Task<std::shared_ptr<FrameSource>> open(QString url, QSize pixels, QThreadPool *decoders)
{
    const QByteArray bytes = co_await CachedImage::bytes(url);
    co_return co_await FrameSource::open(
        bytes, [pixels](QSize natural) { return CachedImage::fittedSize(natural, pixels); }, decoders);
}

} // namespace HoverPictureSource

HoverPicture::HoverPicture(QObject *parent) : QObject(parent)
{
}

HoverPicture::~HoverPicture() = default;

void HoverPicture::play(const QString &url, QSize pixels)
{
    start(url, pixels,
          [url, pixels](QThreadPool *decoders) { return HoverPictureSource::open(url, pixels, decoders); });
}

void HoverPicture::playFile(const QString &path, QSize pixels)
{
    // An empty path must give an empty key, not a bare "file:", or start() would not stop.
    start(path.isEmpty() ? QString() : QStringLiteral("file:") + path, pixels,
          [path, pixels](QThreadPool *decoders) {
              return FrameSource::openFile(
                  path, [pixels](QSize natural) { return CachedImage::fittedSize(natural, pixels); },
                  decoders);
          });
}

void HoverPicture::start(const QString &key, QSize pixels, LimitedGif::Source source)
{
    if (key.isEmpty()) {
        stop();
        return;
    }
    // The size counts as well: the same picture at other pixels is opened and decoded anew.
    if (m_player && key == m_url && pixels == m_pixels)
        return;
    // Must come before the assignments below, since stop() clears the key and the size.
    stop();
    m_url = key;
    m_pixels = pixels;
    m_player = std::make_unique<LimitedGif>(std::move(source), true, &CachedImage::decoders());
    connect(m_player.get(), &LimitedGif::changed, this, [this] {
        // Told of pauses as well: only a new frame counts and repaints.
        const QImage &frame = m_player->frame();
        if (!m_player->isAnimated() || frame.isNull() || frame.cacheKey() == m_frameKey)
            return;
        // Each new image has its own cacheKey(), so a signal for play or pause finds the key
        // unchanged and is dropped above.
        m_frameKey = frame.cacheKey();
        ++m_shown;
        emit frameChanged();
    });
    // The player autoplays only while more than half visible; without this it would stay on its
    // first frame.
    m_player->setVisibleFraction(1.0);
}

void HoverPicture::stop()
{
    if (!m_player)
        return;
    // Noted before the reset, while the signal goes out last: a slot that calls frame() then
    // already gets a null image.
    const bool shown = m_shown > 0;
    m_player.reset();
    m_url.clear();
    m_pixels = {};
    m_shown = 0;
    m_frameKey = 0;
    // The view goes back to the still picture.
    if (shown)
        emit frameChanged();
}

QImage HoverPicture::frame(const QString &url) const
{
    return frameOf(url);
}

QImage HoverPicture::fileFrame(const QString &path) const
{
    return frameOf(QStringLiteral("file:") + path);
}

QImage HoverPicture::frameOf(const QString &key) const
{
    if (!m_player || key != m_url || !m_player->isAnimated())
        return {};
    return m_player->frame();
}

bool HoverPicture::isPlaying() const
{
    return m_player && m_player->isPlaying();
}
