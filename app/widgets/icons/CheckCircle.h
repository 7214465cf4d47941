#pragma once

#include <QtGui/QColor>

class QPainter;
class QRectF;

// The round choice mark of polls and of selected messages: a filled disc
// with a check when chosen, an empty ring otherwise. The ring and the check
// scale with the box.
namespace CheckCircle {

struct Colors {
    QColor fill;  // the disc when chosen
    QColor check; // the check on the disc
    QColor ring;  // the ring when not chosen
};

void paint(QPainter *painter, const QRectF &box, bool checked, const Colors &colors);

} // namespace CheckCircle
