/*
 * Decides which viewer a message's media opens in and gathers what that viewer needs.
 * openMessageMedia() is the entry for a tapped message: locations get their own screen, pictures
 * and album videos go to openGallery(), and other videos start openVideoPlayer() as a detached
 * task. That task may wait for a local copy, a download or a stream address, so it holds its
 * context and services through QPointer. Pages go onto the stack that stackFor() finds, or become
 * windows of their own when there is none.
 */
#include "features/viewers/ViewerOpening.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/viewers/FullScreenGallery.h"
#include "features/viewers/FullScreenVideo.h"
#include "features/viewers/LocationViewerScreen.h"
#include "features/viewers/MediaFile.h"
#include "services/chats/ChatsStore.h"
#include "services/media/ExternalVideo.h"
#include "services/media/MediaIndex.h"
#include "services/settings/ViewerSupport.h"
#include "widgets/frame/Navigator.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QSet>

namespace ViewerOpening {

namespace {

// Deleted or moderated messages, media without an address and GIFs are left out. A video counts
// only as part of an album; a single one has its own player.
bool inGallery(const Message &message)
{
    if (message.extra().deletedAt || message.extra().moderation || !message->media || !message->media->url)
        return false;
    const Media &media = *message->media;
    if (media.isGif())
        return false;
    return message.kind() == MessageKind::Image ||
           (message.kind() == MessageKind::Video && message.extra().albumId.has_value());
}

Navigator *stackFor(QWidget *context)
{
    // The root stack is preferred, so a page opened from inside a nested stack still goes onto the
    // outermost one.
    Navigator *root = Navigator::root();
    return root ? root : Navigator::of(context);
}

// Shows a player page on the stack (a window of its own without one); its
// close button takes it off again.
FullScreenVideo *showVideoPage(QWidget *context, FullScreenVideo::Inputs inputs)
{
    auto *page = new FullScreenVideo(std::move(inputs));
    Navigator *stack = stackFor(context);
    QObject::connect(page, &FullScreenVideo::closeRequested, page, [page] {
        Navigator *navigator = Navigator::of(page);
        // Popping takes whatever is on top, so it is right only while this page is there.
        // Otherwise the page removes itself, with deleteLater() because its own signal is still
        // being delivered.
        if (navigator && navigator->top() == page)
            navigator->pop();
        else
            page->deleteLater();
    });
    if (stack)
        stack->push(page);
    else
        page->show();
    return page;
}

} // namespace

QList<Media> galleryPhotos(const QList<Message> &messages, const Media &tapped)
{
    QList<Media> items;
    bool found = false;
    for (const Message &message : messages) {
        if (!inGallery(message))
            continue;
        items.append(*message->media);
        found = found || message->media->id == tapped.id;
    }
    // The tapped item is always in the result. If no eligible message carries it, for example when
    // nothing is loaded, it is shown alone and not among photos it does not belong to.
    return found ? items : QList<Media>{tapped};
}

FullScreenGallery *openGallery(QWidget *context, const Media &tapped, std::optional<ViewerActions> actions,
                               const QString &chatId)
{
    AppScope *scope = AppScope::of(context);
    const QList<Message> loaded =
        scope && scope->store() ? scope->store()->messagesOf(chatId) : QList<Message>();
    FullScreenGallery::Inputs inputs;
    inputs.items = galleryPhotos(loaded, tapped);
    // Adds exactly one entry per item, empty when no message carries it, so that messages and
    // items share their indexes. If several messages hold the same media, the last one is taken.
    for (const Media &item : std::as_const(inputs.items)) {
        std::optional<Message> carrier;
        for (const Message &message : loaded)
            if (message->media && message->media->id == item.id)
                carrier = message;
        inputs.messages.append(carrier);
    }
    inputs.actions = std::move(actions);
    for (int i = 0; i < inputs.items.size(); ++i) {
        if (inputs.items.at(i).id == tapped.id) {
            inputs.initialIndex = i;
            break;
        }
    }
    const ViewerSupport::Preferences prefs = ViewerSupport::preferences(scope ? scope->settings() : nullptr);
    inputs.tapToShowNext = prefs.tapToShowNext;
    inputs.reduceMotion = prefs.reduceMotion;
    auto *gallery = new FullScreenGallery(std::move(inputs));
    if (Navigator *stack = stackFor(context))
        stack->push(gallery);
    else
        gallery->show();
    return gallery;
}

QCoro::Task<QPointer<FullScreenVideo>> openVideoPlayer(QPointer<QWidget> context, Media media,
                                                       std::optional<QString> chatId,
                                                       std::optional<Message> message,
                                                       std::optional<ViewerActions> actions)
{
    QPointer<AppScope> scope = AppScope::of(context);
    if (!scope || !scope->store())
        co_return QPointer<FullScreenVideo>();
    QPointer<MediaIndex> index(&scope->store()->mediaIndex());
    std::optional<QString> file = co_await MediaFile::localCopy(scope, media);
    if (!index)
        co_return QPointer<FullScreenVideo>();
    // A local copy wins even for encrypted media. Without one, encrypted media must be downloaded
    // whole first, and the rest can be streamed.
    const VideoStart start = file              ? VideoStart::Local
                             : media.encrypted ? VideoStart::DownloadFirst
                                               : VideoStart::Stream;
    QString url;
    if (start == VideoStart::DownloadFirst) {
        // A failed download reaches the caller; nothing opens.
        file = co_await index->download(media, scope->settings(), chatId, scope->downloads());
    } else if (start == VideoStart::Stream) {
        // The player reads the stream cache while the whole file lands on disk.
        if (context)
            MediaFile::downloadAlongside(scope, media, chatId);
        url = co_await index->streamUrl(media);
    }
    // The user may have left during the waits above, so both are tested again before a page is
    // built. The caller then gets a null pointer.
    if (!context || !scope)
        co_return QPointer<FullScreenVideo>();
    FullScreenVideo::Inputs inputs;
    // Set for local files too, as a file address; file beside it tells the player which of the two
    // cases it has.
    inputs.url = file ? QUrl::fromLocalFile(*file).toString() : url;
    inputs.file = file;
    inputs.media = media;
    inputs.message = std::move(message);
    inputs.actions = std::move(actions);
    co_return showVideoPage(context, std::move(inputs));
}

void openExternalVideo(const ExternalVideo &video)
{
    FullScreenVideo::Inputs inputs;
    inputs.file = video.filePath();
    inputs.url = QUrl::fromLocalFile(*inputs.file).toString();
    inputs.resumeKey = video.resumeKey();
    inputs.title = video.name;
    inputs.key = QStringLiteral("external-") + video.uri;
    inputs.openOutside = false;
    showVideoPage(nullptr, std::move(inputs));
}

// Returns true when the tap has been dealt with, which includes a repeated tap that is ignored on
// purpose. False leaves it to the caller, as for a message without media or a GIF video.
bool openMessageMedia(QWidget *context, const Message &message, std::optional<ViewerActions> actions)
{
    // Comes before the media test, which would turn away a location message that has no media.
    if (message.kind() == MessageKind::Location && message.extra().location) {
        const std::shared_ptr<LocationValue> current = LocationValue::make(*message.extra().location);
        LocationViewerScreen *screen = LocationViewerScreen::open(context, current);
        // The open viewer follows the message: a live location moving or ending.
        AppScope *scope = AppScope::of(context);
        if (QPointer<ChatsStore> store = scope ? scope->store() : nullptr) {
            // With the screen as context object the connection ends when the screen is destroyed.
            // The lambda shares the value with the screen, so setValue() is what the viewer sees.
            // If the message or its location can no longer be found, the last value stays.
            QObject::connect(store, &ChatsStore::changed, screen,
                             [store, current, chatId = message->chatId, id = message->id] {
                                 const std::optional<Message> now =
                                     store ? store->messageById(chatId, id) : std::nullopt;
                                 if (now && now->extra().location)
                                     current->setValue(*now->extra().location);
                             });
        }
        return true;
    }
    if (!message->media || message.extra().deletedAt || message.extra().moderation)
        return false;
    const Media &media = *message->media;
    if (message.kind() == MessageKind::Image ||
        (message.kind() == MessageKind::Video && message.extra().albumId)) {
        openGallery(context, media, std::move(actions), message->chatId);
        return true;
    }
    if (message.kind() == MessageKind::Video && !media.isGif()) {
        // While its player is being opened or shown, further taps on it do nothing.
        static QSet<QString> opening;
        if (opening.contains(media.id))
            return true;
        opening.insert(media.id);
        // This coroutine outlives the call, and the lambda object with it goes away at the end of
        // the block. Everything it needs is therefore passed by value and nothing is captured;
        // opening is static and needs no capture.
        auto open = [](QPointer<QWidget> from, Media video, Message carrier,
                       std::optional<ViewerActions> hooks) -> QCoro::Task<> {
            // Frees the id on every way out, be it an exception or a player that did not open.
            // Without it one failed attempt would block that video for the rest of the run.
            auto done = qScopeGuard([id = video.id] { opening.remove(id); });
            const QPointer<FullScreenVideo> page =
                co_await openVideoPlayer(from, video, carrier->chatId, carrier, std::move(hooks));
            if (page) {
                // From here the id belongs to the page and is released when the page is destroyed,
                // so taps stay ignored while the player exists.
                done.dismiss();
                QObject::connect(page, &QObject::destroyed, [id = video.id] { opening.remove(id); });
            }
        };
        runDetached(open(context, media, message, std::move(actions)), QStringLiteral("viewer"),
                    QStringLiteral("open video"));
        return true;
    }
    return false;
}

} // namespace ViewerOpening
