#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>

// The app's own drawings, kept as SVG resources under ":/kestrano/" and drawn
// through QtSvg at the size and in the colour a screen asks for. Line
// drawings use "currentColor", so one file serves every theme.
class Drawings {
public:
    Drawings() = delete;

    // The product mark: a kestrel's head in the accent colour on a white disc.
    static const QString kLogo;
    static const QString kShieldCross;
    static const QString kPersonAdd;
    static const QString kCameraAdd;
    static const QString kBack;
    static const QString kDot;
    static const QString kLock;
    static const QString kDevices;
    static const QString kGroup;

    // The drawing at this size in logical pixels, sharp on the given
    // device pixel ratio; a null pixmap when the resource is missing.
    static QPixmap pixmap(const QString &resource, int side, const QColor &color = {},
                          qreal devicePixelRatio = 1.0);
    // The drawing as an icon at the usual window and tray sizes.
    static QIcon icon(const QString &resource, const QColor &color = {});
};
