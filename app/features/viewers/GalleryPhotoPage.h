#pragma once

#include "services/media/FilesInUse.h"
#include "records/Media.h"

#include <QCoro/QCoroTask>
#include <QtWidgets/QWidget>

class MediaDownloadRing;
class ZoomableImage;

// One photo of the gallery in its pan-and-zoom viewer: the local copy when
// there is one, else downloaded once with a ring to cancel or restart it;
// outside the app's scope the picture is fetched by its address.
class GalleryPhotoPage : public QWidget {
    Q_OBJECT
public:
    explicit GalleryPhotoPage(Media media, QWidget *parent = nullptr);

    ZoomableImage *image() const { return m_image; }
    const Media &media() const { return m_media; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> load();
    void showFile(const QString &path);
    void place();

    Media m_media;
    ZoomableImage *m_image = nullptr;
    MediaDownloadRing *m_ring = nullptr;
    // The shown file stays for the page's save and share actions.
    FilesInUse::Lease m_fileInUse;
};
