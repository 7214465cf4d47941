#pragma once

#include "services/media/CachedImage.h"

#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QImage>

class QPainter;

// Where the painted lists (chats, people, search, calls) take the pictures of
// their rows. A row is painted with what the image cache holds; a row painted
// while its picture was still on its way is painted again, that row alone,
// once the picture arrives. Every list that paints a row picture goes through
// here, so none is left showing initials until something else repaints it.
namespace RowPictures {

// The picture at `url` decoded at `pixelWidth`, or a null image while it
// loads (or failed); then `row` (in the painter's coordinates) of the widget
// being painted is repainted when the image cache announces the address. A
// painter on anything but a widget (an image, a printer) repaints nothing.
QImage peek(QPainter *painter, const QRect &row, const QString &url, int pixelWidth,
            CachedImage::RefreshUrl refresh = {});

} // namespace RowPictures
