#pragma once

#include "core/webrtc/MediaDevices.h"

// Generated sound and pictures for runs without devices (tests, benchmarks):
// a sine tone, moving test patterns as cameras and screens. Cameras and the
// microphone can be made to refuse, as a denied device would.
class TestMediaDevices : public MediaDevices {
public:
    int width = 320;
    int height = 240;
    int framesPerSecond = 15;
    int cameraCount = 1;
    // The videotestsrc pattern of the first camera (the second shows snow).
    QString cameraPattern = QStringLiteral("ball");
    bool refuseCamera = false;
    bool refuseMicrophone = false;

    QList<CaptureDevice> videoInputs() override;
    QList<CaptureDevice> screens() override;
    void playRemoteAudio(const std::shared_ptr<MediaTrack> &track) override { m_lastPlayed = track; }
    std::shared_ptr<MediaTrack> lastPlayed() const { return m_lastPlayed.lock(); }

protected:
    QString audioSource(const QJsonObject &audio) override;
    QString videoSource(const QJsonObject &video) override;
    QString screenSource(const QString &sourceId) override;

private:
    QString pattern(const QString &pattern) const;
    std::weak_ptr<MediaTrack> m_lastPlayed;
};
