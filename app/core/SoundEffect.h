#pragma once

#include <QtCore/QObject>

// A short sound (a WAV) played on the default device, made by the media
// engine (MediaEngine) with its source and loop count. Failures are silent:
// a missing file or a busy device plays nothing.
class SoundEffect : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SoundEffect() override;

    virtual void play() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
};
