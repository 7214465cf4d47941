#include "features/viewers/GalleryVideoPage.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/viewers/FullScreenVideo.h"
#include "features/viewers/MediaDownloadRing.h"
#include "features/viewers/MediaFile.h"
#include "features/viewers/ViewerGlyphs.h"
#include "services/chats/ChatsStore.h"
#include "services/media/MediaIndex.h"

#include <QtGui/QPainter>

GalleryVideoPage::GalleryVideoPage(Media media, QWidget *parent) : QWidget(parent), m_media(std::move(media))
{
    setObjectName(QStringLiteral("viewer-video-page-") + m_media.id);
    runDetached(whileAlive(this, load()), QStringLiteral("gallery"), QStringLiteral("video"));
}

QCoro::Task<> GalleryVideoPage::load()
{
    AppScope *scope = AppScope::of(this);
    if (!scope || !scope->store()) {
        m_waiting = false;
        update();
        co_return;
    }
    // The index goes with its account (a sign-out while the gallery is
    // open): it is looked at again after every wait.
    QPointer<MediaIndex> index(&scope->store()->mediaIndex());
    // Downloads count in "Data used" through the device settings.
    const QPointer<AppScope> account(scope);
    if (!index->isLocal(m_media.id) && !m_media.encrypted) {
        MediaFile::downloadAlongside(scope, m_media, std::nullopt);
        const QString url = co_await whileAlive(this, index->streamUrl(m_media));
        play(url, std::nullopt);
        co_return;
    }
    std::optional<QString> local = co_await whileAlive(this, MediaFile::localCopy(scope, m_media));
    if (local) {
        play(QUrl::fromLocalFile(*local).toString(), local);
        co_return;
    }
    if (!index)
        co_return;
    m_ring = new MediaDownloadRing(m_media, index, std::nullopt, 56, this);
    m_ring->show();
    place();
    // A download restarted from the ring after a failure or a cancel ends
    // outside this wait: the page follows the index for the file.
    connect(index, &MediaIndex::changed, this, [this, index] {
        if (m_ring && !m_arriving && index && !index->progressOf(m_media.id) && index->fileFor(m_media.id))
            runDetached(playArrived(), QStringLiteral("gallery"), QStringLiteral("video"));
    });
    try {
        const QString file =
            co_await whileAlive(this, index->download(m_media, account ? account->settings() : nullptr));
        play(QUrl::fromLocalFile(file).toString(), file);
    } catch (const OwnerGone &) {
        throw;
    } catch (...) {
        // The ring stays, from which the user can start the download again.
    }
}

QCoro::Task<> GalleryVideoPage::playArrived()
{
    m_arriving = true;
    // Sealed files play from their plain copy.
    const std::optional<QString> local =
        co_await whileAlive(this, MediaFile::localCopy(AppScope::of(this), m_media));
    m_arriving = false;
    if (local && m_ring)
        play(QUrl::fromLocalFile(*local).toString(), local);
}

void GalleryVideoPage::play(const QString &url, std::optional<QString> file)
{
    // The wait for the download and the index may both bring the file.
    if (m_video)
        return;
    if (m_ring) {
        m_ring->deleteLater();
        m_ring = nullptr;
    }
    m_waiting = false;
    FullScreenVideo::Inputs inputs;
    inputs.url = url;
    inputs.file = std::move(file);
    inputs.media = m_media;
    inputs.embedded = true;
    m_video = new FullScreenVideo(std::move(inputs), this);
    m_video->show();
    place();
}

void GalleryVideoPage::place()
{
    if (m_video)
        m_video->setGeometry(rect());
    if (m_ring)
        m_ring->move((width() - m_ring->width()) / 2, (height() - m_ring->height()) / 2);
}

void GalleryVideoPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void GalleryVideoPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_video || m_ring)
        return;
    if (m_waiting) {
        ViewerGlyphs::paintSpinner(&painter, QRectF(rect()).center(), 18, Qt::white, this);
        return;
    }
    const QRectF mark(width() / 2.0 - 28, height() / 2.0 - 28, 56, 56);
    ViewerGlyphs::paint(&painter, mark, ViewerGlyphs::Glyph::PlayCircle, QColor(255, 255, 255, 200));
}
