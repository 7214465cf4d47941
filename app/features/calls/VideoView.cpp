/*
 * Paints the latest frame of one video track. setTrack() connects to the track and asks it for
 * images, onImage() keeps the newest frame and requests a repaint, and paintEvent() draws it
 * through paintPicture(). placement() fits the frame into the view and m_zoom enlarges and shifts
 * that box; painting, zooming and panning all start from the same placement, so a point under the
 * pointer matches what is drawn.
 */
#include "features/calls/VideoView.h"

#include "core/webrtc/MediaTrack.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <utility>

VideoView::VideoView(QWidget *parent) : QWidget(parent)
{
    // paintPicture() fills the whole rectangle first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

VideoView::~VideoView()
{
    // The track is shared and may outlive the view, so it has to be told that its images are no
    // longer wanted here.
    clear();
}

// Takes the tracks as they are now; a video track added to the stream later is not picked up until
// this is called again.
void VideoView::setStream(const std::shared_ptr<MediaStream> &stream)
{
    const auto tracks = stream ? stream->tracksOf(MediaKind::Video) : QList<std::shared_ptr<MediaTrack>>();
    setTrack(tracks.isEmpty() ? nullptr : tracks.first());
}

void VideoView::setTrack(const std::shared_ptr<MediaTrack> &track)
{
    // Setting the same track again keeps the current frame and zoom.
    if (track == m_track)
        return;
    // The old track is released before m_track is replaced, since afterwards it could not be
    // reached. Disconnecting an empty connection does nothing.
    disconnect(m_imageConnection);
    if (m_track)
        m_track->setImagesWanted(false);
    m_track = track;
    m_frame = QImage();
    m_rotation = 0;
    m_zoom.reset();
    if (m_track) {
        // Connected before images are asked for, so the first one cannot be missed.
        m_imageConnection = connect(m_track.get(), &MediaTrack::image, this, &VideoView::onImage);
        m_track->setImagesWanted(true);
    }
    update();
}

void VideoView::setFit(Fit fit)
{
    if (fit == m_fit)
        return;
    m_fit = fit;
    update();
}

void VideoView::setMirrored(bool mirrored)
{
    if (mirrored == m_mirrored)
        return;
    m_mirrored = mirrored;
    update();
}

void VideoView::setCover(QWidget *cover)
{
    delete m_cover;
    m_cover = cover;
    if (m_cover) {
        m_cover->setParent(this);
        // setParent() hides a widget, so its visibility is set afterwards.
        m_cover->setVisible(m_covered);
        m_cover->move(rect().center() - m_cover->rect().center());
    }
}

// The track keeps delivering while covered, so uncovering shows the newest frame at once.
void VideoView::setCovered(bool covered)
{
    if (covered == m_covered)
        return;
    m_covered = covered;
    if (m_cover)
        m_cover->setVisible(covered);
    update();
}

void VideoView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_cover)
        m_cover->move(rect().center() - m_cover->rect().center());
}

void VideoView::onImage(const QImage &frame)
{
    ++m_received;
    const QSize before = m_frame.size();
    const int turnedBefore = std::exchange(m_rotation, m_track ? m_track->rotation() : 0);
    m_frame = frame;
    // A turn counts too: going from 0 to 90 degrees at an unchanged 640x480 still emits. The new
    // frame and rotation are stored first, so a slot can read both from the view.
    if (frame.size() != before || m_rotation != turnedBefore)
        emit frameSizeChanged(frame.size());
    update();
}

QRect VideoView::placement(const QSize &frame, const QRect &area, Fit fit)
{
    if (frame.isEmpty() || area.isEmpty())
        return area;
    // A 1280x720 frame in a 400x400 area becomes 400x225 with Contain, leaving bars, and 711x400
    // with Fill, overflowing at the sides.
    const QSize scaled =
        frame.scaled(area.size(), fit == Fit::Contain ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    QRect box(QPoint(0, 0), scaled);
    box.moveCenter(area.center());
    return box;
}

QRectF VideoView::pictureBox() const
{
    const QRectF area(rect());
    return m_zoom.box(QRectF(placement(m_frame.size(), rect(), m_fit)), area);
}

void VideoView::zoomAt(qreal factor, const QPointF &at)
{
    // Before the first frame there is no picture to hold a point of, so the gesture is ignored.
    if (m_frame.isNull())
        return;
    m_zoom.zoomAt(factor, at, QRectF(placement(m_frame.size(), rect(), m_fit)), QRectF(rect()));
    update();
}

void VideoView::panBy(const QPointF &delta)
{
    if (m_frame.isNull())
        return;
    m_zoom.panBy(delta, QRectF(placement(m_frame.size(), rect(), m_fit)), QRectF(rect()));
    update();
}

void VideoView::resetZoom()
{
    if (!m_zoom.zoomed())
        return;
    m_zoom.reset();
    update();
}

void VideoView::setTileCorners(int radius)
{
    if (m_tileCorners == radius)
        return;
    m_tileCorners = radius;
    // Rounded corners let what lies beneath show: the view is no longer
    // opaque over its whole box.
    setAttribute(Qt::WA_OpaquePaintEvent, radius <= 0);
    update();
}

void VideoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_tileCorners <= 0) {
        paintPicture(painter);
        return;
    }
    QPainterPath corners;
    corners.addRoundedRect(QRectF(rect()), m_tileCorners, m_tileCorners);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(corners);
    // Mirroring flips the painter's coordinates; restoring undoes that before the edge is drawn
    // but keeps the clip, which was set earlier.
    painter.save();
    paintPicture(painter);
    painter.restore();
    // The edge goes over the picture, inside the same rounded clip.
    painter.setBrush(Qt::NoBrush);
    // The line is centred on the clip path, so its outer half is cut off and about 0.75 pixels
    // remain visible.
    painter.setPen(QPen(QColor(255, 255, 255, 61), 1.5));
    painter.drawPath(corners);
}

void VideoView::paintPicture(QPainter &painter)
{
    if (m_covered) {
        painter.fillRect(rect(), QColor(0x30, 0x30, 0x30));
        return;
    }
    painter.fillRect(rect(), Qt::black);
    if (m_frame.isNull())
        return;
    // Low filtering: a call's pictures move, and smoothing every frame costs
    // more than it shows.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Only the part of the picture inside the view is drawn, straight from
    // the shared frame: a zoomed picture is never scaled or cut into a copy.
    const QRectF shown = pictureBox();
    const QRectF visible = shown & QRectF(rect());
    if (visible.isEmpty())
        return;
    // Frame pixels per view pixel. A 1280-wide frame shown 640 wide gives 2, so a view edge 100
    // pixels into the picture reads from frame column 200.
    const qreal sx = m_frame.width() / shown.width();
    const qreal sy = m_frame.height() / shown.height();
    QRectF source((visible.left() - shown.left()) * sx, (visible.top() - shown.top()) * sy,
                  visible.width() * sx, visible.height() * sy);
    QRectF target = visible;
    if (m_mirrored) {
        // Zoom and pan follow the picture as shown, the mirror image.
        source.moveLeft(m_frame.width() - source.right());
        // The flip below turns x into width - x, so the target is reflected beforehand to land
        // where it belongs. In a 400-wide view, a visible part at 0..300 moves to 100..400 and is
        // flipped back to 0..300.
        target.moveLeft(width() - visible.right());
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    painter.drawImage(target, m_frame, source);
    // Counts drawn pictures, so covered or empty paints don't add to it.
    ++m_painted;
}
