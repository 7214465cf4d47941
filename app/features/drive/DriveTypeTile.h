#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <optional>

class QPainter;
struct DriveRow;

// The square that shows a drive row's kind or picture: a folder mark for
// folders, a coloured kind icon for files (faded when the file was removed),
// or the file's picture with a play mark on videos.
namespace DriveTypeTile {

// The extension that picks a file's look: the name's, else the media file
// name's, else the MIME type's subtype.
QString extensionOf(const DriveRow &row);
// Big tiles fill a grid cell (a soft fill behind a coloured icon); small
// ones are solid squares with a white icon.
void paint(QPainter *painter, const QRectF &box, const DriveRow &row, bool big,
           const std::optional<QImage> &picture);
// The selection box: 20 × 20, filled in the accent colour with a check when
// selected.
void paintCheck(QPainter *painter, const QPointF &topLeft, bool selected);

} // namespace DriveTypeTile
