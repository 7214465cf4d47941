/*
 * Turns a press and move on a watched view into a drag of a local file. The event filter remembers
 * where a suitable press began and which media it hit, and start runs once the pointer has gone
 * far enough. start then finds a plain file for that media, emits dragStarted and calls the host
 * over the window channel. The region is a child of its view and goes with it, so the detached
 * work holds it by a guarded pointer.
 */
#include "services/media/DragOutRegion.h"

#include "core/Async.h"
#include "core/channel/MethodChannel.h"
#include "services/media/DownloadsStore.h"
#include "services/media/MediaIndex.h"
#include "services/media/MediaSaving.h"

#include <QtCore/QVariantMap>
#include <QtGui/QMouseEvent>
#include <QtGui/QPointingDevice>
#include <QtWidgets/QWidget>

DragOutRegion::DragOutRegion(QWidget *view, Media media, MediaIndex *index, DownloadsStore *downloads,
                             MethodChannel *window)
    : QObject(view), m_media(std::move(media)), m_index(index), m_downloads(downloads), m_window(window)
{
    view->installEventFilter(this);
}

namespace {

// The guarded pointer turns null by itself when the channel is destroyed.
QPointer<MethodChannel> &hostWindow()
{
    static QPointer<MethodChannel> channel;
    return channel;
}

} // namespace

// The host channel is looked up once, here, so setWindowChannel has to run before a region that
// relies on it is built.
DragOutRegion::DragOutRegion(QWidget *view, MediaAt mediaAt, MediaIndex *index, DownloadsStore *downloads,
                             MethodChannel *window)
    : QObject(view), m_mediaAt(std::move(mediaAt)), m_index(index), m_downloads(downloads),
      m_window(window ? window : hostWindow().data())
{
    view->installEventFilter(this);
}

void DragOutRegion::setWindowChannel(MethodChannel *window)
{
    hostWindow() = window;
}

bool DragOutRegion::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // An event without a device counts as a mouse.
        const bool fromMouse = mouse->pointingDevice() == nullptr ||
                               mouse->pointingDevice()->type() == QInputDevice::DeviceType::Mouse;
        // Mouse events made from touches are refused, and so is a left press while another button
        // is held.
        if (fromMouse && mouse->source() == Qt::MouseEventNotSynthesized &&
            mouse->buttons() == Qt::LeftButton) {
            const QPoint at = mouse->position().toPoint();
            // With a finder, the media under the press replaces m_media, and a press on an empty
            // spot arms nothing. Without one, the media from the constructor is used.
            std::optional<Media> found = m_mediaAt ? m_mediaAt(at) : std::optional<Media>(m_media);
            if (found) {
                m_media = std::move(*found);
                m_pressedAt = at;
            } else {
                m_pressedAt.reset();
            }
        } else
            m_pressedAt.reset();
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_pressedAt) {
            const QPoint delta = mouse->position().toPoint() - *m_pressedAt;
            // Compares squares to avoid a root, against 18 * 18 = 324. A move of 13 by 13 gives
            // 338 and starts the drag; 12 by 13 gives 313 and does not.
            if (delta.x() * delta.x() + delta.y() * delta.y() >= kDistance * kDistance) {
                // Disarmed first, so further moves of the same press do not start a second drag.
                m_pressedAt.reset();
                start();
            }
        }
        break;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::TouchCancel:
        m_pressedAt.reset();
        break;
    default:
        break;
    }
    // The base filter returns false, which lets the event go on to the view.
    return QObject::eventFilter(watched, event);
}

void DragOutRegion::start()
{
    // The region is passed as a parameter because a coroutine keeps its parameters in its frame,
    // while captures would end with the temporary lambda.
    runDetached(
        [](QPointer<DragOutRegion> self) -> QCoro::Task<> {
            if (!self || !self->m_index)
                co_return;
            std::optional<QString> file =
                MediaSaving::localCopyOf(self->m_media, *self->m_index, self->m_downloads);
            // reveal is awaited only when no plain copy was found and the index has the media
            // locally. Otherwise file stays empty and the drag ends quietly below.
            if (!file && self->m_index->isLocal(self->m_media.id))
                file = co_await self->m_index->reveal(self->m_media.id);
            // The view, and the region with it, may have been closed during the wait.
            if (!self || !file)
                co_return;
            const QString name = MediaSaving::savedFileName(self->m_media);
            emit self->dragStarted(*file, name);
            if (!self->m_window)
                co_return;
            QVariantMap args;
            args.insert(QString::fromLatin1("path"), *file);
            args.insert(QString::fromLatin1("name"), name);
            try {
                co_await self->m_window->invoke(QString::fromLatin1("dragOut"), args);
            } catch (...) {
                // A host without drag-out leaves the view as it is.
            }
        }(this),
        QStringLiteral("drag out"), QStringLiteral("could not start"));
}
