#pragma once

#include <QtCore/QList>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class QPainter;

// The bars of a voice note, the played part in the colour and the rest
// faint: the recorder's bar, the voice bubble and secret media draw it
// alike. As wide as its parent gives it and `height` high.
class VoiceWaveform : public QWidget {
    Q_OBJECT
public:
    VoiceWaveform(QList<int> bars, double played, QColor color, qreal height, QWidget *parent = nullptr);

    void setBars(const QList<int> &bars);
    void setPlayed(double played);
    void setColor(const QColor &color);
    const QList<int> &bars() const { return m_bars; }
    double played() const { return m_played; }

    // One round-capped line per bar (0..31), centred in its slot: the bars
    // whose middle lies within the played fraction in the colour, the others
    // at 35 %. Nothing for no bars.
    static void paint(QPainter *painter, const QRectF &box, const QList<int> &bars, double played,
                      const QColor &color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<int> m_bars;
    double m_played = 0;
    QColor m_color;
    qreal m_height = 0;
};
