#pragma once

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QString>

#include <optional>

// A small WebM clip made by GStreamer for the player's tests: `seconds`
// long at 5 frames a second, 160 × 120, the moving-ball test picture (or
// another of GStreamer's test patterns: "smpte" for colour bars). None when
// GStreamer is missing or fails.
inline std::optional<QString> makeVideoClip(const QString &folder, int seconds,
                                            const QString &pattern = QStringLiteral("ball"))
{
    const QString path = folder + QStringLiteral("/clip.webm");
    const QString gst = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (gst.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(gst,
                  {QStringLiteral("-q"), QStringLiteral("videotestsrc"),
                   QStringLiteral("num-buffers=%1").arg(seconds * 5), QStringLiteral("pattern=") + pattern,
                   QStringLiteral("!"), QStringLiteral("video/x-raw,width=160,height=120,framerate=5/1"),
                   QStringLiteral("!"), QStringLiteral("vp8enc"), QStringLiteral("deadline=1"),
                   QStringLiteral("!"), QStringLiteral("webmmux"), QStringLiteral("!"),
                   QStringLiteral("filesink"), QStringLiteral("location=") + path});
    // Each test session starts without GStreamer's plugin registry: the first
    // run builds it, which takes well over half a minute on a busy machine.
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return path;
}
