#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <functional>

class QPainter;

// The drive's rows and tiles paint the same symbols and tiles frame after
// frame: a symbol's outline rasterised from vectors, a tile's rounded square
// filled with antialiasing, a cropped picture scaled down. Each is drawn once
// into a picture of the screen's resolution and copied from then on, at the
// same device pixels (a piece at a fractional position keeps its own
// picture). Painters that scale or rotate, or compose other than over, draw
// directly.
namespace DriveKeptPaint {

// What tells one kept picture from another: the symbol or kind's name, its
// colours, a variant number, and the image it shows (QImage::cacheKey), if
// any.
struct Look {
    QString name;
    QRgb color = 0;
    QRgb fill = 0;
    quint32 variant = 0;
    qint64 image = 0;

    bool operator==(const Look &) const = default;
};

// Paints what `draw` paints in the box (it may spill two pixels past it),
// kept under the look for the box's size and place within a pixel.
void picture(QPainter *painter, const QRectF &box, const Look &look,
             const std::function<void(QPainter *, const QRectF &)> &draw);

// A symbol (Icons::paint) in the box, kept.
void icon(QPainter *painter, const QRectF &box, const QString &name, const QColor &color);

} // namespace DriveKeptPaint
