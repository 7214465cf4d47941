/*
 * Prepares what a call needs before it connects: local capture, the ICE server configuration and
 * the other side's candidates in parsed form. getLocalMedia turns the wishes for camera and
 * microphone into constraints for the engine and retries with the microphone alone if both cannot
 * be had. iceConfig asks the server for ICE servers within a time limit and otherwise uses one
 * STUN address. That address and the limit are settings shared by the whole process, so a change
 * affects later use everywhere.
 */
#include "services/calls/CallMedia.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/api/ApiCalls.h"
#include "services/calls/CallEngine.h"
#include "services/calls/CallWait.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QTimer>

namespace CallMedia {

namespace {

// Returned by reference so the getter and the setter work on the same string, created on first
// use.
QString &fallbackStun()
{
    static QString url = QStringLiteral("stun:stun.kestrano.app:3478");
    return url;
}

std::chrono::milliseconds &iceTimeout()
{
    static std::chrono::milliseconds timeout{5000};
    return timeout;
}

// Counts entries after splitting, so it limits URLs rather than servers.
constexpr qsizetype kMostIceServers = 8;

} // namespace

QString fallbackStunUrl()
{
    return fallbackStun();
}

void setFallbackStunUrl(const QString &url)
{
    fallbackStun() = url;
}

std::chrono::milliseconds iceServersTimeout()
{
    return iceTimeout();
}

void setIceServersTimeout(std::chrono::milliseconds timeout)
{
    iceTimeout() = timeout;
}

QJsonObject localMediaConstraints(bool video, bool audio, const QString &deviceId)
{
    QJsonObject constraints;
    if (audio) {
        constraints.insert(QStringLiteral("audio"), QJsonObject{{QStringLiteral("echoCancellation"), true},
                                                                {QStringLiteral("noiseSuppression"), true},
                                                                {QStringLiteral("autoGainControl"), true}});
    } else {
        // The unwanted kind is written as an explicit false, so both keys are present whatever was
        // asked.
        constraints.insert(QStringLiteral("audio"), false);
    }
    if (!video) {
        constraints.insert(QStringLiteral("video"), false);
        return constraints;
    }
    QJsonObject wanted;
    // Without a device id the user-facing camera is asked for. With one, the id is given both as
    // "deviceId" and in the older "optional" form with "sourceId".
    if (deviceId.isEmpty()) {
        wanted.insert(QStringLiteral("facingMode"), QStringLiteral("user"));
    } else {
        wanted.insert(QStringLiteral("deviceId"), deviceId);
        wanted.insert(QStringLiteral("optional"),
                      QJsonArray{QJsonObject{{QStringLiteral("sourceId"), deviceId}}});
    }
    // "ideal" values are preferences, not limits, so a camera that cannot deliver 1280x720 at 30
    // frames can still be used.
    wanted.insert(QStringLiteral("width"), QJsonObject{{QStringLiteral("ideal"), 1280}});
    wanted.insert(QStringLiteral("height"), QJsonObject{{QStringLiteral("ideal"), 720}});
    wanted.insert(QStringLiteral("frameRate"), QJsonObject{{QStringLiteral("ideal"), 30}});
    constraints.insert(QStringLiteral("video"), wanted);
    return constraints;
}

std::shared_ptr<MediaStream> getLocalMedia(bool video, bool audio, const QString &deviceId)
{
    try {
        return CallEngine::get().userMedia(localMediaConstraints(video, audio, deviceId));
    } catch (const RtcError &error) {
        // A request for one kind has nothing smaller to fall back to, so its error goes on to the
        // caller. After the fallback the stream has no video, so callers must look for a video
        // track instead of assuming one.
        if (!(video && audio))
            throw;
        logLine(QStringLiteral("call: no camera (") + error.message() + QStringLiteral("); microphone only"));
        // The engine leaves nothing open after a failed request, so the microphone can be opened
        // afresh. An error here is not caught.
        return CallEngine::get().userMedia(localMediaConstraints(false, true));
    }
}

void releaseLocalMedia(const std::shared_ptr<MediaStream> &stream)
{
    if (stream)
        stream->release();
}

QJsonArray oneUrlPerServer(const QList<QJsonObject> &servers)
{
    QJsonArray result;
    for (const QJsonObject &server : servers) {
        const QJsonValue urls = server.value(QStringLiteral("urls"));
        if (!urls.isArray()) {
            result.append(server);
            continue;
        }
        for (const QJsonValue &url : urls.toArray()) {
            // Copying the whole object keeps its other fields, such as credentials, with each URL.
            // A server with two URLs becomes two entries, and one with an empty array becomes
            // none.
            QJsonObject one = server;
            one.insert(QStringLiteral("urls"), url);
            result.append(one);
        }
    }
    // Drops from the end, so the server's order sets the priority: three servers with four URLs
    // each make 12 entries, and the last four go.
    while (result.size() > kMostIceServers)
        result.removeLast();
    return result;
}

QCoro::Task<QJsonObject> iceConfig(ApiService &api)
{
    // The fetch and the time limit race; a late answer is dropped.
    auto fetched = std::make_shared<std::optional<QList<QJsonObject>>>();
    // Both results are shared because the fetch may still be running when this coroutine has timed
    // out and ended; its late write then lands in memory that is still valid.
    auto finished = std::make_shared<bool>(false);
    // Detached, since awaiting the fetch directly would hold the call up past the time limit.
    runDetached(
        [](ApiService *api, std::shared_ptr<std::optional<QList<QJsonObject>>> into,
           std::shared_ptr<bool> done) -> QCoro::Task<> {
            try {
                *into = co_await ApiCalls::iceServers(*api);
            } catch (...) {
                // The fallback covers every failure.
            }
            *done = true;
        }(&api, fetched, finished),
        QStringLiteral("call"), QStringLiteral("ICE servers"));
    co_await waitUntil([finished] { return *finished; }, iceTimeout());
    // A timeout leaves the flag false, and a failed fetch sets it but leaves the value empty, so
    // both arrive here as no servers. An empty list from the server is treated the same way below.
    const std::optional<QList<QJsonObject>> servers = *finished ? *fetched : std::nullopt;
    if (servers && !servers->isEmpty())
        co_return QJsonObject{{QStringLiteral("iceServers"), oneUrlPerServer(*servers)}};
    co_return QJsonObject{
        {QStringLiteral("iceServers"), QJsonArray{QJsonObject{{QStringLiteral("urls"), fallbackStun()}}}}};
}

std::optional<IceCandidate> remoteCandidate(const QJsonObject &candidate)
{
    const QJsonValue line = candidate.value(QStringLiteral("candidate"));
    // WebRTC uses an empty candidate line to mark the end of candidates, so there is nothing to
    // add.
    if (!line.isString() || line.toString().isEmpty())
        return std::nullopt;
    IceCandidate result;
    result.candidate = line.toString();
    const QJsonValue mid = candidate.value(QStringLiteral("sdpMid"));
    if (mid.isString())
        result.sdpMid = mid.toString();
    const QJsonValue index = candidate.value(QStringLiteral("sdpMLineIndex"));
    // JSON numbers are stored as doubles, hence the cast. A missing or wrongly typed "sdpMid" or
    // index leaves that field at its default and does not reject the candidate.
    if (index.isDouble())
        result.sdpMLineIndex = int(index.toDouble());
    return result;
}

} // namespace CallMedia
