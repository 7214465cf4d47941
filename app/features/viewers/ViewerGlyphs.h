#pragma once

#include <QtGui/QColor>
#include <QtGui/QIcon>

class QPainter;
class QRectF;
class QWidget;

#include <QtCore/QPointF>

// The symbols of the viewers and the player that the app's line icons lack,
// drawn as plain shapes in any colour.
namespace ViewerGlyphs {

enum class Glyph {
    Play,
    Pause,
    PlayCircle,
    Speaker,
    SpeakerOff,
    FullScreen,
    ExitFullScreen,
    BrokenImage,
    Download,
    Pin,
    Rewind,
    FastForward,
    Quality,
    OpenOutside,
    Dots,
};

void paint(QPainter *painter, const QRectF &box, Glyph glyph, const QColor &color);
QIcon icon(Glyph glyph, const QColor &color, int size = 24);
// The app's spinner around the centre, turning for as long as it is painted
// (`repaint` is the widget it stands in); with motion reduced it stands
// still. Without a stroke width the arc's weight follows its size.
void paintSpinner(QPainter *painter, QPointF centre, qreal radius, const QColor &color, QWidget *repaint,
                  qreal stroke = 0);

} // namespace ViewerGlyphs
