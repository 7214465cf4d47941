#include "features/viewers/PlayerSeekBar.h"

#include <QtGui/QPainter>
#include <QtWidgets/QStyleOptionSlider>

#include <algorithm>
#include <utility>

namespace {
constexpr int kGroove = 4;
constexpr int kHandle = 12;
} // namespace

PlayerSeekBar::PlayerSeekBar(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    // The sheet gives the groove and the handle their places (and the
    // scrubbing its hit areas); this bar paints them, over whatever
    // background a sheet gives the slider.
    setStyleSheet(QStringLiteral("QSlider { padding: 12px 0; } QSlider::groove:horizontal { height: %1px; "
                                 "background: transparent; } QSlider::sub-page:horizontal, "
                                 "QSlider::add-page:horizontal { background: transparent; } "
                                 "QSlider::handle:horizontal { background: transparent; width: %2px; "
                                 "margin: -4px 0; }")
                      .arg(kGroove)
                      .arg(kHandle));
}

void PlayerSeekBar::setBuffered(int ms)
{
    if (ms == m_buffered)
        return;
    m_buffered = ms;
    update();
}

void PlayerSeekBar::paintEvent(QPaintEvent *event)
{
    QSlider::paintEvent(event);
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRectF handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const QRectF bar(groove.left(), groove.center().y() - kGroove / 2.0 + 0.5, groove.width(), kGroove);
    // The loaded part ends where the handle's middle would stand at it, as
    // the played part does; loaded to the end fills the whole groove.
    qreal loadedEnd = bar.left();
    const int loaded = std::clamp(m_buffered, minimum(), maximum());
    if (maximum() > minimum() && loaded > minimum())
        loadedEnd = loaded >= maximum() ? bar.right()
                                        : bar.left() + kHandle / 2.0 +
                                              QStyle::sliderPositionFromValue(minimum(), maximum(), loaded,
                                                                              groove.width() - kHandle);
    const qreal playedEnd = handle.center().x();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // One rounded groove in three shades, cut where each part ends.
    const std::pair<QRectF, QColor> parts[] = {
        {QRectF(bar.left(), 0, playedEnd - bar.left(), height()), Qt::white},
        {QRectF(playedEnd, 0, std::max(0.0, loadedEnd - playedEnd), height()), QColor(255, 255, 255, 97)},
        {QRectF(std::max(playedEnd, loadedEnd), 0, bar.right() - std::max(playedEnd, loadedEnd), height()),
         QColor(255, 255, 255, 31)}};
    for (const auto &[part, colour] : parts) {
        painter.setClipRect(part);
        painter.setBrush(colour);
        painter.drawRoundedRect(bar, kGroove / 2.0, kGroove / 2.0);
    }
    painter.setClipping(false);
    painter.setBrush(Qt::white);
    painter.drawEllipse(
        QRectF(handle.center().x() - kHandle / 2.0, bar.center().y() - kHandle / 2.0, kHandle, kHandle));
}
