#include "services/media/BubbleMediaLoops.h"

#include <QtCore/QUrl>
#include <QtMultimedia/QMediaPlayer>
#include <QtMultimedia/QVideoFrame>
#include <QtMultimedia/QVideoSink>

namespace BubbleMediaLoopTimes {
// How often loops are checked for being painted (a loop whose row is not
// painted pauses within two checks) …
constexpr qint64 kSweepMs = 250;
// … and is dropped with its decoder after this long.
constexpr qint64 kDropAfterMs = 15000;
// At most this many decoders live at once; the least recently seen goes first.
constexpr int kMaxLoops = 4;
} // namespace BubbleMediaLoopTimes

using namespace BubbleMediaLoopTimes;

BubbleMediaLoops::BubbleMediaLoops(QObject *parent) : QObject(parent)
{
    m_clock.start();
    m_sweep.setInterval(int(kSweepMs));
    connect(&m_sweep, &QTimer::timeout, this, &BubbleMediaLoops::sweep);
}

BubbleMediaLoops::~BubbleMediaLoops() = default;

QImage BubbleMediaLoops::frame(const QString &key, const QString &file, QSize pixels)
{
    auto it = m_loops.find(key);
    Loop &loop = it == m_loops.end() ? start(key, file) : **it;
    loop.seenAt = m_clock.elapsed();
    loop.asked = false;
    loop.pixels = pixels;
    if (loop.player->playbackState() != QMediaPlayer::PlayingState)
        loop.player->play();
    if (!m_sweep.isActive())
        m_sweep.start();
    return loop.frame;
}

bool BubbleMediaLoops::isPlaying(const QString &key) const
{
    const auto it = m_loops.constFind(key);
    return it != m_loops.cend() && (*it)->player->playbackState() == QMediaPlayer::PlayingState;
}

BubbleMediaLoops::Loop &BubbleMediaLoops::start(const QString &key, const QString &file)
{
    if (m_loops.size() >= kMaxLoops) {
        auto oldest = m_loops.begin();
        for (auto it = m_loops.begin(); it != m_loops.end(); ++it) {
            if ((*it)->seenAt < (*oldest)->seenAt)
                oldest = it;
        }
        m_loops.erase(oldest);
    }
    auto loop = std::make_shared<Loop>();
    loop->player = std::make_unique<QMediaPlayer>();
    loop->sink = std::make_unique<QVideoSink>();
    // Muted: no audio output is attached at all.
    loop->player->setVideoSink(loop->sink.get());
    loop->player->setLoops(QMediaPlayer::Infinite);
    loop->player->setSource(QUrl::fromLocalFile(file));
    std::weak_ptr<Loop> weak = loop;
    connect(loop->sink.get(), &QVideoSink::videoFrameChanged, this, [this, weak](const QVideoFrame &frame) {
        const std::shared_ptr<Loop> held = weak.lock();
        if (!held || !frame.isValid())
            return;
        const QImage image = frame.toImage();
        held->frame = held->pixels.isEmpty() ? image
                                             : image.scaled(held->pixels, Qt::KeepAspectRatioByExpanding,
                                                            Qt::SmoothTransformation);
        emit changed();
    });
    m_loops.insert(key, loop);
    return *loop;
}

void BubbleMediaLoops::sweep()
{
    // A loop not painted since the last sweep gets one repaint asked for it;
    // when that does not paint it either, its row is off screen or the window
    // is hidden: it pauses.
    const qint64 now = m_clock.elapsed();
    bool askRepaint = false;
    for (auto it = m_loops.begin(); it != m_loops.end();) {
        Loop &loop = **it;
        if (now - loop.seenAt > kDropAfterMs) {
            it = m_loops.erase(it);
            continue;
        }
        if (loop.seenAt >= m_lastSweep) {
            loop.asked = false;
        } else if (!loop.asked) {
            loop.asked = true;
            askRepaint = true;
        } else if (loop.player->playbackState() == QMediaPlayer::PlayingState) {
            loop.player->pause();
        }
        ++it;
    }
    m_lastSweep = now;
    if (m_loops.isEmpty())
        m_sweep.stop();
    if (askRepaint)
        emit changed();
}
