#pragma once

#include <QtCore/QObject>
#include <QtCore/QSize>
#include <QtCore/QUrl>
#include <QtGui/QImage>

// One media player as the app drives it: a source, the transport, and the
// outputs it was made with (sound to the default device, pictures as
// images). The engine behind it lives in the media module (MediaEngine);
// the states and errors read as the platform player's.
class MediaPlayer : public QObject {
    Q_OBJECT
public:
    enum PlaybackState { StoppedState, PlayingState, PausedState };
    Q_ENUM(PlaybackState)
    enum MediaStatus {
        NoMedia,
        LoadingMedia,
        LoadedMedia,
        StalledMedia,
        BufferingMedia,
        BufferedMedia,
        EndOfMedia,
        InvalidMedia
    };
    Q_ENUM(MediaStatus)
    enum Error { NoError, ResourceError, FormatError, NetworkError, AccessDeniedError };
    Q_ENUM(Error)
    // The outputs a player is made with.
    enum Output { NoOutput = 0, Sound = 1, Pictures = 2 };
    Q_DECLARE_FLAGS(Outputs, Output)
    static constexpr int Infinite = -1;

    using QObject::QObject;
    ~MediaPlayer() override;

    virtual void setSource(const QUrl &source) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void setPosition(qint64 ms) = 0;
    virtual qint64 position() const = 0;
    virtual qint64 duration() const = 0;
    // How far from the position the media is loaded and plays without
    // waiting: the whole length for a local file; the position itself while
    // the engine knows nothing more.
    virtual qint64 bufferedPosition() const = 0;
    // The picture's size once the media loaded; invalid for sound alone or
    // before the player knows it.
    virtual QSize videoSize() const = 0;
    virtual PlaybackState playbackState() const = 0;
    virtual MediaStatus mediaStatus() const = 0;
    virtual Error error() const = 0;
    virtual void setLoops(int loops) = 0;
    virtual void setPlaybackRate(qreal rate) = 0;
    // The sound's volume, 0 to 1 (1 without a sound output).
    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;

signals:
    void positionChanged(qint64 ms);
    void durationChanged(qint64 ms);
    void bufferedPositionChanged(qint64 ms);
    void mediaStatusChanged(MediaPlayer::MediaStatus status);
    void playbackStateChanged(MediaPlayer::PlaybackState state);
    void errorOccurred(MediaPlayer::Error error, const QString &text);
    // Each picture of a player made with Pictures; a null image for an
    // empty frame.
    void videoFrameChanged(const QImage &frame);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(MediaPlayer::Outputs)
