#pragma once

#include <QtCore/QObject>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QImage>

#include "services/media/LimitedGif.h"

#include <memory>

// The one animated picture of a view that moves: the one under the pointer,
// or the one an open sheet shows. Its bytes come from the sealed image cache
// and its frames are read off the UI thread at the size they are drawn at,
// one at a time. Playing another picture, or none, lets the previous one go,
// so a view at rest holds no frames and runs no timer.
class HoverPicture : public QObject {
    Q_OBJECT
public:
    explicit HoverPicture(QObject *parent = nullptr);
    ~HoverPicture() override;

    // Plays the picture at that address fitted into `pixels`; nothing changes
    // while it is already the one playing. An empty address stops.
    void play(const QString &url, QSize pixels);
    // The same for a picture file on this device.
    void playFile(const QString &path, QSize pixels);
    void stop();
    // The frame to draw for that picture: null unless it is the one playing,
    // it has more than one frame and one was read (the view then draws the
    // still picture of the cache).
    QImage frame(const QString &url) const;
    QImage fileFrame(const QString &path) const;
    bool isPlaying() const;
    // Frames shown since the picture started.
    int framesShown() const { return m_shown; }

signals:
    void frameChanged();

private:
    void start(const QString &key, QSize pixels, LimitedGif::Source source);
    QImage frameOf(const QString &key) const;

    std::unique_ptr<LimitedGif> m_player;
    QString m_url; // or "file:" and the path
    QSize m_pixels;
    int m_shown = 0;
    qint64 m_frameKey = 0;
};
