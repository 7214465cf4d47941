#pragma once

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>

class AudioPlayback;

// The small chip that shows the shared playback's speed ("1x", "1.5x",
// "2x") and moves it to the next one when pressed.
class AudioSpeedButton : public QAbstractButton {
    Q_OBJECT
public:
    AudioSpeedButton(AudioPlayback *playback, QColor color, QWidget *parent = nullptr);

    // The speed as a whole number when it is one, else in its shortest
    // decimal form, followed by "x".
    static QString label(double speed);

    void setColor(const QColor &color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QPointer<AudioPlayback> m_playback;
    QColor m_color;
};
