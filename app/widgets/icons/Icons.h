#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>

class QPainter;
class QRectF;

// The app's line icons, drawn from small SVG outlines in any colour. Names are
// the symbols the screens ask for ("pin", "bell-off", "archive", …); an
// unknown name draws nothing.
namespace Icons {

// Draws the symbol into the box in the colour.
void paint(QPainter *painter, const QRectF &box, const QString &name, const QColor &color);
// A pixmap of the symbol at a logical size for the device pixel ratio.
QPixmap pixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio = 1.0);
// An icon for buttons and menus (normal and disabled forms). In a colour of
// the theme it follows theme changes; a named colour (Qt::white over a
// photo) is fixed.
QIcon icon(const QString &name, const QColor &color, int size = 24);
QIcon icon(const QString &name, Qt::GlobalColor color, int size = 24);
bool has(const QString &name);

} // namespace Icons
