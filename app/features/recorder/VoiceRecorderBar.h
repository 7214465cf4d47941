#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class MediaPlayer;
class QLabel;
class QSpacerItem;
class QToolButton;
class VoiceRecording;
class VoiceWaveform;

// The row that stands in place of the composer's text field while a voice
// note is recorded: the slide and lock hints while the press lasts, the live
// levels with pause and stop when locked, and the preview with its own
// player and waveform. It has no send button: the main button beside it
// sends.
class VoiceRecorderBar : public QWidget {
    Q_OBJECT
public:
    explicit VoiceRecorderBar(VoiceRecording *recording, QWidget *parent = nullptr);
    ~VoiceRecorderBar() override;

    // "m:ss" of a duration (minutes unpadded, no hours).
    static QString clock(std::chrono::microseconds elapsed);
    bool previewPlaying() const { return m_playing; }
    // The hints' opacities for a drag offset (slide hint, lock hint).
    static std::pair<double, double> hintOpacities(QPoint drag);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void restyle();
    void togglePlay();
    void stopPreview();
    void spaceFor(bool holding, bool locked, bool preview);

    QPointer<VoiceRecording> m_recording;
    QToolButton *m_delete;
    QWidget *m_dot;
    QLabel *m_timer;
    QWidget *m_hint;
    QLabel *m_lock;
    VoiceWaveform *m_levels;
    QToolButton *m_pause;
    QToolButton *m_stop;
    QToolButton *m_listen;
    VoiceWaveform *m_wave;
    // The gaps between the parts differ from stage to stage.
    QSpacerItem *m_leadGap = nullptr;
    QSpacerItem *m_dotGap = nullptr;
    QSpacerItem *m_waveGap = nullptr;
    QSpacerItem *m_timerGap = nullptr;
    MediaPlayer *m_player = nullptr;
    bool m_playing = false;
    qint64 m_position = 0;
};
