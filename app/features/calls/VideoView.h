#pragma once

#include "features/calls/VideoZoom.h"

#include <QtCore/QMetaObject>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <memory>

class MediaStream;
class MediaTrack;

// Paints the pictures of one video track as they arrive: each frame is the
// image the track converted once, shared, never copied again on its way to
// the paint. Without a track, or before its first frame, the view shows its
// placeholder (a black box unless the owner paints one over it).
class VideoView : public QWidget {
    Q_OBJECT
public:
    enum class Fit { Fill, Contain };

    explicit VideoView(QWidget *parent = nullptr);
    ~VideoView() override;

    // Follows the first video track of the stream (none clears the view).
    void setStream(const std::shared_ptr<MediaStream> &stream);
    void setTrack(const std::shared_ptr<MediaTrack> &track);
    std::shared_ptr<MediaTrack> track() const { return m_track; }
    // Lets go of the track: no more pictures are asked for.
    void clear() { setTrack(nullptr); }

    void setFit(Fit fit);
    Fit fit() const { return m_fit; }
    void setMirrored(bool mirrored);
    bool mirrored() const { return m_mirrored; }
    // Drawn as a tile over another picture: corners rounded to `radius`
    // (what lies beneath shows there) and a thin white line along the edge.
    // 0 draws the plain box.
    void setTileCorners(int radius);
    int tileCorners() const { return m_tileCorners; }
    // A dark box with `cover` (owned by the view) in its middle, shown in
    // place of the pictures while `covered` (no peer video yet, camera off).
    void setCover(QWidget *cover);
    void setCovered(bool covered);
    bool covered() const { return m_covered; }

    // Zoom into the picture (1 to 4 times) around `at`, and pan it within
    // its edges. A new track puts the picture back as placed.
    const VideoZoom &zoom() const { return m_zoom; }
    void zoomAt(qreal factor, const QPointF &at);
    void panBy(const QPointF &delta);
    void resetZoom();
    // Where the picture is painted, zoom and pan included (the view's rect
    // before the first picture).
    QRectF pictureBox() const;

    // The size of the last picture, empty before the first.
    QSize frameSize() const { return m_frame.size(); }
    // How far the source says the last picture must be turned clockwise to
    // stand upright (0, 90, 180 or 270).
    int frameRotation() const { return m_rotation; }
    bool hasFrame() const { return !m_frame.isNull(); }
    quint64 framesPainted() const { return m_painted; }
    quint64 framesReceived() const { return m_received; }

    // The box the picture takes inside `area` for a frame of `frame` size.
    static QRect placement(const QSize &frame, const QRect &area, Fit fit);

signals:
    // The size or the turn of the pictures changed (the peer turned the
    // camera, say).
    void frameSizeChanged(const QSize &size);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onImage(const QImage &frame);
    void paintPicture(QPainter &painter);

    std::shared_ptr<MediaTrack> m_track;
    QMetaObject::Connection m_imageConnection;
    QImage m_frame;
    int m_rotation = 0;
    Fit m_fit = Fit::Fill;
    bool m_mirrored = false;
    int m_tileCorners = 0;
    QWidget *m_cover = nullptr;
    bool m_covered = false;
    VideoZoom m_zoom;
    quint64 m_painted = 0;
    quint64 m_received = 0;
};
