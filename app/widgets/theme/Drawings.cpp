/*
 * Renders SVG resources into pixmaps, putting the wanted colour into the SVG text before it is
 * parsed. pixmap() does the work, and icon() calls it once for each of its sizes at a pixel ratio
 * of 1.
 */
#include "widgets/theme/Drawings.h"

#include <QtCore/QFile>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

const QString Drawings::kLogo = QStringLiteral(":/kestrano/logo.svg");
const QString Drawings::kShieldCross = QStringLiteral(":/kestrano/shield-cross.svg");
const QString Drawings::kPersonAdd = QStringLiteral(":/kestrano/person-add.svg");
const QString Drawings::kCameraAdd = QStringLiteral(":/kestrano/camera-add.svg");
const QString Drawings::kBack = QStringLiteral(":/kestrano/back.svg");
const QString Drawings::kDot = QStringLiteral(":/kestrano/dot.svg");
const QString Drawings::kLock = QStringLiteral(":/kestrano/lock.svg");
const QString Drawings::kDevices = QStringLiteral(":/kestrano/devices.svg");
const QString Drawings::kGroup = QStringLiteral(":/kestrano/group.svg");

QPixmap Drawings::pixmap(const QString &resource, int side, const QColor &color, qreal devicePixelRatio)
{
    QFile file(resource);
    if (side <= 0 || !file.open(QIODevice::ReadOnly))
        return {};
    QByteArray svg = file.readAll();
    // Only red, green and blue go into the text; the alpha is applied below as the painter's
    // opacity. An invalid colour leaves the drawing's own colours.
    if (color.isValid())
        svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    // A side of 24 at a ratio of 1.5 gives 36 device pixels.
    const int pixels = qRound(side * devicePixelRatio);
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        if (color.isValid() && color.alpha() < 255)
            painter.setOpacity(color.alphaF());
        renderer.render(&painter);
    }
    // Set after painting, so the drawing above works in plain device pixels; from here on those 36
    // pixels count as 24 logical ones.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon Drawings::icon(const QString &resource, const QColor &color)
{
    QIcon icon;
    for (int side : {16, 20, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(pixmap(resource, side, color));
    return icon;
}
