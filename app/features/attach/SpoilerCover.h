#pragma once

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class VideoFilePreview;

// The cover of a spoilered video about to be sent: what its box shows (the
// black box and the video's current picture) blurred past recognition and
// cut to the box's rounded corners. It cannot be opened and lets clicks
// through to the player beneath it, and it follows the picture as it plays.
class SpoilerCover : public QWidget {
    Q_OBJECT
public:
    SpoilerCover(VideoFilePreview *video, qreal radius, QWidget *box);

    // A picture as shown at `shown`, blurred past recognition (a Gaussian of
    // 20 logical pixels).
    static QImage blurred(const QImage &image, const QSize &shown, qreal ratio);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage boxPicture(qreal ratio) const;

    QPointer<VideoFilePreview> m_video;
    qreal m_radius;
    // The blurred picture and the frame it was made of.
    QImage m_cover;
    qint64 m_coverOf = -1;
};
