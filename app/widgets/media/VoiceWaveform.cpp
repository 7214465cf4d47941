/*
 * Draws a row of level bars coloured up to the played fraction. The setters store a value and
 * schedule a repaint only if it differs; paintEvent() passes the state to the static paint(),
 * which needs no widget and can draw into any painter.
 */
#include "widgets/media/VoiceWaveform.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

VoiceWaveform::VoiceWaveform(QList<int> bars, double played, QColor color, qreal height, QWidget *parent)
    : QWidget(parent), m_bars(std::move(bars)), m_played(std::clamp(played, 0.0, 1.0)), m_color(color),
      m_height(height)
{
    setObjectName(QStringLiteral("voice-waveform"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Rounded up so that a fractional height isn't cut off; painting still uses the exact value.
    setFixedHeight(int(std::ceil(height)));
}

void VoiceWaveform::setBars(const QList<int> &bars)
{
    if (bars == m_bars)
        return;
    m_bars = bars;
    update();
}

void VoiceWaveform::setPlayed(double played)
{
    // Clamped before the comparison, so 1.2 after 1.0 causes no repaint.
    played = std::clamp(played, 0.0, 1.0);
    if (played == m_played)
        return;
    m_played = played;
    update();
}

void VoiceWaveform::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

QSize VoiceWaveform::sizeHint() const
{
    return {int(m_bars.size()) * 4, int(std::ceil(m_height))};
}

void VoiceWaveform::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(&painter, QRectF(0, 0, width(), m_height), m_bars, m_played, m_color);
}

void VoiceWaveform::paint(QPainter *p, const QRectF &box, const QList<int> &bars, double played,
                          const QColor &color)
{
    if (bars.isEmpty() || box.width() <= 0)
        return;
    const qreal count = qreal(bars.size());
    const qreal slot = box.width() / count;
    // A slot of 4 pixels gives a stroke of 2.4; slots over 5 stay at 3, and very narrow ones keep
    // a visible 1.
    const qreal stroke = std::clamp(0.6 * slot, 1.0, 3.0);
    const double shown = std::clamp(played, 0.0, 1.0);
    QColor faint = color;
    // Scales the colour's own alpha, so a translucent colour fades in proportion.
    faint.setAlphaF(color.alphaF() * 0.35);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap);
    for (qsizetype i = 0; i < bars.size(); ++i) {
        const qreal level = std::clamp(bars[i], 0, 31) / 31.0;
        // The round caps add half the stroke at each end: the line is
        // shortened by that much so the bar keeps its height.
        const qreal height = std::max(stroke, level * box.height());
        const qreal x = box.left() + (qreal(i) + 0.5) * slot;
        const qreal half = std::max<qreal>(0, height - stroke) / 2;
        // With 10 bars and 0.25 played, bar 2 has its middle at 2.5 / 10 = 0.25 and is the last
        // one coloured.
        pen.setColor((qreal(i) + 0.5) / count <= shown ? color : faint);
        p->setPen(pen);
        if (half > 0)
            p->drawLine(QPointF(x, box.center().y() - half), QPointF(x, box.center().y() + half));
        else
            p->drawPoint(QPointF(x, box.center().y())); // a silent bar is a dot

    }
    p->restore();
}
