/*
 * Draws symbols from fractions of the given box, so one description serves every size. paint()
 * sets up pen and brush, then draws the chosen glyph, with helpers for the shapes that several
 * glyphs share. icon() runs paint() on a transparent pixmap to get a QIcon, while paintSpinner()
 * only works out a box and hands the drawing to Spinner.
 */
#include "features/viewers/ViewerGlyphs.h"

#include "widgets/state/Spinner.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>

namespace ViewerGlyphs {

namespace {

// Points right, with its corners at 0.3 and 0.82 of the width. In a 24 x 24 box at the origin they
// are (7.2, 4.8), (19.68, 12) and (7.2, 19.2).
QPolygonF triangle(const QRectF &r)
{
    return QPolygonF{QPointF(r.left() + r.width() * 0.3, r.top() + r.height() * 0.2),
                     QPointF(r.left() + r.width() * 0.82, r.center().y()),
                     QPointF(r.left() + r.width() * 0.3, r.top() + r.height() * 0.8)};
}

// Fills with the colour of the painter's pen, so the pen must be set before the call, as paint()
// does.
void speaker(QPainter *p, const QRectF &r)
{
    QPainterPath body;
    body.moveTo(r.left() + r.width() * 0.12, r.top() + r.height() * 0.38);
    body.lineTo(r.left() + r.width() * 0.3, r.top() + r.height() * 0.38);
    body.lineTo(r.left() + r.width() * 0.52, r.top() + r.height() * 0.18);
    body.lineTo(r.left() + r.width() * 0.52, r.top() + r.height() * 0.82);
    body.lineTo(r.left() + r.width() * 0.3, r.top() + r.height() * 0.62);
    body.lineTo(r.left() + r.width() * 0.12, r.top() + r.height() * 0.62);
    body.closeSubpath();
    p->fillPath(body, p->pen().color());
}

// Draws four right angles whose arms point into the box, or, with inward set, whose corners sit
// nearer the middle and whose arms point out. In a 24-pixel box the arm is 5.28 long: the top left
// angle starts at 4.32 and reaches 9.6, while the inward one starts at 9.6 and reaches back to
// 4.32.
void corners(QPainter *p, const QRectF &r, bool inward)
{
    const qreal a = r.width() * 0.22;
    const QRectF box = r.adjusted(r.width() * 0.18, r.height() * 0.18, -r.width() * 0.18, -r.height() * 0.18);
    const QPointF cs[4] = {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()};
    // Signs that lead from each corner towards the middle, in the order of cs: top left, top
    // right, bottom right, bottom left. The three arrays must keep the same order.
    const int dx[4] = {1, -1, -1, 1};
    const int dy[4] = {1, 1, -1, -1};
    for (int i = 0; i < 4; ++i) {
        const QPointF c = inward ? cs[i] + QPointF(dx[i] * a, dy[i] * a) : cs[i];
        const int sx = inward ? -dx[i] : dx[i];
        const int sy = inward ? -dy[i] : dy[i];
        p->drawLine(c, c + QPointF(sx * a, 0));
        p->drawLine(c, c + QPointF(0, sy * a));
    }
}

} // namespace

void paint(QPainter *p, const QRectF &r, Glyph glyph, const QColor &color)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The line grows with the glyph but does not fall below 1.5: a width of 24 gives 2, and a
    // width of 12 gives 1.5 instead of 1.
    QPen pen(color, std::max(1.5, r.width() / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    const qreal w = r.width();
    const qreal h = r.height();
    switch (glyph) {
    case Glyph::Play:
        p->setBrush(color);
        p->drawPolygon(triangle(r));
        break;
    case Glyph::Pause:
        p->fillRect(QRectF(r.left() + w * 0.26, r.top() + h * 0.2, w * 0.16, h * 0.6), color);
        p->fillRect(QRectF(r.left() + w * 0.58, r.top() + h * 0.2, w * 0.16, h * 0.6), color);
        break;
    case Glyph::PlayCircle: {
        p->setBrush(color);
        p->setPen(Qt::NoPen);
        p->drawEllipse(r.adjusted(w * 0.04, h * 0.04, -w * 0.04, -h * 0.04));
        // Cuts the triangle out of the disc. This mode erases whatever the surface already holds
        // there, so the glyph belongs on a transparent layer such as the pixmap in icon(). The
        // brush counts only through its opacity, not its black.
        p->setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p->setBrush(Qt::black);
        p->drawPolygon(triangle(r.adjusted(w * 0.12, h * 0.2, -w * 0.12, -h * 0.2)));
        break;
    }
    case Glyph::Speaker:
        speaker(p, r);
        // Qt counts angles in sixteenths of a degree, from three o'clock and counter-clockwise.
        // Each arc thus runs from -50 to +50 degrees and bulges to the right, away from the
        // speaker.
        p->drawArc(QRectF(r.left() + w * 0.42, r.top() + h * 0.3, w * 0.3, h * 0.4), -50 * 16, 100 * 16);
        p->drawArc(QRectF(r.left() + w * 0.4, r.top() + h * 0.16, w * 0.48, h * 0.68), -50 * 16, 100 * 16);
        break;
    case Glyph::SpeakerOff:
        speaker(p, r);
        p->drawLine(QPointF(r.left() + w * 0.62, r.top() + h * 0.36),
                    QPointF(r.left() + w * 0.88, r.top() + h * 0.64));
        p->drawLine(QPointF(r.left() + w * 0.88, r.top() + h * 0.36),
                    QPointF(r.left() + w * 0.62, r.top() + h * 0.64));
        break;
    case Glyph::FullScreen:
        corners(p, r, false);
        break;
    case Glyph::ExitFullScreen:
        corners(p, r, true);
        break;
    case Glyph::BrokenImage: {
        const QRectF box = r.adjusted(w * 0.14, h * 0.18, -w * 0.14, -h * 0.18);
        p->drawRoundedRect(box, w * 0.06, w * 0.06);
        p->drawLine(QPointF(box.left(), box.bottom() - h * 0.16),
                    QPointF(box.center().x(), box.top() + h * 0.22));
        p->drawLine(QPointF(box.center().x(), box.top() + h * 0.22), QPointF(box.right(), box.bottom()));
        break;
    }
    case Glyph::Download:
        p->drawLine(QPointF(r.center().x(), r.top() + h * 0.16), QPointF(r.center().x(), r.top() + h * 0.66));
        p->drawLine(QPointF(r.left() + w * 0.3, r.top() + h * 0.46),
                    QPointF(r.center().x(), r.top() + h * 0.68));
        p->drawLine(QPointF(r.left() + w * 0.7, r.top() + h * 0.46),
                    QPointF(r.center().x(), r.top() + h * 0.68));
        p->drawLine(QPointF(r.left() + w * 0.22, r.top() + h * 0.84),
                    QPointF(r.left() + w * 0.78, r.top() + h * 0.84));
        break;
    case Glyph::Pin: {
        // A teardrop: a round head over a point that stands on the place.
        const qreal cx = r.center().x();
        const qreal radius = w * 0.32;
        const qreal cy = r.top() + h * 0.36;
        QPainterPath pin;
        pin.addEllipse(QPointF(cx, cy), radius, radius);
        QPainterPath tip;
        tip.moveTo(cx, r.bottom());
        // The base of the point meets the head just inside its edge, as 0.86² + 0.5² is about 0.99
        // of the squared radius. The outline therefore runs on without a visible step.
        tip.lineTo(cx - radius * 0.86, cy + radius * 0.5);
        tip.lineTo(cx + radius * 0.86, cy + radius * 0.5);
        tip.closeSubpath();
        p->setPen(Qt::NoPen);
        // Merged into one outline before filling, so the overlap of head and point is neither left
        // empty by the fill rule nor painted twice in a translucent colour.
        p->fillPath(pin.united(tip), color);
        // The dot is white whatever colour was asked for.
        p->setBrush(Qt::white);
        p->drawEllipse(QPointF(cx, cy), radius * 0.4, radius * 0.4);
        break;
    }
    case Glyph::Rewind:
    case Glyph::FastForward: {
        p->setBrush(color);
        p->setPen(Qt::NoPen);
        const bool forward = glyph == Glyph::FastForward;
        for (int i = 0; i < 2; ++i) {
            // The two triangles sit side by side, from 0.1 to 0.5 and from 0.5 to 0.9 of the
            // width.
            const qreal left = r.left() + w * (0.1 + 0.4 * i);
            const qreal right = left + w * 0.4;
            QPolygonF tri;
            if (forward)
                tri << QPointF(left, r.top() + h * 0.25) << QPointF(right, r.center().y())
                    << QPointF(left, r.top() + h * 0.75);
            else
                tri << QPointF(right, r.top() + h * 0.25) << QPointF(left, r.center().y())
                    << QPointF(right, r.top() + h * 0.75);
            p->drawPolygon(tri);
        }
        break;
    }
    case Glyph::Quality: {
        p->drawRoundedRect(r.adjusted(w * 0.1, h * 0.22, -w * 0.1, -h * 0.22), w * 0.08, w * 0.08);
        QFont font = p->font();
        // The text size follows the height and is cut to whole pixels: 24 gives 8.16 and so 8.
        font.setPixelSize(int(h * 0.34));
        font.setBold(true);
        p->setFont(font);
        p->drawText(r, Qt::AlignCenter, QStringLiteral("HQ"));
        break;
    }
    case Glyph::OpenOutside: {
        const QRectF box = r.adjusted(w * 0.16, h * 0.24, -w * 0.24, -h * 0.16);
        // The frame's top and right sides stop halfway, which leaves the upper right corner open
        // for the arrow.
        p->drawLine(box.topLeft(), QPointF(box.center().x(), box.top()));
        p->drawLine(box.topLeft(), box.bottomLeft());
        p->drawLine(box.bottomLeft(), box.bottomRight());
        p->drawLine(box.bottomRight(), QPointF(box.right(), box.center().y()));
        const QPointF tip(r.right() - w * 0.14, r.top() + h * 0.14);
        p->drawLine(tip, QPointF(box.center().x(), box.center().y()));
        p->drawLine(tip, tip + QPointF(-w * 0.26, 0));
        p->drawLine(tip, tip + QPointF(0, h * 0.26));
        break;
    }
    case Glyph::Dots:
        p->setBrush(color);
        p->setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i)
            p->drawEllipse(QPointF(r.center().x(), r.top() + h * (0.25 + 0.25 * i)), w * 0.08, w * 0.08);
        break;
    }
    // Undoes the pen, brush, font and composition mode set above. Each case must leave by break,
    // because a return would skip this and leave the caller's painter changed.
    p->restore();
}

void paintSpinner(QPainter *painter, QPointF centre, qreal radius, const QColor &color, QWidget *repaint,
                  qreal stroke)
{
    // The stroke is centred on the circle of that radius.
    const qreal pen = stroke > 0 ? stroke : std::max(2.0, radius / 6);
    // Half the stroke lies outside the circle, so the box grows by that much. A radius of 24 gives
    // a stroke of 4 and an outer radius of 26; a radius of 6 gets the minimum stroke of 2 and an
    // outer radius of 7.
    const qreal outer = radius + pen / 2;
    Spinner::paint(painter, QRectF(centre.x() - outer, centre.y() - outer, outer * 2, outer * 2), color, pen,
                   repaint);
}

QIcon icon(Glyph glyph, const QColor &color, int size)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // Holds real pixels while painting stays in logical units: size 24 at a ratio of 1.25 makes 30
    // pixels, still drawn as 0 to 24.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined, so it is cleared before anything is drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRectF(0, 0, size, size), glyph, color);
    painter.end();
    return QIcon(pixmap);
}

} // namespace ViewerGlyphs
