#include "widgets/settings/SwitchBox.h"

#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

namespace {

constexpr int kTrackWidth = 40;
constexpr int kTrackHeight = 22;
constexpr int kKnobMargin = 3;

} // namespace

QSize SwitchBox::size()
{
    return {kTrackWidth + 4, kTrackHeight + 4};
}

void SwitchBox::paint(QPainter &p, const QRectF &box, bool on, bool enabled)
{
    const AppColors &c = colors();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(QPointF(box.center().x() - kTrackWidth / 2.0, box.center().y() - kTrackHeight / 2.0),
                       QSizeF(kTrackWidth, kTrackHeight));
    QColor fill = c.accent;
    if (!on) {
        fill = c.textMuted;
        fill.setAlphaF(0.5f);
    }
    // Disabled, it fades only a little and mostly by its knob: faded much,
    // an "on" track sinks into a dark background and reads as "off".
    if (!enabled)
        fill.setAlphaF(fill.alphaF() * 0.8f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    const qreal knob = kTrackHeight - 2 * kKnobMargin;
    const qreal x = on ? track.right() - kKnobMargin - knob : track.left() + kKnobMargin;
    QColor knobColor(Qt::white);
    if (!enabled)
        knobColor.setAlphaF(0.6f);
    p.setBrush(knobColor);
    p.drawEllipse(QRectF(x, track.top() + kKnobMargin, knob, knob));
    p.restore();
}
