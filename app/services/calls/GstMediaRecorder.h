#pragma once

#include "services/calls/MediaRecorder.h"

#include <QtCore/QTimer>

#include <memory>

class Relay;
typedef struct _GstElement GstElement;

// A recording over one GStreamer pipeline: the capture devices' launch lines
// (MediaDevices), a valve for pausing, a level meter, the encoders, the
// muxer and the file; a video also shows its square preview through an
// application sink.
class GstMediaRecorder : public MediaRecorder {
    Q_OBJECT
public:
    GstMediaRecorder(RecordingSettings settings, QObject *parent);
    ~GstMediaRecorder() override;

    void start() override;
    void setPaused(bool paused) override;
    void stop() override;
    void abort() override;

    // The pipeline's description for these settings, or an empty text (and
    // the reason) when an element it needs is not installed.
    static QString describe(const RecordingSettings &settings, QString *error);
    // AAC in MP4 when an AAC encoder and the MP4 muxer are installed.
    static RecordingSettings::VoiceFormat voiceFormat();

private:
    void onError(const QString &text);
    void onLevel(double decibels);
    void onEnd();
    void close();

    RecordingSettings m_settings;
    std::shared_ptr<Relay> m_relay;
    GstElement *m_pipeline = nullptr;
    bool m_opened = false;
    bool m_stopping = false;
    bool m_done = false;
    QTimer m_wait;
};
