/*
 * Blends two colours in floating-point RGB; halfway between alpha 0 and alpha 1 gives 0.5, and t
 * is not clamped.
 */
#include "widgets/theme/ColorMix.h"

QColor mixColors(const QColor &from, const QColor &to, qreal t)
{
    const auto channel = [t](float a, float b) { return a + (b - a) * float(t); };
    QColor out;
    out.setRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                channel(from.blueF(), to.blueF()), channel(from.alphaF(), to.alphaF()));
    return out;
}
