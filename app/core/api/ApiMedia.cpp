/*
 * Reads, deletes and restores media objects, saves playback positions and handles requests for
 * removed files. The paths for a single media object come from mediaPath, and the HTTP method then
 * often decides the action. Answers are decoded into Media or RemovedFile records, except for the
 * playback position, which is read leniently from the raw object. The functions keep no state, but
 * a Fetcher holds a guarded pointer to the client and may outlive it.
 */
#include "core/api/ApiMedia.h"

#include "core/api/ApiAnswers.h"
#include "core/api/ApiRecords.h"
#include "core/api/JsonBody.h"
#include "core/net/ApiService.h"
#include "records/JsonReader.h"

#include <QtCore/QPointer>

using namespace ApiAnswers;

namespace {

// The id is encoded but `rest` is appended as it stands, so it must bring its own leading slash:
// "m1" with "/progress" gives "/api/v1/media/m1/progress".
QString mediaPath(const QString &mediaId, const QString &rest = {})
{
    return QStringLiteral("/api/v1/media/") + ApiPath::segment(mediaId) + rest;
}

// Whole milliseconds as a real number of seconds.
double secondsOf(std::chrono::milliseconds time)
{
    // 12345 ms becomes 12.345.
    return double(time.count()) / 1000.0;
}

} // namespace

QCoro::Task<Media> ApiMedia::getMedia(ApiService &api, QString mediaId)
{
    const ApiAnswer answer = co_await api.get(mediaPath(mediaId));
    co_return ApiRecords::record<Media>(answer);
}

ApiMedia::Fetcher ApiMedia::mediaFetcher(ApiService &api)
{
    // QPointer turns null when the client is destroyed; a captured reference would dangle in a
    // fetcher that is stored for longer.
    QPointer<ApiService> client(&api);
    // This lambda is no coroutine: it checks the client, then returns getMedia's task. So the
    // exception comes from the call itself, not from awaiting the task. Adding a co_await here
    // would make the body depend on the lambda object, which holds the capture, staying alive
    // until the task ends.
    return [client](QString mediaId) -> QCoro::Task<Media> {
        if (!client)
            throw ApiException::unreachable();
        return getMedia(*client, std::move(mediaId));
    };
}

QCoro::Task<std::optional<qint64>> ApiMedia::mediaProgress(ApiService &api, QString mediaId)
{
    // The position is a member of the media object, so this reads the same path as getMedia;
    // "/progress" is used just for writing.
    const ApiAnswer answer = co_await api.get(mediaPath(mediaId));
    const std::optional<QJsonObject> data = optObject(answer);
    if (!data)
        co_return std::nullopt;
    const JsonValue progress = JsonValue::fromQt(data->value(QStringLiteral("progress_seconds")));
    if (!progress.isNumber())
        co_return std::nullopt;
    try {
        co_return JsonReader::toNumber(progress, QStringLiteral("progress_seconds"));
    } catch (const JsonTypeError &) {
        // A number beyond 64 bits is no position to resume from.
        co_return std::nullopt;
    }
}

QCoro::Task<> ApiMedia::putMediaProgress(ApiService &api, QString mediaId, std::chrono::milliseconds position,
                                         std::chrono::milliseconds duration)
{
    JsonBody body;
    body.add(QStringLiteral("position_seconds"), secondsOf(position));
    body.add(QStringLiteral("duration_seconds"), secondsOf(duration));
    co_await api.request("PUT", mediaPath(mediaId, QStringLiteral("/progress")), body.text());
}

QCoro::Task<> ApiMedia::deleteMedia(ApiService &api, QString mediaId, QString mode)
{
    co_await api.request("DELETE",
                         mediaPath(mediaId) + QStringLiteral("?mode=") + ApiPath::queryComponent(mode));
}

QCoro::Task<QList<RemovedFile>> ApiMedia::listRemovedFiles(ApiService &api)
{
    const ApiAnswer answer = co_await api.get(QStringLiteral("/api/v1/media/requests"));
    const JsonValue data = JsonValue::fromQt(object(answer));
    co_return decode([&] {
        return JsonReader(data).listOr(QStringLiteral("files"), [](const JsonValue &v, const QString &p) {
            return RemovedFile::fromJson(v, p);
        });
    });
}

QCoro::Task<> ApiMedia::requestRemovedFile(ApiService &api, QString mediaId)
{
    co_await api.request("POST", mediaPath(mediaId, QStringLiteral("/requests")));
}

// Shares its path with requestRemovedFile; the method alone tells asking (POST) from withdrawing
// (DELETE).
QCoro::Task<> ApiMedia::withdrawFileRequest(ApiService &api, QString mediaId)
{
    co_await api.request("DELETE", mediaPath(mediaId, QStringLiteral("/requests")));
}

QCoro::Task<> ApiMedia::closeFileRequests(ApiService &api, QString mediaId)
{
    co_await api.request("POST", mediaPath(mediaId, QStringLiteral("/requests/close")));
}

// The path names the removed media and the body names the new upload. Both are plain strings, so
// swapped arguments would still compile.
QCoro::Task<Media> ApiMedia::restoreRemovedFile(ApiService &api, QString mediaId, QString sourceMediaId)
{
    JsonBody body;
    body.add(QStringLiteral("source_media_id"), sourceMediaId);
    const ApiAnswer answer =
        co_await api.request("POST", mediaPath(mediaId, QStringLiteral("/restore")), body.text());
    co_return ApiRecords::record<Media>(answer);
}

QCoro::Task<> ApiMedia::secretMediaReceived(ApiService &api, QString mediaId)
{
    co_await api.request("POST", mediaPath(mediaId, QStringLiteral("/received")));
}
