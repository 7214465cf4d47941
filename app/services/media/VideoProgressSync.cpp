/*
 * Joins the server's stored progress with this device's entry in VideoPositions. Saving tells the
 * server first, because the local entry records whether that worked; resuming reads the local
 * entry first, because that flag decides whether the server is asked at all. The public methods
 * only hand copies of the members to static coroutines, which therefore never touch the object
 * after it is gone.
 */
#include "services/media/VideoProgressSync.h"

#include "core/api/ApiMedia.h"
#include "core/net/ApiService.h"
#include "services/media/VideoPositions.h"

VideoProgressSync::VideoProgressSync(std::optional<QString> resumeKey, std::optional<QString> mediaId,
                                     ApiService *api)
    : m_key(std::move(resumeKey)), m_mediaId(std::move(mediaId)), m_api(api)
{
}

QCoro::Task<> VideoProgressSync::save(us position, us duration) const
{
    // Everything is copied first: the player may be gone when the server answers.
    return saveNow(m_key, m_mediaId, m_api, position, duration);
}

QCoro::Task<std::optional<VideoProgressSync::us>> VideoProgressSync::resumePosition() const
{
    return resumeNow(m_key, m_mediaId, m_api);
}

QCoro::Task<> VideoProgressSync::saveNow(std::optional<QString> key, std::optional<QString> mediaId,
                                         QPointer<ApiService> api, us position, us duration)
{
    if (!key)
        co_return;
    // Without a media id there is no server copy to fall behind, so the entry counts as synced.
    // With one, it stays unsynced if the request throws or the service is already gone.
    bool synced = !mediaId;
    if (mediaId && api) {
        try {
            co_await ApiMedia::putMediaProgress(
                *api, *mediaId, std::chrono::duration_cast<std::chrono::milliseconds>(position),
                std::chrono::duration_cast<std::chrono::milliseconds>(duration));
            synced = true;
        } catch (...) {
        }
    }
    co_await VideoPositions::write(*key, position, duration, synced);
}

QCoro::Task<std::optional<VideoProgressSync::us>> VideoProgressSync::resumeNow(std::optional<QString> key,
                                                                               std::optional<QString> mediaId,
                                                                               QPointer<ApiService> api)
{
    if (!key)
        co_return std::nullopt;
    const std::optional<VideoPositions::Entry> local = co_await VideoPositions::read(*key);
    // An entry the server never took stays authoritative on this device.
    if (mediaId && api && !(local && !local->synced)) {
        // Local 90 s synced and server 40 s gives 40 s; local 90 s unsynced gives 90 s without a
        // request.
        try {
            const std::optional<qint64> server = co_await ApiMedia::mediaProgress(*api, *mediaId);
            // An answer without a position is final: the synced local entry is not used in its
            // place.
            co_return server ? std::optional<us>(std::chrono::seconds(*server)) : std::nullopt;
        } catch (...) {
            // A failed server read falls back to this device's entry.
        }
    }
    if (!local)
        co_return std::nullopt;
    co_return std::chrono::seconds(local->seconds);
}
