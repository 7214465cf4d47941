#include "core/MediaEngine.h"

#include "core/CameraFrames.h"
#include "core/Log.h"
#include "core/SiblingModule.h"
#include "core/SoundEffect.h"

#include <memory>

namespace MediaEngineLoader {

// A player without an engine: every source is refused as the platform's
// player refuses one it cannot open.
class NoPlayer : public MediaPlayer {
public:
    using MediaPlayer::MediaPlayer;

    void setSource(const QUrl &source) override
    {
        if (source.isEmpty())
            return;
        m_status = InvalidMedia;
        m_error = ResourceError;
        emit mediaStatusChanged(m_status);
        emit errorOccurred(m_error, QStringLiteral("media engine unavailable"));
    }
    void play() override {}
    void pause() override {}
    void stop() override {}
    void setPosition(qint64) override {}
    qint64 position() const override { return 0; }
    qint64 duration() const override { return 0; }
    qint64 bufferedPosition() const override { return 0; }
    QSize videoSize() const override { return {}; }
    PlaybackState playbackState() const override { return StoppedState; }
    MediaStatus mediaStatus() const override { return m_status; }
    Error error() const override { return m_error; }
    void setLoops(int) override {}
    void setPlaybackRate(qreal) override {}
    float volume() const override { return m_volume; }
    void setVolume(float volume) override { m_volume = volume; }

private:
    MediaStatus m_status = NoMedia;
    Error m_error = NoError;
    float m_volume = 1;
};

class NoSound : public SoundEffect {
public:
    using SoundEffect::SoundEffect;
    void play() override {}
    void stop() override {}
    bool isPlaying() const override { return false; }
};

class NoEngine : public MediaEngine {
public:
    MediaPlayer *newPlayer(MediaPlayer::Outputs, QObject *parent) override { return new NoPlayer(parent); }
    SoundEffect *newSound(const QUrl &, int, QObject *parent) override { return new NoSound(parent); }
    CameraFrames *openCamera(QObject *) override { return nullptr; }
    QStringList playableTypes() override { return {}; }
    QStringList qrCodes(const QImage &) override { return {}; }
};

// The module sits beside this library; its one entry makes the engine.
std::unique_ptr<MediaEngine> open()
{
    QString error;
    using Make = MediaEngine *(*)();
    if (auto make = reinterpret_cast<Make>(
            SiblingModule::resolve(QStringLiteral("libkestrano_media"), "kestrano_media_engine", &error)))
        return std::unique_ptr<MediaEngine>(make());
    logLine(QStringLiteral("media"), QStringLiteral("engine not opened"), error);
    return std::make_unique<NoEngine>();
}

} // namespace MediaEngineLoader

MediaEngine &MediaEngine::get()
{
    // Never deleted: players and sounds made by it may outlive static
    // teardown's order, and the module itself stays loaded to the end.
    static MediaEngine *const engine = MediaEngineLoader::open().release();
    return *engine;
}
