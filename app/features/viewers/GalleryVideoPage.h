#pragma once

#include "records/Media.h"

#include <QCoro/QCoroTask>
#include <QtWidgets/QWidget>

class MediaDownloadRing;
class FullScreenVideo;

// The current video of the gallery: streamed through the local stream cache
// when the file is not here and not encrypted, else played from the local
// copy, downloaded first with a ring to cancel or restart it.
class GalleryVideoPage : public QWidget {
    Q_OBJECT
public:
    explicit GalleryVideoPage(Media media, QWidget *parent = nullptr);

    FullScreenVideo *video() const { return m_video; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> load();
    QCoro::Task<> playArrived();
    void play(const QString &url, std::optional<QString> file);
    void place();

    Media m_media;
    FullScreenVideo *m_video = nullptr;
    MediaDownloadRing *m_ring = nullptr;
    bool m_waiting = true;
    bool m_arriving = false; // the file that arrived is being made playable
};
