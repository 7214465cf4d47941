#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

class PlaceMap;

// The handle through which the owner of a map recentres it. It refers to
// the map weakly: a move after the map is gone (or before one attached)
// does nothing.
class PlaceMapController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void attach(PlaceMap *map) { m_map = map; }
    bool attached() const { return !m_map.isNull(); }
    // Recentres the attached map on the point at zoom 16, at once.
    void move(double latitude, double longitude);

private:
    QPointer<PlaceMap> m_map;
};
