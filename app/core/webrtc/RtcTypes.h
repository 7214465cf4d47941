#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>
#include <stdexcept>

// The value types of the WebRTC layer, shaped like the W3C interfaces the
// call code is written against.

enum class MediaKind { Audio, Video };

inline QString mediaKindName(MediaKind kind)
{
    return kind == MediaKind::Audio ? QStringLiteral("audio") : QStringLiteral("video");
}

struct SessionDescription {
    QString type; // "offer" or "answer"
    QString sdp;
};

struct IceCandidate {
    QString candidate;
    std::optional<QString> sdpMid;
    std::optional<int> sdpMLineIndex;
};

// A capture device or screen the user can pick.
struct CaptureDevice {
    QString id;
    QString label;
};

enum class PeerConnectionState { New, Connecting, Connected, Disconnected, Failed, Closed };

enum class TransceiverDirection { SendRecv, SendOnly, RecvOnly, Inactive };

// A codec as the receiver capabilities and codec preferences name it.
struct RtpCodec {
    QString mimeType; // "video/VP8", "audio/opus"
    int clockRate = 0;
    int channels = 0;
    int payloadType = 0;
};

enum class DegradationPreference { Balanced, MaintainResolution, MaintainFramerate };

struct RtpEncoding {
    bool active = true;
    std::optional<int> maxBitrate;      // bit/s
    std::optional<double> maxFramerate; // frames/s
    std::optional<int> numTemporalLayers;
    std::optional<double> scaleResolutionDownBy;
    QString priority = QStringLiteral("low");
};

struct RtpParameters {
    QList<RtpEncoding> encodings;
    DegradationPreference degradationPreference = DegradationPreference::Balanced;
};

// A failure of the media stack (a device that cannot be opened, a
// description that cannot be applied).
class RtcError : public std::runtime_error {
public:
    explicit RtcError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};
