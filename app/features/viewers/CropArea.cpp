/*
 * Lets the user move and zoom a picture under a fixed window and returns the square of picture
 * pixels beneath it. The view state is just m_scale and m_origin: a picture point p is drawn at
 * m_origin + p * m_scale. layOut() sets both from the widget size, input handlers change them
 * through panBy() and zoomBy(), and clamp() then restores the limits. Painting and cropRect() read
 * the same two values, so the result matches the screen.
 */
#include "features/viewers/CropArea.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QNativeGestureEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>

CropArea::CropArea(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("crop-area"));
    setAccessibleName(tr("Crop area"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    // paintEvent() fills the whole widget, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Dropping m_ready makes the next successful layOut() emit ready() again for the new picture.
// While the widget is hidden, that waits for showEvent().
void CropArea::setImage(const QImage &image)
{
    m_image = image;
    m_ready = false;
    layOut();
}

QRectF CropArea::windowRect() const
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return {};
    // 90 % of the largest square that fits the picture as it is first fitted.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    // For a 2000 x 1000 picture in a 1000 x 800 widget the fitted size is 1000 x 500, so the side
    // is 450 and the window starts at (275, 175).
    const double side = 0.9 * std::min(fitted.width(), fitted.height());
    return QRectF((width() - side) / 2, (height() - side) / 2, side, side);
}

double CropArea::minScale() const
{
    const QRectF window = windowRect();
    return std::max(window.width() / m_image.width(), window.height() / m_image.height());
}

// Fits the picture anew, so a resize discards the user's pan and zoom. The fitted scale lies one
// ninth above the minimum, here 0.5 against 0.45.
void CropArea::layOut()
{
    // Ready only once it is on screen with its real size.
    if (m_image.isNull() || !isVisible() || width() <= 0 || height() <= 0) {
        update();
        return;
    }
    const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    m_scale = fitted.width() / m_image.width();
    m_origin = QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2);
    clamp();
    update();
    if (!m_ready) {
        m_ready = true;
        emit ready();
    }
}

void CropArea::clamp()
{
    const QRectF window = windowRect();
    // The scale comes first, because the limits of the origin depend on the size drawn.
    m_scale = std::clamp(m_scale, minScale(), minScale() * kMaxZoom);
    const QSizeF shown = QSizeF(m_image.size()) * m_scale;
    // The picture always covers the window.
    m_origin.setX(std::clamp(m_origin.x(), window.right() - shown.width(), window.left()));
    // The top edge may not go below the window's top, nor the bottom edge above its bottom. A
    // picture drawn 500 high, with the window from 175 to 625, can have its top between 125 and
    // 175.
    m_origin.setY(std::clamp(m_origin.y(), window.bottom() - shown.height(), window.top()));
}

void CropArea::panBy(QPointF pixels)
{
    if (!m_ready)
        return;
    m_origin += pixels;
    clamp();
    update();
}

// Keeps the picture point at the window's centre in place. The origin is computed after the first
// clamp, from the scale really reached; the second clamp pulls the picture back where an edge
// would enter the window.
void CropArea::zoomBy(double factor)
{
    if (!m_ready)
        return;
    const QPointF centre = windowRect().center();
    const QPointF picturePoint = (centre - m_origin) / m_scale;
    m_scale *= factor;
    clamp();
    m_origin = centre - picturePoint * m_scale;
    clamp();
    update();
}

QRect CropArea::cropRect() const
{
    if (!m_ready)
        return {};
    const QRectF window = windowRect();
    // Turns screen positions into picture pixels. With scale 0.5 and origin (0, 150), the window
    // at (275, 175) with side 450 becomes (550, 50) with side 900.
    const QRectF inPicture((window.topLeft() - m_origin) / m_scale, window.size() / m_scale);
    // One rounded side serves both directions, so the result is square, and at least one pixel.
    const int side = std::max(1, int(std::round(inPicture.width())));
    QRect square(int(std::round(inPicture.left())), int(std::round(inPicture.top())), side, side);
    // Rounding never reaches past the picture.
    square.moveLeft(std::clamp(square.left(), 0, std::max(0, m_image.width() - side)));
    square.moveTop(std::clamp(square.top(), 0, std::max(0, m_image.height() - side)));
    return square.intersected(m_image.rect());
}

// Cuts from the original picture, so the result has its resolution and not that of the screen. It
// is the full square, though a circle is drawn.
QImage CropArea::crop() const
{
    return m_ready ? m_image.copy(cropRect()) : QImage();
}

void CropArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_ready)
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(m_origin, QSizeF(m_image.size()) * m_scale), m_image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outside;
    // With the odd-even rule the circle inside the rectangle becomes a hole, so only the
    // surroundings are darkened.
    outside.setFillRule(Qt::OddEvenFill);
    outside.addRect(rect());
    outside.addEllipse(windowRect());
    painter.fillPath(outside, QColor(0, 0, 0, 153));
    painter.setPen(QPen(QColor(255, 255, 255, 160), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(windowRect());
}

void CropArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void CropArea::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    layOut();
}

void CropArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_dragFrom = event->position();
    setCursor(Qt::ClosedHandCursor);
}

// The start point moves along with the pointer, so each call pans by the last step alone. An empty
// m_dragFrom means no drag is under way.
void CropArea::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragFrom)
        return;
    panBy(event->position() - *m_dragFrom);
    m_dragFrom = event->position();
}

void CropArea::mouseReleaseEvent(QMouseEvent *)
{
    m_dragFrom.reset();
    setCursor(Qt::OpenHandCursor);
}

bool CropArea::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        const auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture && m_ready) {
            // The value is the change of scale since the last step.
            zoomBy(1.0 + gesture->value());
            return true;
        }
    }
    return QWidget::event(event);
}

void CropArea::wheelEvent(QWheelEvent *event)
{
    if (event->angleDelta().y() == 0)
        return event->ignore();
    // The factor is exponential, so equal turns up and down cancel out: 120 units give about 1.2,
    // and -120 its inverse.
    zoomBy(std::pow(1.0015, event->angleDelta().y()));
}

// The arrows move the window's view over the picture, so the picture itself shifts the opposite
// way. 0.8 is the inverse of 1.25, so plus and minus undo each other within the limits.
void CropArea::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        return panBy({16, 0});
    case Qt::Key_Right:
        return panBy({-16, 0});
    case Qt::Key_Up:
        return panBy({0, 16});
    case Qt::Key_Down:
        return panBy({0, -16});
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        return zoomBy(1.25);
    case Qt::Key_Minus:
        return zoomBy(0.8);
    default:
        QWidget::keyPressEvent(event);
    }
}
