#pragma once

#include <QtWidgets/QSlider>

// The video player's seek bar over the picture: the played part in white,
// what is loaded beyond it in white at 38 %, the rest in white at 12 %, and
// a handle to scrub with. Values are milliseconds.
class PlayerSeekBar : public QSlider {
    Q_OBJECT
    Q_PROPERTY(int buffered READ buffered WRITE setBuffered)
public:
    explicit PlayerSeekBar(QWidget *parent = nullptr);

    int buffered() const { return m_buffered; }
    void setBuffered(int ms);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_buffered = 0;
};
