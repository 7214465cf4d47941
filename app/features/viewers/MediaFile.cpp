/*
 * Finds a media's local file or its address, and starts downloads for the viewers. `localCopy`
 * tries the files it can find at once and only then waits for the index to reveal one.
 * `downloadAlongside` adds its conditions and hands over to `startDownload`, which runs detached,
 * so callers learn the outcome from the media index and not from a return value.
 */
#include "features/viewers/MediaFile.h"

#include "AppScope.h"
#include "core/Async.h"
#include "services/chats/ChatsStore.h"
#include "services/media/MediaIndex.h"
#include "services/media/MediaSaving.h"
#include "services/media/MediaTypes.h"
#include "services/settings/ViewerSupport.h"

#include <QtCore/QPointer>

namespace MediaFile {

// `media` is taken by value because the coroutine still needs it after it has been suspended, when
// a caller's object may be gone.
QCoro::Task<std::optional<QString>> localCopy(AppScope *scope, Media media)
{
    QPointer<AppScope> guard(scope);
    if (!guard || !guard->store())
        co_return std::nullopt;
    MediaIndex &index = guard->store()->mediaIndex();
    if (std::optional<QString> file = MediaSaving::localCopyOf(media, index, guard->downloads()))
        co_return file;
    QPointer<MediaIndex> indexGuard(&index);
    std::optional<QString> revealed = co_await index.reveal(media.id);
    // The index may be destroyed during the wait; a path it revealed is then dropped.
    co_return indexGuard ? revealed : std::nullopt;
}

std::optional<QString> absoluteUrl(const Media &media)
{
    if (!media.url || media.url->isEmpty())
        return std::nullopt;
    return ViewerSupport::absoluteMediaUrl(*media.url);
}

bool isVideo(const Media &media)
{
    return MediaTypes::categoryForMimeType(media.mimeType) == MediaCategory::Video;
}

void startDownload(AppScope *scope, const Media &media, std::optional<QString> chatId)
{
    if (!scope || !scope->store() || !media.url)
        return;
    // Scope and index travel as guarded pointers and the rest as copies, since the download can
    // outlast the caller.
    auto run = [](QPointer<MediaIndex> index, QPointer<AppScope> scope, Media media,
                  std::optional<QString> chatId) -> QCoro::Task<> {
        if (!index || !scope)
            co_return;
        try {
            co_await index->download(media, scope->settings(), chatId);
        } catch (...) {
            // A failed or stopped download shows on the media itself.
        }
    };
    runDetached(run(&scope->store()->mediaIndex(), scope, media, std::move(chatId)), QStringLiteral("viewer"),
                QStringLiteral("download"));
}

void downloadAlongside(AppScope *scope, const Media &media, std::optional<QString> chatId)
{
    if (!scope || !scope->store() || !scope->settings() || !media.url)
        return;
    // A download already running is left alone, so calling this again for the same video starts no
    // second one.
    if (scope->store()->mediaIndex().progressOf(media.id))
        return;
    if (!ViewerSupport::downloadsVideoNow(scope->settings(), media.fileSize))
        return;
    startDownload(scope, media, std::move(chatId));
}

} // namespace MediaFile
