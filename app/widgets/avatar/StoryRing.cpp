#include "widgets/avatar/StoryRing.h"

#include <QtGui/QConicalGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace StoryRing {

namespace {

const QColor kViolet(0x87, 0x74, 0xE1);
const QColor kPink(0xEC, 0x5F, 0xA4);
const QColor kOrange(0xFF, 0x9F, 0x43);
const QColor kSeenGrey(0x9E, 0x9E, 0x9E);
constexpr qreal kWidth = 2;

} // namespace

QConicalGradient unseenSweep(const QPointF &centre)
{
    // The sweep runs clockwise on screen from three o'clock: violet, pink,
    // orange, back to violet. QConicalGradient turns counter-clockwise, so
    // the stops are mirrored.
    QConicalGradient sweep(centre, 0);
    sweep.setColorAt(0, kViolet);
    sweep.setColorAt(1.0 / 3, kOrange);
    sweep.setColorAt(2.0 / 3, kPink);
    sweep.setColorAt(1, kViolet);
    return sweep;
}

void paint(QPainter *painter, const QRectF &box, bool seen)
{
    // An annulus rather than a filled disc under a background-coloured one:
    // the gap shows whatever lies beneath (a hovered or selected row).
    QPainterPath ring;
    ring.addEllipse(box);
    ring.addEllipse(box.adjusted(kWidth, kWidth, -kWidth, -kWidth));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    if (seen) {
        painter->setBrush(kSeenGrey);
    } else {
        painter->setBrush(unseenSweep(box.center()));
    }
    painter->drawPath(ring);
    painter->restore();
}

QRectF avatarBox(const QRectF &box)
{
    return box.adjusted(kInset, kInset, -kInset, -kInset);
}

} // namespace StoryRing
