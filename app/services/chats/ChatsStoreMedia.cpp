// Sending media from the chat store: each file becomes an OutgoingMedia shown
// at once, uploads side by side through the media upload client, and posts
// in the order of its chain (an album, or a thread while resuming). Network
// failures wait for the shared retry timer; echoes match by client message id.
#include "services/chats/ChatsStore.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/api/ApiMedia.h"
#include "core/api/ApiMessages.h"
#include "core/api/ApiStickers.h"
#include "core/config/AppSettings.h"
#include "core/net/ApiCache.h"
#include "core/net/ApiException.h"
#include "core/net/ApiService.h"
#include "core/net/TransferErrors.h"
#include "core/storage/SecurePrivateFolder.h"
#include "services/media/AudioPlayback.h"
#include "services/media/MediaErrors.h"
#include "services/media/MediaIndex.h"
#include "services/media/MediaTypes.h"
#include "services/media/MediaUploader.h"
#include "services/media/OneShot.h"
#include "services/media/StreamCache.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>

#include <tuple>
#include <utility>

namespace {

// How one media attempt ended.
enum class MediaEnd { Posted, Waiting, Failed, Stopped };

// Carries the verdict on an attempt from classifyMediaFailure to uploadMedia, which acts on end
// first and reads text only for a Failed end.
struct MediaFailure {
    MediaEnd end = MediaEnd::Failed;
    // Shown to the user as the item's error; stays empty when the end is Stopped or Waiting.
    QString text;
};

// Rethrows the stored exception so that its type picks the end. The pointer must hold an
// exception, since rethrowing a null one is undefined. Waiting sends the item to the retry timer,
// Failed stops it until retryOutgoing, and Stopped changes nothing on screen.
MediaFailure classifyMediaFailure(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const UploadCancelled &) {
        return {MediaEnd::Stopped, {}};
    } catch (const MediaValidationError &error) {
        return {MediaEnd::Failed, error.message()};
    } catch (const ApiException &error) {
        // Status 0 is treated like a lost connection and waits, while an answer with a real
        // status, say 403, is final and shows its message.
        if (error.status() == 0)
            return {MediaEnd::Waiting, {}};
        return {MediaEnd::Failed, error.message()};
    } catch (const TransferTimeout &) {
        return {MediaEnd::Waiting, {}};
    } catch (const TransferConnectionError &) {
        return {MediaEnd::Waiting, {}};
    } catch (...) {
        // An exception of an unlisted type counts as final, so an unexpected error cannot send the
        // item round the retry timer again and again.
        return {MediaEnd::Failed, QStringLiteral("Not sent.")};
    }
}

// Whether the file lies inside the folder.
bool liesIn(const QString &file, const QString &folder)
{
    // The slash added to the folder keeps siblings out: for the folder /tmp/a the prefix is
    // /tmp/a/, so /tmp/a/x.jpg matches and /tmp/ab/x.jpg does not. Paths are compared as text,
    // without resolving links.
    return !folder.isEmpty() && QFileInfo(file).absoluteFilePath().startsWith(
                                    QFileInfo(folder).absoluteFilePath() + QLatin1Char('/'));
}

} // namespace

namespace ChatsStoreMediaIndex {
// An account's media index over its own stream cache.
std::pair<std::shared_ptr<StreamCache>, std::shared_ptr<MediaIndex>> makeIndex(ApiService *api,
                                                                               std::optional<QString> account)
{
    // The origin lambda outlives this call inside the cache and the index, so it watches the
    // service through a QPointer and yields an empty string once it is gone. The service itself is
    // dereferenced below and must exist at this point.
    QPointer<ApiService> guarded = api;
    auto origin = [guarded] { return guarded ? guarded->baseUrl() : QString(); };
    auto stream = std::make_shared<StreamCache>(origin);
    auto index = std::make_shared<MediaIndex>(ApiMedia::mediaFetcher(*api), stream.get(), origin, account);
    // The index was given only a raw pointer to the stream cache, so the caller has to keep both
    // and let the cache go last.
    return {stream, index};
}
} // namespace ChatsStoreMediaIndex

// Creates the index on first use and hands out a reference that holds until resetMedia drops it.
// Creating it does not load it; that is left to loadMediaIndex.
MediaIndex &ChatsStore::mediaIndex()
{
    if (!m_mediaIndex) {
        // Until the account's record is read, its offline copies name it.
        std::optional<QString> account = myId();
        if (!account && m_api && m_api->cache())
            account = m_api->cache()->userId();
        std::tie(m_streamCache, m_mediaIndex) = ChatsStoreMediaIndex::makeIndex(m_api, account);
    }
    return *m_mediaIndex;
}

AudioPlayback &ChatsStore::audio()
{
    if (!m_audio) {
        QPointer<ApiService> api = m_api;
        // The player gets the address of the index, not a share in it, which is why resetMedia
        // releases the player before the index.
        m_audio = std::make_shared<AudioPlayback>(&mediaIndex(),
                                                  [api] { return api ? api->baseUrl() : QString(); });
    }
    return *m_audio;
}

namespace ChatsStoreMediaStart {
// The age past which kept media is deleted at start: "week" and "month" of
// the keep-media setting; none for "forever" (and anything else).
std::optional<std::chrono::seconds> keepMediaAge(const QString &keep)
{
    // 604800 seconds are 7 days of 86400 seconds, and the 2592000 below are 30 such days, so a
    // month here is not a calendar month.
    if (keep == QLatin1String("week"))
        return std::chrono::seconds(604800);
    if (keep == QLatin1String("month"))
        return std::chrono::seconds(2592000);
    return std::nullopt;
}
} // namespace ChatsStoreMediaStart

// Loads the account's index, starts the purge of old files and then takes over paths from the
// offline copies. The generation noted at the start is compared after both waits, so a reset in
// between ends the work before it touches the next account's state.
QCoro::Task<> ChatsStore::loadMediaIndex(std::shared_ptr<ApiCache> cache)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    // Held: a reset during the waits below drops the store's own reference.
    // At a warm start the account's record is not read yet: the offline
    // copies name the account whose index this is.
    if (!m_mediaIndex)
        std::tie(m_streamCache, m_mediaIndex) = ChatsStoreMediaIndex::makeIndex(m_api, cache->userId());
    // Once per account and index: the warm start loads it before start().
    if (m_mediaIndexLoaded)
        co_return;
    // Set before the wait rather than after it, so a second call that arrives during the load
    // returns instead of loading twice.
    m_mediaIndexLoaded = true;
    const std::shared_ptr<MediaIndex> index = m_mediaIndex;
    co_await index->load();
    if (!self || !current(generation))
        co_return;
    const QString keep = m_settings ? m_settings->keepMedia() : QString();
    if (const auto age = ChatsStoreMediaStart::keepMediaAge(keep)) {
        // The purge runs detached so that adopting the older paths need not wait for it. The
        // lambda takes the index as a parameter because a coroutine's captures would die with the
        // temporary lambda, while parameters live in its frame.
        runDetached(
            [](std::shared_ptr<MediaIndex> held, std::chrono::seconds limit) -> QCoro::Task<> {
                co_await held->purgeOlderThan(limit);
            }(index, *age),
            QStringLiteral("store"), QStringLiteral("media purge"));
    }
    // The local files an earlier version kept in the offline copies.
    const std::optional<QJsonValue> older = co_await cache->read(QStringLiteral("local_media_files"));
    if (!self || !current(generation) || !older || !older->isObject())
        co_return;
    QHash<QString, QString> paths;
    const QJsonObject map = older->toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // Entries whose value is not a string are skipped one by one; the rest of the map is still
        // adopted.
        if (it.value().isString())
            paths.insert(it.key(), it.value().toString());
    }
    index->adopt(paths);
}

// Drops every send and all media state of the account. Uploads still running notice at their next
// check, because their item is no longer in the list.
void ChatsStore::resetMedia()
{
    // Sends dropped with the account leave none of the app's own copies behind.
    for (OutgoingMedia &media : m_outgoingMedia) {
        media.cancelled = true;
        // The shared state is preferred over the item's copy, since a running upload writes to the
        // former and the item is only brought up to date when the upload ends.
        const std::shared_ptr<UploadState> state = m_uploadStates.value(media.clientMessageId);
        (state ? *state : media.uploadState).discardPrepared();
    }
    // The map is emptied in the same step that hands over its folders, so no folder is left
    // registered for a send that no longer exists.
    for (const QString &folder : std::exchange(m_discardAfterSend, {}))
        discardFolder(folder);
    m_outgoingMedia.clear();
    m_postChains.clear();
    m_uploadStates.clear();
    if (m_audio)
        m_audio->stop();
    if (m_mediaIndex)
        m_mediaIndex->forget();
    // The next account gets an index, folders and player of its own.
    m_audio.reset();
    m_mediaIndex.reset();
    m_mediaIndexLoaded = false;
    m_streamCache.reset();
}

// Returns a pointer into the list, or null when the item is gone. Appending or removing items can
// invalidate it, so coroutines look it up again after each wait.
OutgoingMedia *ChatsStore::outgoingMediaById(const QString &clientMessageId)
{
    for (OutgoingMedia &media : m_outgoingMedia) {
        if (media.clientMessageId == clientMessageId)
            return &media;
    }
    return nullptr;
}

void ChatsStore::showOutgoing(const OutgoingMedia &item)
{
    MessageData shown;
    // Until the server assigns an id, the row goes by its client message id; touchOutgoing and
    // dropOutgoingRow find it by the same value.
    shown.id = item.clientMessageId;
    shown.chatId = item.chatId;
    shown.senderId = myId().value_or(QString());
    shown.type = MediaTypes::categoryName(item.category);
    shown.body = item.caption;
    shown.replyToMessageId = item.replyToMessageId;
    shown.topicId = item.topicId;
    shown.clientMessageId = item.clientMessageId;
    shown.createdAt = item.createdAt.toUTC().toString(Qt::ISODateWithMs);
    const Message message = Message::fromData(std::move(shown));
    // One send may belong to several windows, so the row goes into each key given by keysFor; the
    // touch and drop methods walk the same keys.
    for (const ThreadKey &key : keysFor(item.chatId, item.topicId))
        window(key)->addPending(message);
}

void ChatsStore::touchOutgoing(const OutgoingMedia &item)
{
    for (const ThreadKey &key : keysFor(item.chatId, item.topicId))
        window(key)->touch(item.clientMessageId);
}

void ChatsStore::dropOutgoingRow(const OutgoingMedia &item)
{
    for (const ThreadKey &key : keysFor(item.chatId, item.topicId))
        window(key)->removePending(item.clientMessageId);
}

// Returns a snapshot of the item. Later progress and errors are written to the entry in the list,
// so callers follow the send through outgoingFor or by its client message id.
OutgoingMedia ChatsStore::sendMediaFile(QString chatId, QString file, MediaCategory category,
                                        QString mimeType, std::optional<QString> replyToMessageId,
                                        bool silent, std::optional<QString> topicId, MediaOptions options)
{
    OutgoingMedia item;
    item.id = QStringLiteral("outgoing-") + QString::number(m_outgoingSeq++);
    item.chatId = chatId;
    item.topicId = topicId;
    item.file = file;
    item.category = category;
    item.mimeType = mimeType;
    item.audioKind = options.audioKind;
    item.durationSeconds = options.durationSeconds;
    item.videoKind = options.videoKind;
    item.replyToMessageId = replyToMessageId;
    item.caption = options.caption;
    item.captionEntities = options.captionEntities;
    item.albumId = options.albumId;
    item.spoiler = options.spoiler;
    item.silent = silent;
    // The item must be in the list before startMedia runs, because startMedia finds it by client
    // message id and quietly does nothing if it is absent.
    m_outgoingMedia.append(item);
    showOutgoing(item);
    emit changed();
    startMedia(item.clientMessageId, false);
    return item;
}

namespace ChatsStoreGifs {
// Where GIFs are downloaded before their upload: the app's private folder.
QString gifFolder()
{
    const QString folder = SecurePrivateFolder::defaultRoot() + QStringLiteral("/gifs");
    // The root is made before the folder inside it. Both are ensured on each call, since the
    // clean-up in keepSentFile removes the GIF folder whenever it has become empty.
    SecurePrivateFolder::ensure(SecurePrivateFolder::defaultRoot());
    SecurePrivateFolder::ensure(folder);
    return folder;
}

QCoro::Task<QString> fetchGif(QPointer<ApiService> api, Gif gif, bool mp4)
{
    // A missing service is reported as a connection error on purpose of classification:
    // classifyMediaFailure turns that type into Waiting, so the GIF is held for a retry instead of
    // being marked as failed.
    if (!api)
        throw TransferConnectionError(QStringLiteral("signed out"));
    co_return co_await api->downloadGif(gif.id, gif.url, gif.mp4Url.value_or(QString()), gifFolder(), mp4);
}

QCoro::Task<Media> serverGifMedia(QPointer<ApiService> api, Gif gif)
{
    if (!api)
        throw TransferConnectionError(QStringLiteral("signed out"));
    co_return co_await ApiStickers::gifMedia(*api, gif);
}
} // namespace ChatsStoreGifs

// Queues a GIF like a file whose contents are still to come. An MP4 version is preferred when
// there is one and goes out as a video of kind gif; otherwise the GIF goes out as an image.
OutgoingMedia ChatsStore::sendGif(QString chatId, Gif gif, std::optional<QString> replyToMessageId,
                                  std::optional<QString> topicId)
{
    using namespace ChatsStoreGifs;
    const bool mp4 = gif.mp4Url && !gif.mp4Url->isEmpty();
    OutgoingMedia item;
    item.id = QStringLiteral("outgoing-") + QString::number(m_outgoingSeq++);
    item.chatId = chatId;
    item.topicId = topicId;
    // Until the download replaces it, the name it will have.
    QString safeId = gif.id;
    // Replaces whatever could act as a path separator or extension: the id a/b.1 becomes a_b_1,
    // and the MP4 is named gif-a_b_1.mp4.
    safeId.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    item.file = SecurePrivateFolder::defaultRoot() + QStringLiteral("/gifs/gif-") + safeId +
                (mp4 ? QStringLiteral(".mp4") : QStringLiteral(".gif"));
    item.category = mp4 ? MediaCategory::Video : MediaCategory::Image;
    item.mimeType = mp4 ? QStringLiteral("video/mp4") : QStringLiteral("image/gif");
    if (mp4)
        item.videoKind = QStringLiteral("gif");
    item.replyToMessageId = replyToMessageId;
    item.gif = gif;
    QPointer<ApiService> api = m_api;
    // fetchGif takes its arguments by value, so its coroutine keeps its own copies even if the
    // item holding this function leaves the list during the download.
    item.fetch = [api, gif, mp4] { return fetchGif(api, gif, mp4); };
    // Only the MP4 form asks the server for ready media first. If that succeeds, uploadMedia
    // clears fetch and nothing is downloaded or uploaded.
    if (mp4)
        item.resolveMedia = [api, gif] { return serverGifMedia(api, gif); };
    m_outgoingMedia.append(item);
    showOutgoing(item);
    emit changed();
    startMedia(item.clientMessageId, false);
    return item;
}

// Stickers need no upload, so they skip the outgoing list: no pending row is made here, and a
// failure goes to the caller as an exception rather than to the retry timer.
QCoro::Task<Message> ChatsStore::sendSticker(QString chatId, Sticker sticker,
                                             std::optional<QString> replyToMessageId,
                                             std::optional<QString> topicId)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    const Message message =
        co_await ApiMessages::sendSticker(server(), chatId, sticker.id, replyToMessageId, topicId);
    if (self && current(generation))
        appendOwnMessage(chatId, message);
    co_return message;
}

QCoro::Task<> ChatsStore::setFileRequested(QString mediaId, bool requested)
{
    if (requested)
        co_await whileAlive(this, ApiMedia::requestRemovedFile(server(), mediaId));
    else
        co_await whileAlive(this, ApiMedia::withdrawFileRequest(server(), mediaId));
}

QList<OutgoingMedia> ChatsStore::outgoingFor(const QString &chatId,
                                             const std::optional<QString> &topicId) const
{
    QList<OutgoingMedia> out;
    for (const OutgoingMedia &media : m_outgoingMedia) {
        // An absent topic matches only items without a topic; it does not mean all topics of the
        // chat.
        if (media.chatId == chatId && media.topicId == topicId)
            out.append(media);
    }
    return out;
}

// Links the item to the one started before it in the same chain, then runs uploadMedia detached. A
// first send outside an album has no chain and posts as soon as it is uploaded; a resumed one is
// chained by thread.
void ChatsStore::startMedia(const QString &clientMessageId, bool resume)
{
    const OutgoingMedia *item = outgoingMediaById(clientMessageId);
    if (!item)
        return;
    std::optional<QString> chain = item->albumId;
    if (!chain && resume)
        chain = QStringLiteral("thread:") + threadKey(item->chatId, item->topicId).toString();
    std::shared_ptr<OneShot> after;
    std::shared_ptr<OneShot> posted;
    if (chain) {
        // Takes the previous item's signal and registers its own before the upload starts. With A,
        // B and C started in turn, B waits on A's signal and C on B's, though all three upload
        // side by side.
        after = m_postChains.value(*chain);
        posted = std::make_shared<OneShot>();
        m_postChains.insert(*chain, posted);
    }
    QPointer<ChatsStore> self(this);
    runDetached(
        [](QPointer<ChatsStore> self, QString id, std::shared_ptr<OneShot> after,
           std::shared_ptr<OneShot> posted, std::optional<QString> chain) -> QCoro::Task<> {
            bool waiting = false;
            if (self)
                waiting = co_await self->uploadMedia(id, after);
            if (posted) {
                // The next item of the chain reads whether this one waits.
                posted->setProperty("waiting", waiting);
                posted->fire();
                // The chain entry is removed only while it is still this item's own; if a later
                // item has registered since, the entry is that item's and must stay for the one
                // after it.
                if (self && chain && self->m_postChains.value(*chain) == posted)
                    self->m_postChains.remove(*chain);
            }
        }(self, clientMessageId, after, posted, chain),
        QStringLiteral("store"), QStringLiteral("could not send media"));
}

// Runs one attempt through its stages: resolve, fetch, upload, wait for the chain, post. Finished
// stages leave their result in the item, so a later attempt skips them. Returns true only if the
// item now waits for the network, which startMedia passes on to the next in the chain.
QCoro::Task<bool> ChatsStore::uploadMedia(QString clientMessageId, std::shared_ptr<OneShot> after)
{
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    // Looks the item up afresh and gives null once the store is gone, the account changed, or the
    // item was cancelled or removed. Every wait below is followed by this check or one like it
    // before the item is used.
    auto alive = [&]() -> OutgoingMedia * {
        if (!self || !current(generation))
            return nullptr;
        OutgoingMedia *item = outgoingMediaById(clientMessageId);
        return item && !item->cancelled ? item : nullptr;
    };
    // The state of an earlier attempt is reused, so a retry starts from what that attempt left. It
    // is shared because cancelOutgoing and resetMedia need to reach it while the upload runs.
    std::shared_ptr<UploadState> state = m_uploadStates.value(clientMessageId);
    if (!state) {
        state = std::make_shared<UploadState>(alive() ? alive()->uploadState : UploadState());
        m_uploadStates.insert(clientMessageId, state);
    }
    std::optional<QString> localCopy;
    std::exception_ptr failure;
    try {
        OutgoingMedia *item = alive();
        if (!item)
            co_return false;
        if (item->resolveMedia && !item->media) {
            // Taken out of the item so that a refusal is not asked for again on the next attempt;
            // it is put back below only when the network was at fault.
            auto resolve = std::exchange(item->resolveMedia, {});
            try {
                // The list may have moved while waiting: only a pointer taken
                // after the wait may be written through.
                Media resolved = co_await resolve();
                if ((item = alive())) {
                    item->media = std::move(resolved);
                    item->fetch = {};
                }
            } catch (...) {
                const MediaFailure how = classifyMediaFailure(std::current_exception());
                if (how.end == MediaEnd::Waiting) {
                    if ((item = alive()))
                        item->resolveMedia = resolve;
                    // Leaves for the outer handler, which classifies the error once more as
                    // Waiting and hands the item to waitForNetwork.
                    throw;
                }
                // Any other refusal falls back to fetching and uploading.
            }
            if (!(item = alive()))
                co_return false;
        }
        if (item->fetch && !item->media) {
            // fetch is cleared only after it succeeds, so a download that broke off is repeated by
            // the next attempt.
            QString fetched = co_await item->fetch();
            if (!(item = alive()))
                co_return false;
            item->file = std::move(fetched);
            item->fetch = {};
        }
        // Skipped when media is already set, for example when the upload went through but the post
        // lost its connection: the retry then only posts.
        if (!item->media) {
            MediaUploader uploader(*m_api);
            MediaUploader::Options options;
            options.asFile = item->category == MediaCategory::Document;
            options.audioKind = item->audioKind;
            options.durationSeconds = item->durationSeconds;
            options.state = state;
            options.isCancelled = [alive] { return alive() == nullptr; };
            double notified = -1;
            options.onProgress = [self, clientMessageId, &notified, alive](double fraction) {
                OutgoingMedia *current = alive();
                if (!current)
                    return;
                current->progress = fraction;
                // The exact fraction is stored each time, but screens are told only after a step
                // of 0.01 or at the end: after a notice at 0.10, 0.105 is kept silently and 0.12
                // is announced.
                if (notified < 0 || fraction - notified >= 0.01 || fraction >= 1.0) {
                    notified = fraction;
                    self->touchOutgoing(*current);
                    emit self->changed();
                }
            };
            // Copied out of the item, because the list may change during the upload and leave the
            // pointer stale.
            const QString file = item->file;
            const QString mime = item->mimeType;
            const Media media = co_await uploader.upload(file, mime, options);
            if (!(item = alive()))
                co_return false;
            item->media = media;
            item->uploadState = *state;
        }
        const QString uploaded = state->preparedFile.value_or(item->file);
        const bool ownCopy = state->preparedFile || item->gif;
        // A GIF resolved by the server still carries the name set in sendGif, with perhaps no file
        // behind it, so only a file that exists is recorded as the local copy.
        if (QFileInfo::exists(uploaded)) {
            localCopy = uploaded;
            mediaIndex().record(item->media->id, uploaded, item->chatId);
        }
        if (after) {
            co_await after->wait();
            // Waiting spreads down the chain: if A loses the network, B stays back even though it
            // is uploaded, returns true, and so holds C back as well.
            if (after->property("waiting").toBool()) {
                // The item before it waits for the network: keep the order.
                if (alive())
                    waitForNetwork(clientMessageId);
                co_return true;
            }
        }
        if (!(item = alive()))
            co_return false;
        SendMediaOptions post;
        post.albumId = item->albumId;
        post.caption = item->caption;
        post.entities = item->captionEntities;
        // The id is the same on every attempt, so whichever attempt gets through can be matched to
        // the one pending row.
        post.clientMessageId = item->clientMessageId;
        post.silent = item->silent;
        post.spoiler = item->spoiler;
        post.videoKind = item->videoKind;
        const QString chatId = item->chatId;
        const Message message =
            co_await ApiMessages::sendMedia(*m_api, chatId, MediaTypes::categoryName(item->category),
                                            item->media->id, item->replyToMessageId, item->topicId, post);
        if (!self || !current(generation))
            co_return false;
        const QString mediaId = message->media ? message->media->id : QString();
        if (const OutgoingMedia *sent = outgoingMediaById(clientMessageId)) {
            // Copied because removing the entry invalidates the pointer, while dropOutgoingRow
            // still needs the chat, topic and id.
            const OutgoingMedia done = *sent;
            m_outgoingMedia.removeIf(
                [&](const OutgoingMedia &m) { return m.clientMessageId == clientMessageId; });
            m_uploadStates.remove(clientMessageId);
            // The stored copy takes the pending row; an answer without the
            // client message id leaves it to be dropped here.
            appendOwnMessage(chatId, message);
            dropOutgoingRow(done);
        }
        m_retryDelay = std::chrono::milliseconds(2000);
        emit changed();
        std::optional<QString> discard;
        if (m_discardAfterSend.contains(clientMessageId))
            discard = m_discardAfterSend.take(clientMessageId);
        // Only what the app made itself (a re-encoded photo, a downloaded
        // GIF, a file written for this send) moves into the media store; a
        // file the user picked stays where it is, wherever that is.
        const bool madeHere = localCopy && (ownCopy || liesIn(*localCopy, discard.value_or(QString())));
        // Without a media id the file cannot be filed in the store, so the folder to discard, if
        // there is one, is deleted straight away.
        if (madeHere && !mediaId.isEmpty())
            runDetached(keepSentFile(mediaId, *localCopy, discard), QStringLiteral("store"),
                        QStringLiteral("could not keep a sent file"));
        else if (discard)
            discardFolder(*discard);
        // Not done when the file is being kept: keepSentFile is still working on it and deletes it
        // itself when it finishes.
        if (!madeHere || mediaId.isEmpty())
            state->discardPrepared();
        co_return false;
    } catch (...) {
        failure = std::current_exception();
    }
    OutgoingMedia *item = alive();
    // A send that was cancelled or dropped in the meantime ends without a word, whatever the error
    // was.
    if (!item)
        co_return false;
    item->uploadState = *state;
    const MediaFailure how = classifyMediaFailure(failure);
    if (how.end == MediaEnd::Stopped)
        co_return false;
    if (how.end == MediaEnd::Waiting) {
        waitForNetwork(clientMessageId);
        co_return true;
    }
    // The item stays in the list with its error and without the waiting mark, so
    // resumeWaitingMedia passes it over and only retryOutgoing starts it again.
    item->error = how.text;
    item->failure = failure;
    touchOutgoing(*item);
    emit changed();
    co_return false;
}

void ChatsStore::waitForNetwork(const QString &clientMessageId)
{
    OutgoingMedia *item = outgoingMediaById(clientMessageId);
    if (!item)
        return;
    item->waiting = true;
    // Waiting and failed exclude each other: with the error cleared, retryOutgoing ignores the
    // item, and it starts again through resumeWaitingMedia.
    item->error.reset();
    touchOutgoing(*item);
    emit changed();
    scheduleRetry();
}

QCoro::Task<> ChatsStore::keepSentFile(QString mediaId, QString file, std::optional<QString> discard)
{
    // The app's own file and its folder go whether or not keeping it worked.
    const auto cleanUp = qScopeGuard([file, discard] {
        QFile::remove(file);
        // rmdir removes only an empty folder, so a folder that still holds other files, such as
        // other GIFs, survives.
        QDir().rmdir(QFileInfo(file).absolutePath());
        if (discard)
            discardFolder(*discard);
    });
    if (!m_mediaIndex)
        co_return;
    co_await m_mediaIndex->keep(mediaId, file, QStringLiteral("sent-media"),
                                mediaId + QLatin1Char('-') + QFileInfo(file).fileName(), std::nullopt);
}

void ChatsStore::discardAfterSend(const QString &clientMessageId, const QString &folder)
{
    // Meant to be called after the send has been queued. If the item has already left the list,
    // nobody would collect the folder later, so it is deleted now.
    if (outgoingMediaById(clientMessageId))
        m_discardAfterSend.insert(clientMessageId, folder);
    else
        discardFolder(folder);
}

void ChatsStore::discardFolder(const QString &folder)
{
    if (!QDir(folder).removeRecursively())
        logLine(QStringLiteral("store"), QStringLiteral("could not remove a sent file's folder"), folder);
}

void ChatsStore::resumeWaitingMedia()
{
    QStringList ids;
    for (OutgoingMedia &media : m_outgoingMedia) {
        if (!media.waiting)
            continue;
        // Cleared before anything starts, so a second call cannot start the same item twice. The
        // ids are gathered first because startMedia may change the list, which must not happen
        // inside this loop.
        media.waiting = false;
        ids << media.clientMessageId;
        touchOutgoing(media);
    }
    if (ids.isEmpty())
        return;
    emit changed();
    // The ids are in list order, and each start joins its chain at once, so resumed items line up
    // in the order they were sent.
    for (const QString &id : std::as_const(ids))
        startMedia(id, true);
}

void ChatsStore::retryOutgoing(const QString &clientMessageId)
{
    OutgoingMedia *item = outgoingMediaById(clientMessageId);
    // Only an item with an error may be retried; as the error is cleared below, a second press
    // during the new attempt does nothing.
    if (!item || !item->error)
        return;
    item->error.reset();
    item->cancelled = false;
    item->progress = 0;
    touchOutgoing(*item);
    emit changed();
    startMedia(clientMessageId, false);
}

void ChatsStore::cancelOutgoing(const QString &clientMessageId)
{
    OutgoingMedia *item = outgoingMediaById(clientMessageId);
    if (!item)
        return;
    item->cancelled = true;
    const std::shared_ptr<UploadState> state = m_uploadStates.take(clientMessageId);
    // Read, like the uploaded flag below, before the entry is removed, since the item pointer is
    // invalid after that.
    const std::optional<QString> open = state ? state->mediaId : item->uploadState.mediaId;
    // A cancelled send keeps no re-encoded copy of its photo.
    (state ? *state : item->uploadState).discardPrepared();
    const bool uploaded = item->media.has_value();
    dropOutgoingRow(*item);
    m_outgoingMedia.removeIf([&](const OutgoingMedia &m) { return m.clientMessageId == clientMessageId; });
    if (m_discardAfterSend.contains(clientMessageId))
        discardFolder(m_discardAfterSend.take(clientMessageId));
    // The server is asked to abort only an upload that was opened but not finished; with media
    // already set there is none left open.
    if (open && !uploaded && m_api) {
        if (state)
            state->closeMultipart();
        runDetached(
            [](QPointer<ApiService> api, QString mediaId) -> QCoro::Task<> {
                if (!api)
                    co_return;
                try {
                    co_await api->abortMultipartUpload(mediaId);
                } catch (...) {
                    // The server drops stale uploads itself.
                }
            }(m_api, *open),
            QStringLiteral("store"), QStringLiteral("could not abort an upload"));
    }
    emit changed();
}
