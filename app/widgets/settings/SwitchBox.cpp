#include "widgets/settings/SwitchBox.h"

#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

namespace {

constexpr int kTrackWidth = 40;
constexpr int kTrackHeight = 22;
constexpr int kKnobMargin = 3;

} // namespace

SwitchBox::SwitchBox(QWidget *parent) : QCheckBox(parent)
{
    setAccessibleDescription(QStringLiteral("Switch"));
    setCursor(Qt::PointingHandCursor);
}

QSize SwitchBox::sizeHint() const
{
    return {kTrackWidth + 4, kTrackHeight + 4};
}

bool SwitchBox::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void SwitchBox::paintEvent(QPaintEvent *)
{
    const AppColors &c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(QPointF((width() - kTrackWidth) / 2.0, (height() - kTrackHeight) / 2.0),
                       QSizeF(kTrackWidth, kTrackHeight));
    QColor fill = c.accent;
    if (!isChecked()) {
        fill = c.textMuted;
        fill.setAlphaF(0.5f);
    }
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.45f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    const qreal knob = kTrackHeight - 2 * kKnobMargin;
    const qreal x = isChecked() ? track.right() - kKnobMargin - knob : track.left() + kKnobMargin;
    QColor knobColor(Qt::white);
    if (!isEnabled())
        knobColor.setAlphaF(0.8f);
    p.setBrush(knobColor);
    p.drawEllipse(QRectF(x, track.top() + kKnobMargin, knob, knob));
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c.accent, 2));
        p.drawRoundedRect(track.adjusted(-2, -2, 2, 2), kTrackHeight / 2.0 + 2, kTrackHeight / 2.0 + 2);
    }
}
