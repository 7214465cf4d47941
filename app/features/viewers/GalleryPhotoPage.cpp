/*
 * Picks a photo's source once, when the page is built, and hands it to the zoomable image. A media
 * without an absolute address is marked broken, a page with no scope or store loads by address, a
 * local copy is shown from disk, and otherwise the file is downloaded under a ring. A finished
 * download can arrive through the awaited call or through the index's change signal; both end in
 * showFile, which removes the ring and shows the file.
 */
#include "features/viewers/GalleryPhotoPage.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/viewers/MediaDownloadRing.h"
#include "features/viewers/MediaFile.h"
#include "features/viewers/ZoomableImage.h"
#include "services/chats/ChatsStore.h"
#include "services/media/MediaIndex.h"

GalleryPhotoPage::GalleryPhotoPage(Media media, QWidget *parent) : QWidget(parent), m_media(std::move(media))
{
    setObjectName(QStringLiteral("viewer-photo-") + m_media.id);
    m_image = new ZoomableImage(this);
    m_image->setAccessibleName(m_media.fileName.value_or(tr("Photo")));
    runDetached(whileAlive(this, load()), QStringLiteral("gallery"), QStringLiteral("photo"));
}

void GalleryPhotoPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void GalleryPhotoPage::place()
{
    m_image->setGeometry(rect());
    if (m_ring)
        m_ring->move((width() - m_ring->width()) / 2, (height() - m_ring->height()) / 2);
}

void GalleryPhotoPage::showFile(const QString &path)
{
    if (m_ring) {
        m_ring->deleteLater();
        m_ring = nullptr;
    }
    // The hold is taken before the image gets the path; assigning a new one replaces the hold on a
    // file shown earlier.
    m_fileInUse = FilesInUse::hold(path);
    m_image->setObjectName(QStringLiteral("viewer-local-") + m_media.id);
    m_image->showFile(path);
}

QCoro::Task<> GalleryPhotoPage::load()
{
    const std::optional<QString> url = MediaFile::absoluteUrl(m_media);
    if (!url) {
        m_image->setBroken();
        co_return;
    }
    AppScope *scope = AppScope::of(this);
    if (!scope || !scope->store()) {
        m_image->showUrl(*url);
        co_return;
    }
    // Downloads count in "Data used" through the device settings.
    const QPointer<AppScope> account(scope);
    if (std::optional<QString> file = co_await whileAlive(this, MediaFile::localCopy(scope, m_media))) {
        showFile(*file);
        co_return;
    }
    // Not here yet: download it once; the ring lets the user cancel or restart.
    MediaIndex &index = scope->store()->mediaIndex();
    m_ring = new MediaDownloadRing(m_media, &index, std::nullopt, 56, this);
    m_ring->show();
    m_image->setSpinning(false);
    place();
    // A download restarted from the ring finishes outside the wait below, so the page also listens
    // to the index. Once showFile has cleared m_ring, later signals do nothing.
    connect(&index, &MediaIndex::changed, this, [this, &index] {
        if (m_ring && !index.progressOf(m_media.id))
            if (std::optional<QString> file = index.fileFor(m_media.id))
                showFile(*file);
    });
    try {
        const QString file =
            co_await whileAlive(this, index.download(m_media, account ? account->settings() : nullptr));
        showFile(file);
    } catch (const OwnerGone &) {
        // The page is gone here, so this must not end in the handler below as an ordinary failed
        // download.
        throw;
    } catch (...) {
        // The ring stays, from which the user can start the download again.
    }
}
