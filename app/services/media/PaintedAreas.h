#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QRect>
#include <QtCore/QString>

class QPaintDevice;
class QPainter;

// Where each animation of a thread's rows was drawn since its last frame, so
// that a new frame repaints only those parts of the view instead of all of
// it. Only widgets are remembered (a grab into a picture has nothing to
// repaint). The device is compared, never used: a device that went away is
// simply never matched again.
class PaintedAreas {
public:
    struct Area {
        const QPaintDevice *device = nullptr;
        QRect rect; // in the device's own coordinates
        bool operator==(const Area &) const = default;
    };

    // The animation under `key` was drawn in `box` (the painter's coordinates).
    void note(const QString &key, const QPainter *painter, const QRectF &box);
    // The places drawn since the last call, which start again empty. None
    // when it was not drawn on a widget since (never, or the view moved its
    // pixels by scrolling instead of drawing them): the whole view repaints.
    QList<Area> take(const QString &key);

private:
    QHash<QString, QList<Area>> m_areas;
};
