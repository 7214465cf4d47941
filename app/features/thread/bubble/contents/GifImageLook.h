#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRectF>

class LimitedGif;
struct Media;
class QPainter;

// How a GIF image here on the device is drawn in its bubble: the current
// frame covering the box; before it the surface colour (with the broken
// picture when the file does not decode); over an animated one the play
// badge while it stands still and the small "GIF" label while it plays.
namespace GifImageLook {

// A GIF sent as a picture (not as a short video): it plays in place.
bool isGifImage(const Media &media);

void paint(QPainter *painter, const QRectF &box, const LimitedGif &gif);
// The badge of a GIF standing still, centred in the box; gives its frame.
QRectF paintPlayBadge(QPainter *painter, const QRectF &box);
// Where that badge stands in the box.
QRectF playBadgeRect(const QRectF &box);
// The label of a playing GIF with its top-left corner there.
void paintLabel(QPainter *painter, QPointF topLeft);
QRectF labelRect(QPointF topLeft);

} // namespace GifImageLook
