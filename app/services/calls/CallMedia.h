#pragma once

#include "core/webrtc/MediaTrack.h"
#include "core/webrtc/RtcTypes.h"

#include <QCoro/QCoroTask>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <chrono>
#include <memory>
#include <optional>

class ApiService;

// The media helpers of the call code: opening and releasing the microphone
// and camera, and the ICE configuration from the server.
namespace CallMedia {

// Opens the microphone (unless `audio` is false) and, when asked, the camera;
// a camera that cannot be opened leaves a microphone-only stream. Raises
// RtcError when the microphone (or the only thing asked for) fails.
std::shared_ptr<MediaStream> getLocalMedia(bool video, bool audio = true, const QString &deviceId = {});
QJsonObject localMediaConstraints(bool video, bool audio = true, const QString &deviceId = {});
// Stops every track; never fails.
void releaseLocalMedia(const std::shared_ptr<MediaStream> &stream);

// {"iceServers": …} from the server within the time limit, else the
// fallback STUN server. The server's entries may carry relay credentials:
// they are never logged or kept.
QCoro::Task<QJsonObject> iceConfig(ApiService &api);
QJsonArray oneUrlPerServer(const QList<QJsonObject> &servers);
// The candidate a signal's "candidate" object names, or none.
std::optional<IceCandidate> remoteCandidate(const QJsonObject &candidate);

// The STUN server used when the server names none ("stun:" URL).
QString fallbackStunUrl();
void setFallbackStunUrl(const QString &url);
// How long the server may take to name its ICE servers (5 s).
std::chrono::milliseconds iceServersTimeout();
void setIceServersTimeout(std::chrono::milliseconds timeout);

} // namespace CallMedia
