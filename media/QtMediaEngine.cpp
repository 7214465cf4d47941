// kestrano_media: the media engine over QtMultimedia, in a library of its own
// that the app opens the first time something plays, a sound rings or the
// camera opens, so QtMultimedia, PulseAudio, the codecs and the QR reader
// are not loaded into every run of the app.
#include "core/AppExit.h"
#include "core/CameraFrames.h"
#include "core/MediaEngine.h"
#include "core/SoundEffect.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMimeType>
#include <QtCore/QThread>
#include <QtMultimedia/QAudioOutput>
#include <QtMultimedia/QCamera>
#include <QtMultimedia/QMediaCaptureSession>
#include <QtMultimedia/QMediaDevices>
#include <QtMultimedia/QMediaFormat>
#include <QtMultimedia/QMediaMetaData>
#include <QtMultimedia/QMediaPlayer>
#include <QtMultimedia/QMediaTimeRange>
#include <QtMultimedia/QSoundEffect>
#include <QtMultimedia/QVideoFrame>
#include <QtMultimedia/QVideoSink>

// Texts as UTF-8 (the library's coming default).
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

static_assert(int(MediaPlayer::PausedState) == int(QMediaPlayer::PausedState));
static_assert(int(MediaPlayer::InvalidMedia) == int(QMediaPlayer::InvalidMedia));
static_assert(int(MediaPlayer::EndOfMedia) == int(QMediaPlayer::EndOfMedia));
static_assert(int(MediaPlayer::AccessDeniedError) == int(QMediaPlayer::AccessDeniedError));
static_assert(MediaPlayer::Infinite == QMediaPlayer::Infinite);

class QtPlayer : public MediaPlayer {
public:
    QtPlayer(Outputs outputs, QObject *parent) : MediaPlayer(parent)
    {
        if (outputs.testFlag(Sound)) {
            m_audio = std::make_unique<QAudioOutput>();
            m_player.setAudioOutput(m_audio.get());
        }
        if (outputs.testFlag(Pictures)) {
            m_sink = std::make_unique<QVideoSink>();
            m_player.setVideoSink(m_sink.get());
            connect(m_sink.get(), &QVideoSink::videoFrameChanged, this,
                    [this](const QVideoFrame &frame) { emit videoFrameChanged(frame.toImage()); });
        }
        connect(&m_player, &QMediaPlayer::positionChanged, this, &MediaPlayer::positionChanged);
        connect(&m_player, &QMediaPlayer::durationChanged, this, &MediaPlayer::durationChanged);
        // The back end tells of new buffered ranges only through these.
        for (auto change : {&QMediaPlayer::positionChanged, &QMediaPlayer::durationChanged})
            connect(&m_player, change, this, &QtPlayer::followBuffered);
        connect(&m_player, &QMediaPlayer::bufferProgressChanged, this, &QtPlayer::followBuffered);
        connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, &QtPlayer::followBuffered);
        connect(&m_player, &QMediaPlayer::mediaStatusChanged, this,
                [this](QMediaPlayer::MediaStatus status) { emit mediaStatusChanged(MediaStatus(status)); });
        connect(
            &m_player, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) { emit playbackStateChanged(PlaybackState(state)); });
        connect(&m_player, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error error, const QString &text) {
                    emit errorOccurred(Error(error), text);
                });
    }
    ~QtPlayer() override { m_player.disconnect(this); }

    void setSource(const QUrl &source) override
    {
        m_local = source.isLocalFile();
        m_player.setSource(source);
        followBuffered();
    }
    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    void stop() override { m_player.stop(); }
    void setPosition(qint64 ms) override { m_player.setPosition(ms); }
    qint64 position() const override { return m_player.position(); }
    qint64 duration() const override { return m_player.duration(); }
    qint64 bufferedPosition() const override
    {
        const qint64 position = m_player.position();
        if (m_local)
            return std::max(position, m_player.duration());
        // The loaded stretch the playback stands in, when the back end keeps
        // ranges; a stretch further on is not played without waiting.
        const QMediaTimeRange loaded = m_player.bufferedTimeRange();
        for (const QMediaTimeRange::Interval &stretch : loaded.intervals()) {
            if (stretch.contains(position))
                return std::max(position, stretch.end());
        }
        return position;
    }
    QSize videoSize() const override
    {
        const QSize size = m_player.metaData().value(QMediaMetaData::Resolution).toSize();
        if (size.isValid())
            return size;
        // Some back ends give the size only with the track.
        const QList<QMediaMetaData> tracks = m_player.videoTracks();
        const int active = m_player.activeVideoTrack();
        return active >= 0 && active < tracks.size()
                   ? tracks.at(active).value(QMediaMetaData::Resolution).toSize()
                   : QSize();
    }
    PlaybackState playbackState() const override { return PlaybackState(m_player.playbackState()); }
    MediaStatus mediaStatus() const override { return MediaStatus(m_player.mediaStatus()); }
    Error error() const override { return Error(m_player.error()); }
    void setLoops(int loops) override { m_player.setLoops(loops); }
    void setPlaybackRate(qreal rate) override { m_player.setPlaybackRate(rate); }
    float volume() const override { return m_audio ? m_audio->volume() : 1.0f; }
    void setVolume(float volume) override
    {
        if (m_audio)
            m_audio->setVolume(volume);
    }

private:
    void followBuffered()
    {
        const qint64 buffered = bufferedPosition();
        if (buffered == m_buffered)
            return;
        m_buffered = buffered;
        emit bufferedPositionChanged(buffered);
    }

    bool m_local = false;
    qint64 m_buffered = 0;
    // Declared before the player, so they go after it.
    std::unique_ptr<QAudioOutput> m_audio;
    std::unique_ptr<QVideoSink> m_sink;
    QMediaPlayer m_player;
};

// Qt loads a sound's sample on a thread of its own, which the application's
// teardown does not wait for: a load still running then reads what the
// teardown frees. So a sound dropped while its sample loads is kept, silent,
// until the load ends, and the application waits for those loads (a few
// seconds at most) before it goes.
std::vector<std::unique_ptr<QSoundEffect>> &droppedLoads()
{
    static std::vector<std::unique_ptr<QSoundEffect>> loads;
    return loads;
}

// Whether the application's teardown already waits for the loads.
bool &waitAtTeardown()
{
    static bool handedOver = false;
    return handedOver;
}

void dropEndedLoads()
{
    std::erase_if(droppedLoads(), [](const std::unique_ptr<QSoundEffect> &effect) {
        return effect->status() != QSoundEffect::Loading;
    });
}

void finishDroppedLoads()
{
    QElapsedTimer clock;
    clock.start();
    for (dropEndedLoads(); !droppedLoads().empty() && !clock.hasExpired(5000); dropEndedLoads()) {
        // The end of a load reaches its sound as an event.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(2);
    }
    droppedLoads().clear();
    waitAtTeardown() = false;
}

void keepUntilLoaded(std::unique_ptr<QSoundEffect> effect)
{
    effect->stop();
    effect->setMuted(true);
    dropEndedLoads();
    if (!waitAtTeardown()) {
        waitAtTeardown() = true;
        AppExit::atTeardown(finishDroppedLoads);
    }
    droppedLoads().push_back(std::move(effect));
}

class QtSound : public SoundEffect {
public:
    QtSound(const QUrl &source, int loops, QObject *parent)
        : SoundEffect(parent), m_effect(std::make_unique<QSoundEffect>())
    {
        m_effect->setSource(source);
        m_effect->setLoopCount(loops == MediaPlayer::Infinite ? int(QSoundEffect::Infinite) : loops);
    }
    ~QtSound() override
    {
        if (m_effect->status() == QSoundEffect::Loading)
            keepUntilLoaded(std::move(m_effect));
    }
    void play() override { m_effect->play(); }
    void stop() override { m_effect->stop(); }
    bool isPlaying() const override { return m_effect->isPlaying(); }

private:
    std::unique_ptr<QSoundEffect> m_effect;
};

class QtCamera : public CameraFrames {
public:
    explicit QtCamera(QObject *parent) : CameraFrames(parent), m_camera(QMediaDevices::defaultVideoInput())
    {
        m_session.setCamera(&m_camera);
        m_session.setVideoSink(&m_sink);
        connect(&m_sink, &QVideoSink::videoFrameChanged, this,
                [this](const QVideoFrame &picture) { emit frame(picture.toImage()); });
        m_camera.start();
    }
    ~QtCamera() override
    {
        m_sink.disconnect(this);
        m_camera.stop();
    }

private:
    QCamera m_camera;
    QVideoSink m_sink;
    QMediaCaptureSession m_session;
};

class QtMediaEngine : public MediaEngine {
public:
    MediaPlayer *newPlayer(MediaPlayer::Outputs outputs, QObject *parent) override
    {
        return new QtPlayer(outputs, parent);
    }
    SoundEffect *newSound(const QUrl &source, int loops, QObject *parent) override
    {
        return new QtSound(source, loops, parent);
    }
    CameraFrames *openCamera(QObject *parent) override
    {
        if (QMediaDevices::videoInputs().isEmpty())
            return nullptr;
        return new QtCamera(parent);
    }
    QStringList playableTypes() override
    {
        QStringList names;
        for (QMediaFormat::FileFormat format : QMediaFormat().supportedFileFormats(QMediaFormat::Decode))
            names.append(QMediaFormat(format).mimeType().name());
        return names;
    }
    QStringList qrCodes(const QImage &picture) override
    {
        const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
        const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                    int(gray.bytesPerLine()));
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
        QStringList codes;
        for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
            const QString text = QString::fromStdString(result.text());
            if (!text.isEmpty())
                codes.append(text);
        }
        return codes;
    }
};

} // namespace

// The one entry the app looks up; the caller owns the object.
extern "C" __attribute__((visibility("default"))) MediaEngine *kestrano_media_engine()
{
    return new QtMediaEngine();
}
