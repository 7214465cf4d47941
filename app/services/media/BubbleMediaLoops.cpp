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
// Frame animations are lighter (one picture read at a time, at the size drawn).
constexpr int kMaxPainted = 40;

// What a sweep does with one entry: one not painted since the last sweep
// gets one repaint asked for it; when that does not paint it either, its
// row is off screen or the window is hidden.
enum class Verdict { Drop, Seen, Ask, Unseen };
Verdict judge(qint64 seenAt, bool &asked, qint64 now, qint64 lastSweep)
{
    if (now - seenAt > kDropAfterMs)
        return Verdict::Drop;
    if (seenAt >= lastSweep) {
        asked = false;
        return Verdict::Seen;
    }
    if (!asked) {
        asked = true;
        return Verdict::Ask;
    }
    return Verdict::Unseen;
}

template <typename Map, typename SeenAt> void dropOldest(Map &map, SeenAt seenAt)
{
    auto oldest = map.begin();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (seenAt(*it) < seenAt(*oldest))
            oldest = it;
    }
    map.erase(oldest);
}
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
    arm();
    return loop.frame;
}

std::shared_ptr<BubbleMediaLoops::Painted>
BubbleMediaLoops::painted(const QString &key, const std::function<std::shared_ptr<Painted>()> &make)
{
    auto it = m_painted.find(key);
    if (it == m_painted.end()) {
        if (m_painted.size() >= kMaxPainted)
            dropOldest(m_painted, [](const PaintedEntry &entry) { return entry.seenAt; });
        it = m_painted.insert(key, PaintedEntry{make()});
    }
    it->seenAt = m_clock.elapsed();
    it->asked = false;
    arm();
    return it->animation;
}

void BubbleMediaLoops::arm()
{
    if (!m_sweep.isActive())
        m_sweep.start();
}

bool BubbleMediaLoops::isPlaying(const QString &key) const
{
    const auto it = m_loops.constFind(key);
    return it != m_loops.cend() && (*it)->player->playbackState() == QMediaPlayer::PlayingState;
}

BubbleMediaLoops::Loop &BubbleMediaLoops::start(const QString &key, const QString &file)
{
    if (m_loops.size() >= kMaxLoops)
        dropOldest(m_loops, [](const std::shared_ptr<Loop> &loop) { return loop->seenAt; });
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
    const qint64 now = m_clock.elapsed();
    bool askRepaint = false;
    for (auto it = m_loops.begin(); it != m_loops.end();) {
        Loop &loop = **it;
        const Verdict verdict = judge(loop.seenAt, loop.asked, now, m_lastSweep);
        if (verdict == Verdict::Drop) {
            it = m_loops.erase(it);
            continue;
        }
        askRepaint |= verdict == Verdict::Ask;
        if (verdict == Verdict::Unseen && loop.player->playbackState() == QMediaPlayer::PlayingState)
            loop.player->pause();
        ++it;
    }
    // Held apart while they are told: an animation may repaint at once.
    QList<std::shared_ptr<Painted>> unseen;
    for (auto it = m_painted.begin(); it != m_painted.end();) {
        const Verdict verdict = judge(it->seenAt, it->asked, now, m_lastSweep);
        if (verdict == Verdict::Drop) {
            it = m_painted.erase(it);
            continue;
        }
        askRepaint |= verdict == Verdict::Ask;
        if (verdict == Verdict::Unseen)
            unseen.append(it->animation);
        ++it;
    }
    m_lastSweep = now;
    if (m_loops.isEmpty() && m_painted.isEmpty())
        m_sweep.stop();
    for (const std::shared_ptr<Painted> &animation : unseen)
        animation->unseen();
    if (askRepaint)
        emit changed();
}
