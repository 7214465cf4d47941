#pragma once

#include <QtCore/QRect>
#include <QtCore/QString>

class QFont;
class QPainter;

// A name over at most two lines of a box's width, the second cut with an
// ellipsis: the drive's cards and sheets show long file names this way.
namespace TwoLineName {

// How many lines the name takes (1 or 2).
int lineCount(const QString &name, int width, const QFont &font);
// Draws the name from the box's top with the painter's pen.
void draw(QPainter *painter, const QRect &box, const QString &name, const QFont &font);

} // namespace TwoLineName
