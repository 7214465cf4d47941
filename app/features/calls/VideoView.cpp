#include "features/calls/VideoView.h"

#include "core/webrtc/MediaTrack.h"

#include <QtGui/QPainter>

VideoView::VideoView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

VideoView::~VideoView()
{
    clear();
}

void VideoView::setStream(const std::shared_ptr<MediaStream> &stream)
{
    const auto tracks = stream ? stream->tracksOf(MediaKind::Video) : QList<std::shared_ptr<MediaTrack>>();
    setTrack(tracks.isEmpty() ? nullptr : tracks.first());
}

void VideoView::setTrack(const std::shared_ptr<MediaTrack> &track)
{
    if (track == m_track)
        return;
    disconnect(m_imageConnection);
    if (m_track)
        m_track->setImagesWanted(false);
    m_track = track;
    m_frame = QImage();
    if (m_track) {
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
        m_cover->setVisible(m_covered);
        m_cover->move(rect().center() - m_cover->rect().center());
    }
}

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
    m_frame = frame;
    if (frame.size() != before)
        emit frameSizeChanged(frame.size());
    update();
}

QRect VideoView::placement(const QSize &frame, const QRect &area, Fit fit)
{
    if (frame.isEmpty() || area.isEmpty())
        return area;
    const QSize scaled =
        frame.scaled(area.size(), fit == Fit::Contain ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    QRect box(QPoint(0, 0), scaled);
    box.moveCenter(area.center());
    return box;
}

void VideoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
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
    painter.setClipRect(rect());
    const QRect box = placement(m_frame.size(), rect(), m_fit);
    if (m_mirrored) {
        painter.translate(width(), 0);
        painter.scale(-1, 1);
        painter.drawImage(QRect(width() - box.right() - 1, box.top(), box.width(), box.height()), m_frame);
    } else {
        painter.drawImage(box, m_frame);
    }
    ++m_painted;
}
