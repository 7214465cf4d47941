/*
 * Draws a raster tile map and turns mouse, wheel, key and touchpad input into camera moves. The
 * camera is the trio of m_centre, m_zoom and m_rotation, and m_centre is counted in world pixels
 * of the current m_zoom, so both must change together. Input ends in panBy or zoomBy, which report
 * the new centre through cameraChanged; a rotation only repaints. Painting looks tiles up in
 * MapTiles and leaves gaps in the ground colour; the ready signal asks for another paint when one
 * arrives. A released drag may go on as an animation that feeds panBy in small steps.
 */
#include "features/viewers/PlaceMap.h"

#include "core/text/LinkOpener.h"
#include "features/viewers/PlaceMapController.h"
#include "features/viewers/ViewerGlyphs.h"
#include "widgets/state/KeyedTransitions.h"
#include "widgets/state/SkeletonList.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QNativeGestureEvent>
#include <QtGui/QPainter>
#include <QtGui/QTransform>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace PlaceMapParts {
// The most one pinch step may scale the map by, either way (three levels).
constexpr double kLargestPinchStep = 8.0;
// The latitude at which the Mercator world becomes a square. Clamping to it keeps y between 0 and
// the world's size, and keeps the tangent and 1/cos in project() finite.
constexpr double kMaxLatitude = 85.05112878;
const QColor kGround(0xE0, 0xE0, 0xE0);

// The side of the square world in pixels, doubling with each level: 256 at zoom 0, 512 at zoom 1,
// 268435456 at zoom 20.
double worldSize(int zoom)
{
    return PlaceMap::kTileSize * std::ldexp(1.0, zoom);
}
} // namespace PlaceMapParts

using namespace PlaceMapParts;

// Defined here, not in the controller's header, because calling moveTo needs the full PlaceMap
// type, which that header only declares.
void PlaceMapController::move(double latitude, double longitude)
{
    if (m_map)
        m_map->moveTo(GeoPoint{latitude, longitude}, 16);
}

// m_inputs is declared before m_zoom, so it is already filled when the zoom is read from it. A
// fractional zoom is rounded to a whole level first: 15.4 becomes 15.
PlaceMap::PlaceMap(Inputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)),
      m_zoom(std::clamp(int(std::lround(m_inputs.zoom)), kMinZoom, kMaxZoom))
{
    setObjectName(QStringLiteral("place-map"));
    setAccessibleName(tr("Map"));
    // Qt need not clear the background, because paintEvent fills the whole widget first; that fill
    // has to stay as long as this is set.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_centre = project(m_inputs.centre, m_zoom);
    if (m_inputs.controller)
        m_inputs.controller->attach(this);
    // A tile that arrives while the map shows fades in; one held already
    // shows at once.
    m_fades = new KeyedTransitions(kTileFadeMs, 1.0, this);
    connect(m_fades, &KeyedTransitions::changed, this, qOverload<>(&QWidget::update));
    connect(&MapTiles::instance(), &MapTiles::ready, this, [this](const MapTiles::Tile &tile) {
        // Only a tile at or below the shown zoom can be on screen.
        if (tile.z > std::min(m_zoom, MapTiles::kMaxZoom))
            return;
        // Only tiles of the level being drawn fade in. Above MapTiles::kMaxZoom that is kMaxZoom
        // itself, whose tiles are then shown enlarged.
        if (tile.z == std::min(m_zoom, MapTiles::kMaxZoom))
            m_fades->moveTo(tile.key(), 1.0, 0.0);
        update();
    });
    // A movable map gets a clickable attribution button; a still one leaves m_attribution null and
    // has the text painted in paintEvent instead.
    if (m_inputs.movable) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::OpenHandCursor);
        m_attribution = new QToolButton(this);
        m_attribution->setObjectName(QStringLiteral("map-attribution"));
        m_attribution->setText(tr("© OpenStreetMap contributors"));
        m_attribution->setAccessibleName(m_attribution->text());
        m_attribution->setCursor(Qt::PointingHandCursor);
        m_attribution->setFont(AppTheme::font(11));
        m_attribution->setStyleSheet(QStringLiteral("QToolButton { background: rgba(255,255,255,200); color: "
                                                    "#1a1a1a; border: none; padding: 2px 6px; "
                                                    "border-top-left-radius: 4px; }"));
        connect(m_attribution, &QToolButton::clicked, this, [] {
            if (LinkOpener::instance().openExternal)
                LinkOpener::instance().openExternal(attributionUrl());
        });
    } else {
        // Mouse events pass to whatever lies beneath the still map, which is why the mouse
        // handlers don't test movable themselves.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

QUrl PlaceMap::attributionUrl()
{
    return QUrl(QStringLiteral("https://www.openstreetmap.org/copyright"));
}

// x grows eastwards and y southwards from the top left corner: latitude 0, longitude 0 at zoom 1
// gives (256, 256). The longitude isn't clamped, so a value beyond 180 lands outside the first
// copy of the world.
QPointF PlaceMap::project(GeoPoint point, int zoom)
{
    const double lat = std::clamp(point.latitude, -kMaxLatitude, kMaxLatitude) * std::numbers::pi / 180.0;
    const double size = worldSize(zoom);
    const double x = (point.longitude + 180.0) / 360.0 * size;
    const double y = (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / std::numbers::pi) / 2.0 * size;
    return {x, y};
}

// The inverse of project(): y = 0 gives n = π and so about 85.05 degrees, and half the size gives
// n = 0, the equator. After panning sideways past an edge the longitude lies outside -180 to 180,
// also in what cameraMoved receives.
GeoPoint PlaceMap::unproject(QPointF pixels, int zoom)
{
    const double size = worldSize(zoom);
    const double longitude = pixels.x() / size * 360.0 - 180.0;
    const double n = std::numbers::pi - 2.0 * std::numbers::pi * pixels.y() / size;
    const double latitude = 180.0 / std::numbers::pi * std::atan(std::sinh(n));
    return {latitude, longitude};
}

GeoPoint PlaceMap::centre() const
{
    return unproject(m_centre, m_zoom);
}

void PlaceMap::setMarkers(std::optional<GeoPoint> pin, bool live, std::optional<GeoPoint> ownPosition)
{
    m_inputs.pin = pin;
    m_inputs.live = live;
    m_inputs.ownPosition = ownPosition;
    update();
}

void PlaceMap::moveTo(GeoPoint point, int zoom)
{
    m_zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    // The zoom has to be set first, since the centre is projected into the pixels of that level.
    m_centre = project(point, m_zoom);
    cameraChanged();
}

// For distances only, not positions. With the map turned by 90 degrees, a move of (10, 0) on the
// screen is (0, -10) in the world, that is north.
QPointF PlaceMap::toWorld(QPointF screenDelta) const
{
    return QTransform().rotate(-m_rotation).map(screenDelta);
}

QPointF PlaceMap::pointOnScreen(GeoPoint point) const
{
    const QPointF middle(width() / 2.0, height() / 2.0);
    return middle + QTransform().rotate(m_rotation).map(project(point, m_zoom) - m_centre);
}

void PlaceMap::panBy(QPointF pixels)
{
    // The ground under the pointer follows it, however the map is turned.
    m_centre -= toWorld(pixels);
    // The camera may leave the world sideways; it never scrolls past the poles.
    m_centre.setY(std::clamp(m_centre.y(), 0.0, worldSize(m_zoom)));
    cameraChanged();
}

void PlaceMap::zoomBy(int steps, QPointF at)
{
    const int next = std::clamp(m_zoom + steps, kMinZoom, kMaxZoom);
    // At either zoom limit nothing changes, so cameraMoved isn't called.
    if (next == m_zoom)
        return;
    // Keep the point under the pointer where it is.
    const QPointF offset = toWorld(at - QPointF(width() / 2.0, height() / 2.0));
    // The anchor is the world point under the pointer. Along one axis, with the centre at 1000 and
    // the pointer 100 beyond it, the anchor is 1100; one level in it lies at 2200, so the centre
    // becomes 2100 and the pointer is still 100 away from it.
    const QPointF anchor = m_centre + offset;
    const double factor = std::ldexp(1.0, next - m_zoom);
    m_centre = anchor * factor - offset;
    m_zoom = next;
    cameraChanged();
}

// The last step of moveTo, panBy and zoomBy. The callback runs within the call, so it also runs
// for each step of a drag or a fling.
void PlaceMap::cameraChanged()
{
    update();
    if (m_inputs.cameraMoved)
        m_inputs.cameraMoved(centre());
}

// Returns false only while the needed image is missing; rows above or below the world count as
// settled, because nothing will ever be drawn there.
bool PlaceMap::drawTile(QPainter &painter, int z, int x, int y, const QRectF &target)
{
    const int count = 1 << z;
    // The world repeats sideways. The second remainder is needed because C++ keeps the sign: at
    // zoom 2, x = -1 gives -1, then 3, the last column.
    const int column = ((x % count) + count) % count;
    if (y < 0 || y >= count)
        return true;
    // Above the server's last zoom level its tiles are scaled up.
    if (z > MapTiles::kMaxZoom) {
        // Two levels above the limit, one tile covers 4 × 4 cells. Column 13 then comes from
        // parent column 3, part 1, which is the 64 pixel wide strip starting at 64.
        const int shift = z - MapTiles::kMaxZoom;
        const int parts = 1 << shift;
        const MapTiles::Tile above{MapTiles::kMaxZoom, column >> shift, y >> shift};
        const QImage parent = MapTiles::instance().peek(above);
        if (parent.isNull())
            return false;
        const double side = double(kTileSize) / parts;
        painter.setOpacity(tileOpacity(above));
        painter.drawImage(target, parent, QRectF((column % parts) * side, (y % parts) * side, side, side));
        painter.setOpacity(1.0);
        return true;
    }
    const MapTiles::Tile shown{z, column, y};
    const QImage tile = MapTiles::instance().peek(shown);
    if (tile.isNull())
        return false; // the ground colour shows until it arrives
    painter.setOpacity(tileOpacity(shown));
    painter.drawImage(target, tile);
    painter.setOpacity(1.0);
    return true;
}

double PlaceMap::tileOpacity(const MapTiles::Tile &tile) const
{
    return m_fades->value(tile.key());
}

void PlaceMap::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), kGround);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Tiles are laid out upright around the middle and the whole turned by
    // the map's rotation; a turned map needs the tiles of its diagonal.
    const QPointF middle(width() / 2.0, height() / 2.0);
    // Half the width and height of the area to cover. A turned 600 × 800 map uses 500 both ways,
    // the half diagonal, so no corner stays empty at any angle.
    const QPointF reach = m_rotation == 0 ? middle : QPointF(1, 1) * std::hypot(middle.x(), middle.y());
    const QPointF topLeft = m_centre - reach;
    // floor, not a plain cast: left of the world -10 / 256 must give tile -1, while a cast would
    // give 0 and leave a strip without tiles.
    const int firstX = int(std::floor(topLeft.x() / kTileSize));
    const int firstY = int(std::floor(topLeft.y() / kTileSize));
    const int lastX = int(std::floor((topLeft.x() + 2 * reach.x()) / kTileSize));
    const int lastY = int(std::floor((topLeft.y() + 2 * reach.y()) / kTileSize));
    painter.save();
    // Read from the last call to the first: the tile layout is moved so that the camera's centre
    // is at the origin, turned there, and put in the widget's middle.
    painter.translate(middle);
    painter.rotate(m_rotation);
    painter.translate(-reach);
    m_tilesDrawn = 0;
    for (int y = firstY; y <= lastY; ++y) {
        for (int x = firstX; x <= lastX; ++x) {
            const QRectF target(x * kTileSize - topLeft.x(), y * kTileSize - topLeft.y(), kTileSize,
                                kTileSize);
            // The row test keeps out cells beyond the poles, for which drawTile also returns true.
            if (drawTile(painter, m_zoom, x, y, target) && y >= 0 && y < (1 << m_zoom))
                ++m_tilesDrawn;
        }
    }
    // Drops the rotation before the markers; pointOnScreen already turns their places, so only
    // their positions follow the map.
    painter.restore();
    // The markers stand upright at their places.
    painter.setRenderHint(QPainter::Antialiasing);
    const AppColors &palette = colors();
    // Painted before the pin, so the pin lies on top where both meet.
    if (m_inputs.ownPosition) {
        const QPointF at = pointOnScreen(*m_inputs.ownPosition);
        painter.setPen(QPen(Qt::white, 3));
        painter.setBrush(palette.accent);
        painter.drawEllipse(at, 9, 9);
    }
    if (m_inputs.pin)
        paintPin(painter, pointOnScreen(*m_inputs.pin), 36, m_inputs.live);
    if (!m_inputs.movable)
        paintStillAttribution(painter, rect());
}

void PlaceMap::paintPin(QPainter &painter, QPointF at, qreal size, bool live)
{
    const QColor danger = colors().danger;
    ViewerGlyphs::paint(&painter, QRectF(at.x() - size / 2, at.y() - size, size, size),
                        ViewerGlyphs::Glyph::Pin, danger);
    if (live) {
        painter.save();
        painter.setPen(QPen(danger, 2));
        painter.setBrush(Qt::NoBrush);
        // The two values are radii: a size of 36 gives a flat ring of 14 by 5 around the foot.
        painter.drawEllipse(at, size * 7 / 18, size * 5 / 36);
        painter.restore();
    }
}

void PlaceMap::paintStillAttribution(QPainter &painter, const QRectF &area)
{
    const QString label = QStringLiteral(" © OpenStreetMap ");
    painter.save();
    // Set before measuring, because the box takes its size from the painter's current font.
    painter.setFont(AppTheme::font(9));
    const QSizeF size = painter.fontMetrics().size(0, label);
    const QRectF box(area.right() - size.width(), area.bottom() - size.height(), size.width(), size.height());
    painter.fillRect(box, QColor(255, 255, 255, 179));
    painter.setPen(QColor(0, 0, 0, 222));
    painter.drawText(box, Qt::AlignCenter, label);
    painter.restore();
}

void PlaceMap::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_attribution) {
        m_attribution->adjustSize();
        m_attribution->move(width() - m_attribution->width(), height() - m_attribution->height());
    }
}

void PlaceMap::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    stopFling(); // a hand on the map stops it
    m_dragFrom = event->position();
    // Cleared so that the speed of an earlier drag can't add to this one.
    m_velocity = {};
    m_lastMove.start();
    setCursor(Qt::ClosedHandCursor);
}

void PlaceMap::mouseMoveEvent(QMouseEvent *event)
{
    // m_dragFrom doubles as the sign that a drag is on; it is set only by a left press.
    if (!m_dragFrom)
        return;
    const QPointF step = event->position() - *m_dragFrom;
    panBy(step);
    m_dragFrom = event->position();
    // The speed of the last moves, the newest weighing most.
    const qreal ms = std::max<qint64>(1, m_lastMove.restart());
    // For example, 12 pixels in 8 ms is 1.5; after an earlier speed of 1.0 the result is 1.4
    // pixels per millisecond. The time is at least 1 ms, so moves within the same millisecond
    // don't divide by zero.
    m_velocity = 0.8 * (step / ms) + 0.2 * m_velocity;
}

void PlaceMap::mouseReleaseEvent(QMouseEvent *)
{
    const bool dragged = m_dragFrom.has_value();
    m_dragFrom.reset();
    setCursor(Qt::OpenHandCursor);
    // Let go while still moving (no pause before the release): it flings on.
    constexpr qint64 kStillMs = 80;
    // A click without a move gets here too, but its speed is zero and fling() turns it down.
    if (dragged && m_lastMove.isValid() && m_lastMove.elapsed() < kStillMs)
        fling(m_velocity);
}

bool PlaceMap::event(QEvent *event)
{
    if (event->type() != QEvent::NativeGesture || !m_inputs.movable)
        return QWidget::event(event);
    const auto *gesture = static_cast<QNativeGestureEvent *>(event);
    switch (gesture->gestureType()) {
    case Qt::BeginNativeGesture:
    case Qt::EndNativeGesture:
        // Starts each gesture from a neutral scale, so a half-finished pinch doesn't count towards
        // the next.
        m_pinch = 1;
        return true;
    case Qt::RotateNativeGesture:
        // Turns about the middle by the fingers' turn, in degrees.
        stopFling();
        // Adding 360 first keeps turns to the left positive: 10 with a turn of -30 gives 340.
        m_rotation = std::fmod(m_rotation + gesture->value() + 360.0, 360.0);
        update();
        return true;
    case Qt::ZoomNativeGesture:
        // Tiles come in whole zoom levels: a pinch zooms one level each time
        // its scale doubles or halves, at the fingers.
        stopFling();
        // A step can never take the scale to zero or past it (nor to
        // infinity): at most a few levels a step.
        if (!std::isfinite(gesture->value()))
            return true;
        // Steps multiply: two steps of 0.5 give 1.5 and then 2.25, which zooms in one level and
        // leaves 1.125. The loops reduce the scale even when zoomBy is at its limit, so it doesn't
        // pile up there.
        m_pinch *= std::clamp(1.0 + gesture->value(), 1.0 / kLargestPinchStep, kLargestPinchStep);
        for (; m_pinch >= 2; m_pinch /= 2)
            zoomBy(1, gesture->position());
        for (; m_pinch <= 0.5; m_pinch *= 2)
            zoomBy(-1, gesture->position());
        return true;
    default:
        return QWidget::event(event);
    }
}

bool PlaceMap::isFlinging() const
{
    return m_fling && m_fling->state() == QAbstractAnimation::Running;
}

void PlaceMap::fling(QPointF velocity)
{
    // Slower than this is a placed drag, not a throw.
    constexpr qreal kMinSpeed = 0.3; // pixels per millisecond
    if (std::hypot(velocity.x(), velocity.y()) < kMinSpeed || SkeletonList::animationsDisabled())
        return;
    if (!m_fling) {
        m_fling = new QVariantAnimation(this);
        m_fling->setDuration(kFlingMs);
        m_fling->setStartValue(0.0);
        m_fling->setEndValue(1.0);
        // Starting at the drag's speed and slowing evenly to rest.
        m_fling->setEasingCurve(QEasingCurve::OutQuad);
        connect(m_fling, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            const qreal done = value.toReal();
            // The animation reports the share of the whole glide, but panBy takes a step, so only
            // the share added since the last report is moved.
            panBy(m_flingDistance * (done - m_flingDone));
            m_flingDone = done;
        });
    }
    m_fling->stop();
    // An even slowing from v to 0 over T covers v × T / 2.
    m_flingDistance = velocity * (kFlingMs / 2.0);
    // Must be reset before start(), or the first step would be measured against the last glide's
    // end and jump back.
    m_flingDone = 0;
    m_fling->start();
}

void PlaceMap::stopFling()
{
    if (m_fling)
        m_fling->stop();
}

void PlaceMap::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The base handler isn't called, because it would forward to mousePressEvent and begin a drag.
    zoomBy(event->modifiers().testFlag(Qt::ShiftModifier) ? -1 : 1, event->position());
}

void PlaceMap::wheelEvent(QWheelEvent *event)
{
    // One notch of a common wheel is 120, so 240 zooms two levels. Anything smaller gives 0 and is
    // left to the parent.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0)
        return event->ignore();
    zoomBy(steps, event->position());
}

void PlaceMap::keyPressEvent(QKeyEvent *event)
{
    const double step = 96;
    switch (event->key()) {
    case Qt::Key_Left:
        // panBy moves the ground, not the camera: pushing the ground right shows what lies to the
        // left.
        panBy({step, 0});
        return;
    case Qt::Key_Right:
        panBy({-step, 0});
        return;
    case Qt::Key_Up:
        panBy({0, step});
        return;
    case Qt::Key_Down:
        panBy({0, -step});
        return;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomBy(1, QPointF(width() / 2.0, height() / 2.0));
        return;
    case Qt::Key_Minus:
        zoomBy(-1, QPointF(width() / 2.0, height() / 2.0));
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
