#pragma once

#include "core/MediaPlayer.h"

#include <QtCore/QStringList>
#include <QtCore/QUrl>

class CameraFrames;
class QObject;
class SoundEffect;

// Playback, sounds and the camera: QtMultimedia and the audio stack under it
// (PulseAudio, the codecs), and the QR reader for camera pictures. They live in a module of their own beside the
// app library (libkestrano_media), opened the first time something plays or
// a camera opens, so a run that shows only the welcome page or the chat list
// never loads any of it. The app reaches them through this interface only.
class MediaEngine {
public:
    virtual ~MediaEngine() = default;

    virtual MediaPlayer *newPlayer(MediaPlayer::Outputs outputs, QObject *parent) = 0;
    // A sound that plays `loops` times (MediaPlayer::Infinite: until stopped).
    virtual SoundEffect *newSound(const QUrl &source, int loops, QObject *parent) = 0;
    // The default camera, started; null when there is none.
    virtual CameraFrames *openCamera(QObject *parent) = 0;
    // The MIME type names of the file formats the player can decode.
    virtual QStringList playableTypes() = 0;
    // The QR codes' texts in a picture (empty texts left out).
    virtual QStringList qrCodes(const QImage &picture) = 0;

    // The engine of this process, opened on first use. Where its module
    // cannot be opened, players fail to open their source, sounds are silent
    // and there is no camera.
    static MediaEngine &get();
};
