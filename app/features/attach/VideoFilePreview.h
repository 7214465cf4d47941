#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class MediaPlayer;
class ViewerSpinner;

// A local video shown before it is sent: a spinner while it opens, then its
// first picture at its own aspect ratio with a large play mark; a click
// plays it and pauses it again. It never starts by itself and does not loop.
// A file that cannot be played says so in its place.
class VideoFilePreview : public QWidget {
    Q_OBJECT
public:
    explicit VideoFilePreview(const QString &file, QWidget *parent = nullptr);
    ~VideoFilePreview() override;

    bool isReady() const { return m_ready; }
    bool hasFailed() const { return m_failed; }
    bool isPlaying() const;
    const QImage &frame() const { return m_frame; }
    void toggle();

    static QString failedText() { return QStringLiteral("This video couldn't be played."); }

signals:
    // A new picture of the video is shown.
    void frameChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void statusChanged();
    void fail();

    MediaPlayer *m_player = nullptr;
    ViewerSpinner *m_spinner = nullptr;
    QImage m_frame;
    bool m_ready = false;
    bool m_failed = false;
};
