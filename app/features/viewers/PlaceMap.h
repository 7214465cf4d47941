#pragma once

#include "services/media/MapTiles.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointF>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class KeyedTransitions;
class PlaceMapController;
class QPainter;
class QToolButton;
class QVariantAnimation;

// A latitude and longitude in degrees.
struct GeoPoint {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const GeoPoint &) const = default;
};

// The map view of the app: raster tiles around a point, a pin and the own
// position's dot, and the tile service's attribution. A movable map pans by
// dragging (a quick release flings it on, slowing down) or the arrow keys
// and zooms by the wheel, a touchpad's pinch, a double click or the + and -
// keys, and turns by a touchpad's rotation; a still one (the location
// bubble's) takes no input.
class PlaceMap : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        GeoPoint centre;
        double zoom = 15;
        std::optional<GeoPoint> pin;
        bool live = false;
        std::optional<GeoPoint> ownPosition;
        bool movable = false;
        std::function<void(GeoPoint)> cameraMoved;
        PlaceMapController *controller = nullptr;
    };

    static constexpr int kTileSize = 256;
    static constexpr int kMinZoom = 1;
    static constexpr int kMaxZoom = 20;
    // A tile that arrives fades in over this time.
    static constexpr int kTileFadeMs = 100;
    // A fling glides on for this long, slowing to a stop.
    static constexpr int kFlingMs = 600;

    explicit PlaceMap(Inputs inputs, QWidget *parent = nullptr);

    // New pin, live flag and own position; the camera stays where it is.
    void setMarkers(std::optional<GeoPoint> pin, bool live, std::optional<GeoPoint> ownPosition);
    void moveTo(GeoPoint point, int zoom);
    void panBy(QPointF pixels);
    void zoomBy(int steps, QPointF at);

    GeoPoint centre() const;
    int zoom() const { return m_zoom; }
    // How far the map is turned clockwise, in degrees (0 to 360).
    double rotation() const { return m_rotation; }
    // Where a place is drawn in the widget now.
    QPointF pointOnScreen(GeoPoint point) const;
    // Tiles drawn in the last paint (tests, screens).
    int tilesDrawn() const { return m_tilesDrawn; }
    bool isFlinging() const;
    // How opaque a tile is drawn now: 1 unless it is fading in.
    double tileOpacity(const MapTiles::Tile &tile) const;

    // Web-Mercator world pixels at a zoom, and back.
    static QPointF project(GeoPoint point, int zoom);
    static GeoPoint unproject(QPointF pixels, int zoom);

    // The tile service's attribution page.
    static QUrl attributionUrl();
    // The location symbol in the danger colour with its bottom centre on
    // `at` (a live location's symbol rings its foot).
    static void paintPin(QPainter &painter, QPointF at, qreal size, bool live);
    // The small attribution of a map that does not move, in the corner of `area`.
    static void paintStillAttribution(QPainter &painter, const QRectF &area);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void cameraChanged();
    // A move on the screen as a move in the world, undoing the rotation.
    QPointF toWorld(QPointF screenDelta) const;
    // Glides on from a released drag at `velocity` (pixels per millisecond).
    void fling(QPointF velocity);
    void stopFling();
    bool drawTile(QPainter &painter, int z, int x, int y, const QRectF &target);

    Inputs m_inputs;
    QPointF m_centre; // world pixels at m_zoom
    int m_zoom;
    double m_rotation = 0;
    std::optional<QPointF> m_dragFrom;
    // The drag's recent speed (pixels per millisecond) and when it last moved.
    QPointF m_velocity;
    QElapsedTimer m_lastMove;
    QVariantAnimation *m_fling = nullptr;
    QPointF m_flingDistance; // the whole glide
    qreal m_flingDone = 0;   // the part of it travelled
    // A pinch's scale gathered since the last whole zoom step.
    double m_pinch = 1;
    int m_tilesDrawn = 0;
    QToolButton *m_attribution = nullptr;
    KeyedTransitions *m_fades = nullptr;
};
