/*
 * Stands in for real devices with generated sources: launch strings built on audiotestsrc and
 * videotestsrc, shaped by the public fields at the time of each call.
 */
#include "core/webrtc/TestMediaDevices.h"

QList<CaptureDevice> TestMediaDevices::videoInputs()
{
    QList<CaptureDevice> cameras;
    // Ids count from 0 and labels from 1: "test-camera-0" is "Test camera 1".
    for (int i = 0; i < cameraCount; ++i)
        cameras.append(
            {QStringLiteral("test-camera-%1").arg(i), QStringLiteral("Test camera %1").arg(i + 1)});
    return cameras;
}

QList<CaptureDevice> TestMediaDevices::screens()
{
    return {{QStringLiteral("screen:0"), QStringLiteral("Test screen")}};
}

QString TestMediaDevices::audioSource(const QJsonObject &)
{
    // Names no real element, so building a pipeline from it fails as an unavailable device would.
    if (refuseMicrophone)
        return QStringLiteral("kestrano-missing-microphone");
    // 960 samples at 48000 Hz make buffers of 20 ms.
    return QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 samplesperbuffer=960 ! "
                          "audio/x-raw,format=S16LE,rate=48000,channels=1");
}

QString TestMediaDevices::pattern(const QString &pattern) const
{
    return QStringLiteral("videotestsrc is-live=true pattern=%1 ! "
                          "video/x-raw,format=I420,width=%2,height=%3,framerate=%4/1")
        .arg(pattern)
        .arg(width)
        .arg(height)
        .arg(framesPerSecond);
}

QString TestMediaDevices::videoSource(const QJsonObject &video)
{
    const QString device = requestedDevice(video);
    if (refuseCamera || (!device.isEmpty() && !device.startsWith(QLatin1String("test-camera-"))))
        return QStringLiteral("kestrano-missing-camera");
    // "test-camera-1" shows snow; "test-camera-0" or no requested device shows cameraPattern.
    return pattern(device.endsWith(QLatin1Char('1')) ? QStringLiteral("snow") : cameraPattern);
}

QString TestMediaDevices::screenSource(const QString &)
{
    return pattern(QStringLiteral("smpte"));
}
