#pragma once

#include <QtGui/QColor>

class QPainter;
class QRectF;
class QWidget;

// The app's one busy spinner: three quarters of a ring turning clockwise,
// drawn the same wherever something works for an unknown time (a kit widget,
// a painted row, a bubble, a viewer). Its angle comes from SpinnerTicker,
// which repaints each place a spinner was painted on a widget a frame later,
// so a spinner turns smoothly for as long as it is painted. While motion is
// reduced it stands still at one angle and asks for no frames.
namespace Spinner {

// The arc inside `box` (its stroke included), at the ticker's angle. The
// widget painted on is repainted there a frame later; a widget painting
// through a graphics effect names itself as `owner`.
void paint(QPainter *painter, const QRectF &box, const QColor &color, qreal stroke = 2,
           QWidget *owner = nullptr);
// The arc alone at `angle` degrees turned from twelve o'clock, for a view
// that counts its own frames; asks for no frame.
void paintAt(QPainter *painter, const QRectF &box, const QColor &color, qreal stroke, qreal angle);

} // namespace Spinner
