#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QImage>

// What one recording captures and where it goes.
struct RecordingSettings {
    enum class Kind {
        // The microphone alone, as voiceFormat says.
        Voice,
        // The camera cropped square with the microphone: H.264 and AAC in MP4.
        RoundVideo,
    };
    Kind kind = Kind::Voice;
    // How a voice note is written: AAC-LC in MP4 (".m4a", 64 kbit/s,
    // 44.1 kHz, one channel) where an AAC encoder is installed, else linear
    // PCM in WAV (16 kHz, one channel).
    enum class VoiceFormat { AacM4a, Wav };
    VoiceFormat voiceFormat = VoiceFormat::AacM4a;
    QString path;
    // Side of the square video, in pixels.
    int side = 384;
};

// One recording from the microphone (and the camera) into a file, made by
// the call engine (CallEngine::newRecorder) over the same capture devices as
// calls: the machine's own, or test sources. Everything is reported on the
// thread that made it. The file is written from start() until finished();
// the recorder never deletes it.
class MediaRecorder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaRecorder() override;

    // Opens the devices and begins writing; opened() answers.
    virtual void start() = 0;
    // Drops what the devices give while paused (the file holds no gap).
    virtual void setPaused(bool paused) = 0;
    // Ends the file properly; finished() answers.
    virtual void stop() = 0;
    // Stops at once without finishing the file (the caller deletes it).
    virtual void abort() = 0;

signals:
    // The devices give data and the file is being written; an empty error
    // when they do, else why not (nothing is written any more).
    void opened(const QString &error);
    // The microphone's input level about every 100 ms, in decibels below
    // full scale (0 at full scale, negative below).
    void level(double decibels);
    // A preview picture of the camera while a video is recorded (square).
    void frame(const QImage &picture);
    // The file is complete (empty error), or it could not be finished, or a
    // device was lost on the way (with the reason).
    void finished(const QString &error);
};
