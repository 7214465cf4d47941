#pragma once

#include "features/viewers/VideoSource.h"
#include "services/media/VideoPositions.h"
#include "services/media/VideoProgressSync.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MediaPlayer;
class OneShot;
class PlayerSeekBar;
class QLabel;
class QPainter;
class QTimer;
class QToolButton;
class WidgetFade;

// The one in-app video player: the picture with fading controls over it
// (play and pause, a seek bar with times, mute, speed, quality, full screen),
// keyboard shortcuts, tap, double-tap and drag gestures, and the resume
// notice. It opens its source, resumes the position saved for its resume key
// (locally and, for server media, on the server), saves the position while
// playing, recovers from a failed start once with a fresh address, and shows
// the failure with Retry.
class KestranoPlayer : public QWidget {
    Q_OBJECT
public:
    using us = std::chrono::microseconds;
    using OpenOutside = std::function<QCoro::Task<QString>()>;

    struct Options {
        VideoSource source;
        std::optional<QString> resumeKey;
        std::optional<QString> mediaId;
        bool embedded = false;
        QString title;
        QList<QWidget *> actions; // the player takes them into its top bar
        OpenOutside openOutside;
    };

    static constexpr int kFileOpenLimitMs = 15000;
    static constexpr int kResumeWaitMs = 3000;
    static constexpr int kHideAfterMs = 3000;
    static constexpr int kResumeChipMs = 6000;
    static constexpr int kControlsFadeMs = 200;

    explicit KestranoPlayer(Options options, QWidget *parent = nullptr);
    ~KestranoPlayer() override;

    void togglePlay();
    void seekBy(us amount);
    void seekTo(us position);
    void pause();
    void retry();
    void setSpeed(double speed);
    void setVolume(double volume);
    void toggleMute();
    void toggleFullScreen();

    bool isReady() const;
    bool isPlaying() const;
    us position() const;
    us duration() const;
    double speed() const { return m_speed; }
    double volume() const { return m_volume; }
    bool isFullScreen() const { return m_fullScreen; }
    bool pictureInPicture() const { return m_pip; }
    bool controlsVisible() const { return m_controlsVisible; }
    const std::optional<QString> &error() const { return m_error; }
    std::optional<us> resumedAt() const { return m_resumedAt; }
    const VideoSource &source() const { return m_source; }
    MediaPlayer *controller() const { return m_controller; }

signals:
    // Close, or Escape outside full screen, of a player with its own page.
    void closeRequested();
    // The picture, the state or the controls changed.
    void stateChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Ripple { None, Back, Forward };

    void buildControls();
    void layoutControls();
    void refreshControls();
    // Shows, places and names what is drawn over the picture now.
    void syncOverlays();
    void paintRipple(QPainter &painter, const QRectF &box) const;
    QString rippleLabel() const;
    // The seek target, the duration and the distance, while a drag seeks.
    QString dragLabel() const;
    QCoro::Task<> open(std::optional<us> start);
    void reopen(std::optional<us> start);
    MediaPlayer *makeController();
    void dropController();
    QCoro::Task<> failed();
    QCoro::Task<> runOutside();
    void changed();
    void showControls();
    void scheduleHide();
    void showResumed(us position);
    void doubleTap(qreal x);
    void dragSeek(qreal distance);
    void close();
    void followWindowState();
    std::shared_ptr<OneShot> gate();

    Options m_options;
    VideoSource m_source;
    QList<VideoQuality> m_qualities;
    MediaPlayer *m_controller = nullptr;
    bool m_initialised = false;
    bool m_opened = false;
    bool m_refreshed = false;
    std::optional<QString> m_error;
    bool m_controlsVisible = true;
    bool m_wasPlaying = false;
    bool m_fullScreen = false;
    bool m_madeFullScreen = false;
    bool m_pip = false;
    bool m_background = true;
    bool m_pausedAway = false;
    double m_speed = 1.0;
    double m_volume = 1.0;
    double m_volumeBeforeMute = 1.0;
    Ripple m_ripple = Ripple::None;
    int m_rippleSeconds = 0;
    std::optional<us> m_dragStart;
    std::optional<us> m_dragTarget;
    qreal m_dragDistance = 0;
    std::optional<QPointF> m_pressAt;
    bool m_dragging = false;
    std::optional<us> m_resumedAt;
    VideoProgressSync m_sync;
    ProgressWriter m_writer;
    QImage m_frame;
    QList<std::weak_ptr<OneShot>> m_gates;
    QPointer<QWidget> m_watchedWindow;

    QTimer *m_hideTimer = nullptr;
    QTimer *m_rippleTimer = nullptr;
    QTimer *m_resumeTimer = nullptr;
    QTimer *m_tapTimer = nullptr;
    QWidget *m_topBar = nullptr;
    QWidget *m_bottomBar = nullptr;
    QWidget *m_errorBox = nullptr;
    QWidget *m_resumeChip = nullptr;
    QLabel *m_resumeText = nullptr;
    QLabel *m_errorText = nullptr;
    QToolButton *m_outsideButton = nullptr;
    QToolButton *m_centrePlay = nullptr;
    QToolButton *m_playButton = nullptr;
    QToolButton *m_muteButton = nullptr;
    QToolButton *m_speedButton = nullptr;
    QToolButton *m_fullButton = nullptr;
    PlayerSeekBar *m_seekBar = nullptr;
    QLabel *m_positionText = nullptr;
    QLabel *m_durationText = nullptr;
    bool m_seekBarHeld = false;
    WidgetFade *m_topFade = nullptr;
    WidgetFade *m_bottomFade = nullptr;
    WidgetFade *m_centreFade = nullptr;
    QWidget *m_gestures = nullptr;    // "player-gestures"
    QWidget *m_buffering = nullptr;   // "player-buffering"
    QWidget *m_rippleMark = nullptr;  // "ripple-forward" or "ripple-back"
    QWidget *m_centreLabel = nullptr; // "player-centre-label"
};
