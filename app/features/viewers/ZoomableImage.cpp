/*
 * Shows one picture, from an image, a file or an address, fitted, zoomed and panned on black. A
 * picture that arrives goes through setImage and a failed fetch through setBroken; both clear the
 * source and the zoom, so the source is stored again afterwards for the animation player to supply
 * frames. Drawing derives its rectangle from the scale and from the offset of the picture's
 * centre, the two values that wheel, pinch, double click and drag change.
 */
#include "features/viewers/ZoomableImage.h"

#include "core/Async.h"
#include "features/viewers/ViewerGlyphs.h"
#include "services/media/CachedImage.h"
#include "services/media/HoverPicture.h"
#include "services/settings/ViewerSupport.h"

#include <QtGui/QImageReader>
#include <QtGui/QMouseEvent>
#include <QtGui/QNativeGestureEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>

#include <algorithm>
#include <cmath>

namespace ZoomableImageLocal {

// Frames of an animated picture are read at most this large: zoomed in
// further they are drawn scaled up.
constexpr int kFrameSide = 2048;

} // namespace ZoomableImageLocal

ZoomableImage::ZoomableImage(QWidget *parent) : QWidget(parent), m_playing(new HoverPicture(this))
{
    connect(m_playing, &HoverPicture::frameChanged, this, qOverload<>(&QWidget::update));
    setObjectName(QStringLiteral("zoomable-image"));
    // Holds because paintEvent first fills the whole widget with black, so Qt need not clear the
    // background beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ZoomableImage::setImage(const QImage &image)
{
    m_url.clear();
    m_file.clear();
    m_playing->stop();
    m_image = image;
    m_broken = image.isNull();
    resetZoom();
}

void ZoomableImage::showFile(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    setImage(reader.read());
    if (!m_image.isNull()) {
        // Stored only after setImage, which clears it; playAnimation and shownFrame choose the
        // file over the address by it. An unreadable file gives a null image, which setImage has
        // already marked as broken.
        m_file = path;
        playAnimation();
    }
}

void ZoomableImage::showUrl(const QString &url)
{
    // Each call takes the next number and fetch compares it after waiting. If request 1 ends after
    // request 2 has begun, 1 no longer equals 2 and its picture is dropped.
    const quint64 generation = ++m_generation;
    m_playing->stop();
    m_url.clear();
    m_file.clear();
    m_image = QImage();
    m_broken = false;
    update();
    runDetached(whileAlive(this, fetch(ViewerSupport::absoluteMediaUrl(url), generation)),
                QStringLiteral("viewer"), QStringLiteral("picture"));
}

QCoro::Task<> ZoomableImage::fetch(QString url, quint64 generation)
{
    QImage image;
    try {
        image = co_await whileAlive(this, CachedImage::load(url));
    } catch (const OwnerGone &) {
        // The owner is this widget, so this exception must leave the coroutine before the lines
        // below touch a member. Other failures become a null image and end in setBroken.
        throw;
    } catch (...) {
        image = QImage();
    }
    if (generation != m_generation)
        co_return;
    if (image.isNull()) {
        setBroken();
        co_return;
    }
    setImage(image);
    // setImage has just cleared the address, and playAnimation finds nothing to play without it,
    // so the order of these three steps matters.
    m_url = url;
    playAnimation();
}

void ZoomableImage::playAnimation()
{
    // Only while shown: a page of the gallery beside the current one holds still.
    if (!isVisible())
        return;
    const QSize box(ZoomableImageLocal::kFrameSide, ZoomableImageLocal::kFrameSide);
    if (!m_file.isEmpty())
        m_playing->playFile(m_file, box);
    else if (!m_url.isEmpty())
        m_playing->play(m_url, box);
}

QImage ZoomableImage::shownFrame() const
{
    // Until the player has a frame, the still picture is drawn. pictureRect is measured from the
    // still picture, so a frame of a smaller size fills the same rectangle.
    const QImage frame = !m_file.isEmpty() ? m_playing->fileFrame(m_file) : m_playing->frame(m_url);
    return frame.isNull() ? m_image : frame;
}

void ZoomableImage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // playAnimation does nothing while the widget is hidden, so a picture set before it was shown
    // starts to play here.
    playAnimation();
}

void ZoomableImage::hideEvent(QHideEvent *event)
{
    m_playing->stop();
    QWidget::hideEvent(event);
}

void ZoomableImage::setBroken()
{
    m_url.clear();
    m_file.clear();
    m_playing->stop();
    m_image = QImage();
    m_broken = true;
    resetZoom();
}

void ZoomableImage::setSpinning(bool spinning)
{
    m_spinning = spinning;
    update();
}

QRectF ZoomableImage::fittedRect() const
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return {};
    // Small pictures are enlarged too: one of 400 by 300 in a widget of 800 by 800 becomes 800 by
    // 600, with 100 pixels of black above and below.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

QRectF ZoomableImage::pictureRect() const
{
    const QRectF fitted = fittedRect();
    if (fitted.isEmpty())
        return {};
    const QSizeF size = fitted.size() * m_scale;
    QRectF box(QPointF(), size);
    box.moveCenter(fitted.center() + m_offset);
    return box;
}

void ZoomableImage::clampOffset()
{
    const QSizeF fitted = fittedRect().size();
    // The zoomed picture may move until its edge meets the widget's edge.
    const double maxX = std::max(0.0, (fitted.width() * m_scale - width()) / 2);
    // A picture fitted to a height of 300 in a widget 400 high is 600 high at scale 2, so it may
    // move 100 either way. While it is lower than the widget the limit is 0, which keeps it
    // centred on that axis.
    const double maxY = std::max(0.0, (fitted.height() * m_scale - height()) / 2);
    m_offset = QPointF(std::clamp(m_offset.x(), -maxX, maxX), std::clamp(m_offset.y(), -maxY, maxY));
}

void ZoomableImage::zoomAt(double factor, QPointF at)
{
    const double next = std::clamp(m_scale * factor, 1.0, kMaxScale);
    if (next == m_scale)
        return;
    // Keep the point under the pointer where it is.
    const QPointF centre = fittedRect().center() + m_offset;
    // The factor that really took effect: from scale 4 a factor of 2 is cut to 5, so the offset
    // must follow 1.25, not 2.
    const double applied = next / m_scale;
    // With the centre at x 200, the pointer at 300 and a doubling, the centre moves by -100 to
    // 100. The point that was 100 right of the centre is now 200 right of it, still at 300. The
    // clamp below may shift it where the picture would leave a gap at the edge.
    m_offset += (centre - at) * (applied - 1);
    m_scale = next;
    clampOffset();
    update();
    report();
}

void ZoomableImage::panBy(QPointF delta)
{
    m_offset += delta;
    clampOffset();
    update();
}

void ZoomableImage::resetZoom()
{
    m_scale = 1.0;
    m_offset = QPointF();
    update();
    report();
}

void ZoomableImage::report()
{
    const bool zoomed = isZoomed();
    // Signals only when the zoomed state flips, not at every step of the scale. isZoomed has its
    // threshold at 1.01, so a tiny pinch does not count.
    if (zoomed == m_wasZoomed)
        return;
    m_wasZoomed = zoomed;
    emit zoomedChanged(zoomed);
}

void ZoomableImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_broken) {
        const QRectF box(width() / 2.0 - 24, height() / 2.0 - 24, 48, 48);
        ViewerGlyphs::paint(&painter, box, ViewerGlyphs::Glyph::BrokenImage, QColor(255, 255, 255, 138));
        return;
    }
    if (m_image.isNull()) {
        if (m_spinning)
            ViewerGlyphs::paintSpinner(&painter, QRectF(rect()).center(), 18, Qt::white, this);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(pictureRect(), shownFrame());
}

bool ZoomableImage::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        const auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture && !m_image.isNull()) {
            // The value is the change of scale since the last step.
            zoomAt(1.0 + gesture->value(), gesture->position());
            return true;
        }
    }
    return QWidget::event(event);
}

void ZoomableImage::wheelEvent(QWheelEvent *event)
{
    const int steps = event->angleDelta().y();
    // Sideways scrolling belongs to whoever holds the picture (paging).
    if (steps == 0 || m_image.isNull()) {
        event->ignore();
        return;
    }
    // A power makes the zoom depend on the total turn and not on how it is split into events. One
    // usual wheel notch of 120 gives about 1.2, and -120 undoes it.
    zoomAt(std::pow(1.0015, steps), event->position());
    event->accept();
}

void ZoomableImage::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && isZoomed()) {
        // A set value means a drag is under way; move and release ignore their events without it.
        // At the fitted size the press is ignored, so it passes to the parent widget.
        m_dragFrom = event->position();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    event->ignore();
}

void ZoomableImage::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragFrom)
        return event->ignore();
    panBy(event->position() - *m_dragFrom);
    // panBy adds a difference to the offset, so the start moves along with the pointer; otherwise
    // each event would add the whole way again.
    m_dragFrom = event->position();
}

void ZoomableImage::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragFrom)
        return event->ignore();
    m_dragFrom.reset();
    unsetCursor();
}

void ZoomableImage::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_image.isNull())
        return event->ignore();
    if (isZoomed())
        resetZoom();
    else
        zoomAt(2.0, event->position());
}

void ZoomableImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The offset's limits depend on the widget's size, so an offset that was allowed before may
    // lie outside them now.
    clampOffset();
}
