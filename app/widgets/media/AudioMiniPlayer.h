#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class AudioPlayback;
class AudioSpeedButton;
class QToolButton;

// The strip over a conversation that shows the voice note or track the
// account's shared playback holds, wherever it was started: play and pause,
// the title and where it stands, the speed and stop, over a thin progress
// line. Nothing shows while no audio is current.
class AudioMiniPlayer : public QWidget {
    Q_OBJECT
public:
    explicit AudioMiniPlayer(AudioPlayback *playback, QWidget *parent = nullptr);

    // What the strip shows now (also its accessible text).
    QString title() const;
    QString subtitle() const;
    // Position over duration, 0..1; 0 while the duration is unknown.
    double progress() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    QRectF textBox() const;

    QPointer<AudioPlayback> m_playback;
    QToolButton *m_toggle = nullptr;
    AudioSpeedButton *m_speed = nullptr;
    QToolButton *m_stop = nullptr;
    bool m_playing = false;
};
