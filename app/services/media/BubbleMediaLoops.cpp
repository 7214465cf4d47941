#include "services/media/BubbleMediaLoops.h"

#include "core/MediaEngine.h"
#include "core/text/AppVisibility.h"
#include "services/media/AutoplayAction.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QPointer>

namespace BubbleMediaLoopTimes {
// How often loops are checked for being painted (a loop whose row is not
// painted pauses or stops within two checks) …
constexpr qint64 kSweepMs = 250;
// … and a GIF's is dropped with its decoder after this long.
constexpr qint64 kDropAfterMs = 15000;
// At most this many decoders live at once; the least recently seen goes first.
constexpr int kMaxLoops = 4;
// Frame animations are lighter (one picture read at a time, at the size drawn).
constexpr int kMaxPainted = 40;
// How long a round video may take to open before it counts as failed.
constexpr std::chrono::milliseconds kOpenLimit{15000};

// Previews starting or running, over every thread open in the app.
int &previewCount()
{
    static int count = 0;
    return count;
}

bool opened(const MediaPlayer &player)
{
    return player.mediaStatus() == MediaPlayer::LoadedMedia ||
           player.mediaStatus() == MediaPlayer::BufferedMedia;
}

bool broken(const MediaPlayer &player)
{
    return player.error() != MediaPlayer::NoError || player.mediaStatus() == MediaPlayer::InvalidMedia;
}
} // namespace BubbleMediaLoopTimes

using namespace BubbleMediaLoopTimes;

struct BubbleMediaLoops::Loop {
    Kind kind = Kind::Gif;
    std::unique_ptr<MediaPlayer> player; // with sound for round videos only
    QImage frame;
    QSize pixels;
    qint64 seenAt = 0;  // ms on m_clock
    bool asked = false; // a repaint was asked for it and has not painted it yet
};

BubbleMediaLoops::BubbleMediaLoops(QObject *parent) : QObject(parent)
{
    m_clock.start();
    m_sweep.setInterval(int(kSweepMs));
    connect(&m_sweep, &QTimer::timeout, this, &BubbleMediaLoops::sweep);
    // Hidden, every preview stops; shown again, the rows judge anew.
    connect(&AppVisibility::instance(), &AppVisibility::changed, this, [this](bool visible) {
        if (!visible)
            dropPreviews();
        emit changed();
    });
}

BubbleMediaLoops::~BubbleMediaLoops()
{
    for (auto it = m_loops.begin(); it != m_loops.end();)
        it = drop(it);
}

int BubbleMediaLoops::activePreviews()
{
    return previewCount();
}

QImage BubbleMediaLoops::frame(const QString &key, const QString &file, QSize pixels, bool play, bool shown)
{
    auto it = m_loops.find(key);
    if (!shown) {
        // Half on screen or less: a GIF holds no player, and comes back from
        // its first frame.
        if (it != m_loops.end() && (*it)->kind == Kind::Gif)
            drop(it);
        return {};
    }
    if (it == m_loops.end() && (!play || m_failed.contains(key)))
        return {};
    Loop &loop = seen(it == m_loops.end() ? start(key, QUrl::fromLocalFile(file), Kind::Gif) : **it, pixels);
    const bool playing = loop.player->playbackState() == MediaPlayer::PlayingState;
    if (play && !playing)
        loop.player->play();
    else if (!play && playing)
        loop.player->pause();
    if (!m_sweep.isActive())
        m_sweep.start();
    return loop.frame;
}

bool BubbleMediaLoops::isPlaying(const QString &key) const
{
    const auto it = m_loops.constFind(key);
    return it != m_loops.cend() && (*it)->player->playbackState() == MediaPlayer::PlayingState;
}

BubbleMediaLoops::Preview BubbleMediaLoops::preview(const QString &key, const QString &file, QSize pixels,
                                                    double visible, bool allowed)
{
    Preview out;
    if (m_failed.contains(key)) {
        out.failed = true;
        return out;
    }
    const auto it = m_loops.find(key);
    // A preview holds its slot from its start on.
    const bool held = it != m_loops.end() && (*it)->kind == Kind::Preview;
    const bool mayStart = allowed && previewCount() < kMaxPreviews && appVisible();
    switch (Autoplay::decide(visible, mayStart, held, held)) {
    case AutoplayAction::Stop:
        // Its slot freed, the rows painted before it get their turn.
        drop(it);
        emit changed();
        return out;
    case AutoplayAction::None:
        if (held) {
            Loop &loop = seen(**it, pixels);
            out.frame = loop.frame;
            out.running = !loop.frame.isNull();
            out.starting = !out.running;
        }
        return out;
    case AutoplayAction::Start:
        break;
    }
    Loop &loop = seen(start(key, QUrl::fromLocalFile(file), Kind::Preview), pixels);
    loop.player->play();
    if (!m_sweep.isActive())
        m_sweep.start();
    out.starting = true;
    return out;
}

void BubbleMediaLoops::stopPreview(const QString &key)
{
    const auto it = m_loops.find(key);
    if (it != m_loops.end() && (*it)->kind == Kind::Preview) {
        drop(it);
        emit changed();
    }
}

void BubbleMediaLoops::dropPreviews()
{
    for (auto it = m_loops.begin(); it != m_loops.end();) {
        if ((*it)->kind == Kind::Preview)
            it = drop(it);
        else
            ++it;
    }
}

BubbleMediaLoops::Clip BubbleMediaLoops::clip(const QString &key, QSize pixels)
{
    Clip out;
    const auto marked = m_clipMarks.find(key);
    const ClipMark mark = marked == m_clipMarks.end() ? ClipMark() : *marked;
    if (marked != m_clipMarks.end())
        marked->seenAt = m_clock.elapsed();
    out.loading = mark.loading;
    out.failed = mark.failed;
    const auto it = m_loops.find(key);
    if (it == m_loops.end() || (*it)->kind != Kind::Clip)
        return out;
    Loop &loop = seen(**it, pixels);
    out.frame = loop.frame;
    out.ready = !mark.loading && opened(*loop.player);
    out.playing = loop.player->playbackState() == MediaPlayer::PlayingState;
    out.position = std::chrono::milliseconds(loop.player->position());
    out.duration = std::chrono::milliseconds(loop.player->duration());
    return out;
}

bool BubbleMediaLoops::hasClipPlayer(const QString &key) const
{
    const auto it = m_loops.constFind(key);
    return it != m_loops.cend() && (*it)->kind == Kind::Clip && !m_clipMarks.value(key).loading;
}

void BubbleMediaLoops::markClip(const QString &key, bool loading, bool failed)
{
    if (!loading && !failed)
        m_clipMarks.remove(key);
    else
        m_clipMarks.insert(key, {loading, failed, m_clock.elapsed()});
    if (loading && !m_sweep.isActive())
        m_sweep.start();
    emit changed();
}

QCoro::Task<bool> BubbleMediaLoops::openClip(QString key, QUrl source)
{
    const auto old = m_loops.find(key);
    if (old != m_loops.end())
        drop(old);
    seen(start(key, source, Kind::Clip), {});
    if (!m_sweep.isActive())
        m_sweep.start();
    // Held here: the loop may leave the table (its row went) while it opens.
    const std::shared_ptr<Loop> loop = m_loops.value(key);
    QPointer<BubbleMediaLoops> self(this);
    QElapsedTimer waited;
    waited.start();
    auto stillHere = [&] { return self && m_loops.value(key) == loop; };
    while (stillHere() && !opened(*loop->player) && !broken(*loop->player)) {
        const auto left = kOpenLimit - std::chrono::milliseconds(waited.elapsed());
        if (left.count() <= 0)
            break;
        co_await qCoro(loop->player.get(), &MediaPlayer::mediaStatusChanged,
                       std::min(left, std::chrono::milliseconds(250)));
    }
    if (!stillHere())
        co_return false;
    if (!opened(*loop->player)) {
        drop(m_loops.find(key));
        co_return false;
    }
    co_return true;
}

void BubbleMediaLoops::playClip(const QString &key)
{
    const auto it = m_loops.find(key);
    if (it != m_loops.end() && (*it)->kind == Kind::Clip)
        (*it)->player->play();
    emit changed();
}

void BubbleMediaLoops::toggleClip(const QString &key)
{
    const auto it = m_loops.find(key);
    if (it == m_loops.end() || (*it)->kind != Kind::Clip)
        return;
    MediaPlayer &player = *(*it)->player;
    if (player.playbackState() == MediaPlayer::PlayingState)
        player.pause();
    else
        player.play();
    emit changed();
}

BubbleMediaLoops::Loop &BubbleMediaLoops::start(const QString &key, const QUrl &source, Kind kind)
{
    if (m_loops.size() >= kMaxLoops) {
        auto oldest = m_loops.begin();
        for (auto it = m_loops.begin(); it != m_loops.end(); ++it) {
            if ((*it)->seenAt < (*oldest)->seenAt)
                oldest = it;
        }
        drop(oldest);
    }
    auto loop = std::make_shared<Loop>();
    loop->kind = kind;
    // A round video plays once, with sound; the others are muted: no audio
    // output at all.
    loop->player.reset(MediaEngine::get().newPlayer(kind == Kind::Clip
                                                        ? MediaPlayer::Pictures | MediaPlayer::Sound
                                                        : MediaPlayer::Outputs(MediaPlayer::Pictures),
                                                    nullptr));
    if (kind == Kind::Clip) {
        connect(loop->player.get(), &MediaPlayer::playbackStateChanged, this, &BubbleMediaLoops::changed);
    } else {
        loop->player->setLoops(MediaPlayer::Infinite);
    }
    if (kind == Kind::Preview)
        ++previewCount();
    if (kind != Kind::Clip) {
        // A video that cannot be played never tries again, even when it
        // scrolls out and back. Not from inside the player's own call.
        auto failed = [this, key] {
            m_failed.insert(key);
            if (const auto it = m_loops.find(key); it != m_loops.end())
                drop(it);
            emit changed();
        };
        connect(loop->player.get(), &MediaPlayer::errorOccurred, this, failed, Qt::QueuedConnection);
        connect(
            loop->player.get(), &MediaPlayer::mediaStatusChanged, this,
            [failed](MediaPlayer::MediaStatus status) {
                if (status == MediaPlayer::InvalidMedia)
                    failed();
            },
            Qt::QueuedConnection);
    }
    loop->player->setSource(source);
    std::weak_ptr<Loop> weak = loop;
    connect(
        loop->player.get(), &MediaPlayer::videoFrameChanged, this, [this, weak, key](const QImage &image) {
            const std::shared_ptr<Loop> held = weak.lock();
            if (!held || image.isNull())
                return;
            held->frame = held->pixels.isEmpty() ? image
                                                 : image.scaled(held->pixels, Qt::KeepAspectRatioByExpanding,
                                                                Qt::SmoothTransformation);
            emit frameReady(key);
        });
    m_loops.insert(key, loop);
    return *loop;
}

BubbleMediaLoops::Loop &BubbleMediaLoops::seen(Loop &loop, QSize pixels)
{
    loop.seenAt = m_clock.elapsed();
    loop.asked = false;
    loop.pixels = pixels;
    return loop;
}

BubbleMediaLoops::Loops::iterator BubbleMediaLoops::drop(Loops::iterator it)
{
    Loop &loop = **it;
    if (loop.kind == Kind::Preview)
        --previewCount();
    // Whoever still holds the loop (an opening round video) holds a
    // stopped player.
    loop.player->disconnect(this);
    loop.player->stop();
    return m_loops.erase(it);
}

void BubbleMediaLoops::sweep()
{
    // A loop not painted since the last sweep gets one repaint asked for it;
    // when that does not paint it either, its row is off screen or the window
    // is hidden: a preview stops; a GIF and a round video go with their row,
    // while the window is hidden a GIF pauses (and a round video's sound
    // plays on).
    const qint64 now = m_clock.elapsed();
    bool askRepaint = false;
    for (auto it = m_loops.begin(); it != m_loops.end();) {
        Loop &loop = **it;
        // A GIF kept paused while the window is hidden goes after a while.
        if (loop.kind == Kind::Gif && now - loop.seenAt > kDropAfterMs) {
            it = drop(it);
            continue;
        }
        if (loop.seenAt >= m_lastSweep) {
            loop.asked = false;
        } else if (!loop.asked) {
            loop.asked = true;
            askRepaint = true;
        } else if (loop.kind == Kind::Preview || appVisible()) {
            m_clipMarks.remove(it.key());
            it = drop(it);
            askRepaint = true; // a freed preview slot may start another
            continue;
        } else if (loop.kind == Kind::Gif && loop.player->playbackState() == MediaPlayer::PlayingState) {
            loop.player->pause();
        }
        ++it;
    }
    // A round video being opened shows a turning spinner; one whose row is
    // no longer painted forgets it was opening.
    for (auto it = m_clipMarks.begin(); it != m_clipMarks.end();) {
        if (!it->loading) {
            ++it;
            continue;
        }
        askRepaint = true;
        if (it->seenAt < m_lastSweep - kSweepMs && appVisible())
            it = m_clipMarks.erase(it);
        else
            ++it;
    }
    askRepaint |= sweepPainted(now);
    m_lastSweep = now;
    if (m_loops.isEmpty() && m_painted.isEmpty() && !askRepaint)
        m_sweep.stop();
    if (askRepaint)
        emit changed();
}

std::shared_ptr<BubbleMediaLoops::Painted>
BubbleMediaLoops::painted(const QString &key, const std::function<std::shared_ptr<Painted>()> &make)
{
    auto it = m_painted.find(key);
    if (it == m_painted.end()) {
        if (m_painted.size() >= kMaxPainted) {
            auto oldest = m_painted.begin();
            for (auto at = m_painted.begin(); at != m_painted.end(); ++at) {
                if (at->seenAt < oldest->seenAt)
                    oldest = at;
            }
            m_painted.erase(oldest);
        }
        it = m_painted.insert(key, PaintedEntry{make()});
    }
    it->seenAt = m_clock.elapsed();
    it->asked = false;
    if (!m_sweep.isActive())
        m_sweep.start();
    return it->animation;
}

bool BubbleMediaLoops::sweepPainted(qint64 now)
{
    // The same rule as the loops': one repaint asked, then it is off screen.
    bool askRepaint = false;
    // Held apart while they are told: an animation may repaint at once.
    QList<std::shared_ptr<Painted>> unseen;
    QList<std::shared_ptr<Painted>> asked;
    QList<std::shared_ptr<Painted>> seen;
    for (auto it = m_painted.begin(); it != m_painted.end();) {
        if (now - it->seenAt > kDropAfterMs) {
            it = m_painted.erase(it);
            continue;
        }
        if (it->seenAt >= m_lastSweep) {
            it->asked = false;
            seen.append(it->animation);
        } else if (!it->asked) {
            it->asked = true;
            askRepaint = true;
            asked.append(it->animation);
        } else {
            unseen.append(it->animation);
        }
        ++it;
    }
    for (const std::shared_ptr<Painted> &animation : seen)
        animation->swept();
    for (const std::shared_ptr<Painted> &animation : unseen)
        animation->unseen();
    for (const std::shared_ptr<Painted> &animation : asked)
        animation->repaintAsked();
    return askRepaint;
}
