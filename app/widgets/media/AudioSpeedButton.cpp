/*
 * Paints the playback speed as an outlined chip and asks the playback for the next speed on a
 * click. The click changes nothing here directly: the label follows when the playback's changed
 * signal reaches refresh(). Without a playback it reads "1x" and clicks do nothing.
 */
#include "widgets/media/AudioSpeedButton.h"

#include "services/media/AudioPlayback.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

#include <cmath>

namespace AudioSpeedLook {
constexpr int kPadX = 6;
constexpr int kPadY = 2;
constexpr int kMargin = 4;

QFont font()
{
    return AppTheme::font(11, QFont::DemiBold);
}
} // namespace AudioSpeedLook

AudioSpeedButton::AudioSpeedButton(AudioPlayback *playback, QColor color, QWidget *parent)
    : QAbstractButton(parent), m_playback(playback), m_color(color)
{
    setObjectName(QStringLiteral("audio-speed"));
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab but not by a click, so pressing the chip with the mouse doesn't bring up the
    // thicker focus border.
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_playback)
            m_playback->cycleSpeed();
    });
    if (playback)
        connect(playback, &AudioPlayback::changed, this, &AudioSpeedButton::refresh);
    refresh();
}

QString AudioSpeedButton::label(double speed)
{
    if (speed == std::floor(speed))
        return QString::number(qint64(speed)) + QLatin1Char('x');
    // Fifteen significant digits hide binary rounding without padding zeros, so 1.2 reads "1.2x"
    // and not a long tail of digits.
    return QString::number(speed, 'g', 15) + QLatin1Char('x');
}

void AudioSpeedButton::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void AudioSpeedButton::refresh()
{
    const QString text = label(m_playback ? m_playback->speed() : 1.0);
    // Stops here when the label is the same, sparing a layout pass and a repaint. At construction
    // the text is still empty, so the first call goes through.
    if (text == this->text())
        return;
    setText(text);
    setAccessibleName(QStringLiteral("Playback speed ") + text);
    // The hint depends on the text: going from "1x" to "1.5x" needs a wider button.
    updateGeometry();
    update();
}

QSize AudioSpeedButton::sizeHint() const
{
    using namespace AudioSpeedLook;
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * kPadX + 2 * kMargin, metrics.height() + 2 * kPadY + 2};
}

void AudioSpeedButton::paintEvent(QPaintEvent *)
{
    using namespace AudioSpeedLook;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Takes back the outer margins that sizeHint() added, so the two must change together.
    const QSize chip = sizeHint() - QSize(2 * kMargin, 2);
    const QRectF box(QPointF(kMargin, (height() - chip.height()) / 2.0), QSizeF(chip));
    QColor border = m_color;
    border.setAlphaF(0.6);
    p.setPen(QPen(border, hasFocus() ? 2 : 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset puts a 1-pixel pen on whole pixels, keeping the border crisp.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.setFont(font());
    p.setPen(m_color);
    p.drawText(box, Qt::AlignCenter, text());
}
