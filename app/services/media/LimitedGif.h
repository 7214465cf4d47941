#pragma once

#include "services/media/BubbleMediaLoops.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtGui/QImage>

#include <functional>
#include <memory>
#include <optional>

class FrameSource;
class QThreadPool;

// A GIF image (a GIF sent as a photo) played by itself, frame by frame under
// its own one-shot timer: decoded at most 540 pixels high, never faster than
// 20 ms a frame, animating only while more than half of it is on screen and
// the window is visible; a tap starts or stops it. Frames are read off the UI
// thread; only the frame shown is held.
class LimitedGif : public QObject, public BubbleMediaLoops::Painted {
    Q_OBJECT
public:
    static constexpr int kMaxHeight = 540;
    static constexpr int kFastestFrameMs = 20;
    static constexpr int kSlowedFrameMs = 100;

    // Opens the picture's frames on the decoder threads, sized by decodeSize.
    using Source = std::function<QCoro::Task<std::shared_ptr<FrameSource>>(QThreadPool *decoders)>;
    // A picture that is in memory: the bytes an operation yields.
    static Source fromBytes(std::function<QCoro::Task<QByteArray>()> bytes);

    // Starts opening the picture and decoding the first frame at once.
    LimitedGif(Source source, bool autoplay, QThreadPool *decoders);
    ~LimitedGif() override;

    // The natural size, or 540 high keeping the aspect when taller.
    static QSize decodeSize(QSize natural);
    // How long a frame declaring that duration is shown.
    static int shownDuration(int declaredMs);

    void setAutoplay(bool autoplay) { m_autoplay = autoplay; }
    // Paused, it lets its frame source go (a picture read from memory holds
    // all its bytes there) and opens it again from the first frame on play.
    void setReleasedWhilePaused(bool released);
    // More than half on screen counts as visible: becoming visible plays
    // when autoplay is set, leaving pauses.
    void setVisibleFraction(double fraction);
    // A paint showed this share of it. The same picture may be drawn in
    // several places of one view, some of them cut by its edge: more than
    // half of any of them shown makes it visible at once, while only the
    // sweep (swept) makes it invisible, by the largest share painted since.
    void noteShare(double fraction);
    void swept() override;
    // The row was not painted: off screen, unless the window is hidden
    // (that pause and its resumption follow the window itself).
    void unseen() override;
    // Ignored unless animated and not playing; while the window is hidden
    // it only remembers to play.
    void play();
    void pause();
    // A tap: pauses while playing, else plays.
    void toggle();

    const QImage &frame() const { return m_frame; }
    int frameDuration() const { return m_frameDuration; }
    int frameCount() const { return m_frameCount; }
    bool isAnimated() const { return frameCount() > 1; }
    bool isPlaying() const { return m_playing; }
    bool isVisible() const { return m_visible; }
    bool hasFailed() const { return m_failed; }
    bool isTimerActive() const { return m_timer.isActive(); }
    // Whether its frame source is open now.
    bool holdsSource() const { return m_codec != nullptr; }

signals:
    void changed();

private:
    QCoro::Task<> start();
    QCoro::Task<> nextFrame();
    QCoro::Task<> advance();
    QCoro::Task<> reopen();
    void schedule();
    // Plays from where it stands, opening its source again when it let it go.
    void run();
    void release();
    void appVisibilityChanged(bool visible);

    Source m_source;
    QThreadPool *m_decoders;
    std::shared_ptr<FrameSource> m_codec;
    int m_frameCount = 0;
    std::optional<double> m_largestShare; // painted since the last sweep
    QImage m_frame;
    int m_frameDuration = 0;
    QTimer m_timer;
    bool m_autoplay = false;
    bool m_failed = false;
    bool m_visible = false;
    bool m_playing = false;
    bool m_fetching = false;
    bool m_resumePending = false;
    bool m_releasedWhilePaused = false;
    bool m_reopening = false;
};
