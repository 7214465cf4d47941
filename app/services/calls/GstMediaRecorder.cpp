/*
 * Records the microphone, and for a video the camera too, into a file through one GStreamer
 * pipeline. describe() writes the pipeline as launch text, start() builds and runs it, and the
 * pipeline's threads send their reports through the relay to onLevel(), onError() and onEnd(). The
 * first level counts as proof that the devices work, the end of the stream as proof that the file
 * is complete. m_done marks the recording as over, and those three handlers ignore whatever
 * arrives after it.
 */
#include "services/calls/GstMediaRecorder.h"

#include "core/Log.h"
#include "core/webrtc/GstGlue.h"
#include "core/webrtc/MediaDevices.h"

#include <functional>
#include <optional>

namespace GstMediaRecorderLocal {

// How long the devices may take to give their first sound, and the file to
// be finished after the end was asked for.
constexpr int kOpenWaitMs = 5000;
constexpr int kFinishWaitMs = 5000;

// What the pipeline's threads hand to the recorder.
struct Link {
    std::weak_ptr<Relay> relay;
    std::function<void(QString)> error;
    std::function<void(double)> level;
    std::function<void()> end;
    std::function<void(QImage)> frame;
    int side = 0;
};

QString firstOf(std::initializer_list<const char *> factories)
{
    for (const char *factory : factories)
        if (GstGlue::hasElement(factory))
            return QString::fromLatin1(factory);
    return {};
}

// The newest input level of a "level" message (its first channel's RMS).
std::optional<double> levelOf(GstMessage *message)
{
    const GstStructure *structure = gst_message_get_structure(message);
    if (!structure || !gst_structure_has_name(structure, "level"))
        return std::nullopt;
    const GValue *rms = gst_structure_get_value(structure, "rms");
    // The meter sends its rms values as a boxed GValueArray with one entry per channel; anything
    // else gives no level.
    if (!rms || !G_VALUE_HOLDS_BOXED(rms))
        return std::nullopt;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const auto *values = static_cast<const GValueArray *>(g_value_get_boxed(rms));
    if (!values || values->n_values == 0)
        return std::nullopt;
    return g_value_get_double(g_value_array_get_nth(const_cast<GValueArray *>(values), 0));
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// Runs on whichever thread posted the message, so it touches no recorder state: it copies what a
// report needs into a closure and hands that to the relay. Each message is dropped afterwards, so
// none piles up on the bus.
GstBusSyncReply onBusMessage(GstBus *, GstMessage *message, gpointer data)
{
    auto *link = static_cast<Link *>(data);
    const auto relay = link->relay.lock();
    if (!relay)
        return GST_BUS_DROP;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        GError *error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const QString text = QString::fromUtf8(error ? error->message : "error");
        g_clear_error(&error);
        relay->post([report = link->error, text] { report(text); });
        break;
    }
    case GST_MESSAGE_ELEMENT:
        if (const auto level = levelOf(message))
            relay->post([report = link->level, value = *level] { report(value); });
        break;
    case GST_MESSAGE_EOS:
        relay->post([report = link->end] { report(); });
        break;
    default:
        break;
    }
    return GST_BUS_DROP;
}

GstFlowReturn onPreview(GstAppSink *sink, gpointer data)
{
    auto *link = static_cast<Link *>(data);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    GstMapInfo map;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    // Four bytes a pixel without row padding: a side of 384 needs 384 * 384 * 4 = 589824 bytes. A
    // smaller buffer is skipped, not read past its end.
    const qsizetype bytes = qsizetype(link->side) * link->side * 4;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        if (qsizetype(map.size) >= bytes) {
            // The QImage only wraps the mapped memory, which is gone after the unmap below, so a
            // deep copy travels to the other thread.
            const QImage picture =
                QImage(map.data, link->side, link->side, link->side * 4, QImage::Format_RGBX8888).copy();
            if (const auto relay = link->relay.lock())
                relay->post([report = link->frame, picture] { report(picture); });
        }
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// The AAC encoder installed, by preference; empty when there is none.
QString aacEncoder()
{
    return firstOf({"voaacenc", "fdkaacenc", "avenc_aac"});
}

} // namespace GstMediaRecorderLocal

GstMediaRecorder::GstMediaRecorder(RecordingSettings settings, QObject *parent)
    : MediaRecorder(parent), m_settings(std::move(settings)), m_relay(std::make_shared<Relay>(this))
{
    m_wait.setSingleShot(true);
    // One timer serves both waits. Before the first level it limits the opening, even if stop()
    // has restarted it by then; afterwards it limits the finishing.
    connect(&m_wait, &QTimer::timeout, this, [this] {
        if (!m_opened)
            onError(QStringLiteral("no sound came from the microphone"));
        else if (m_stopping)
            onError(QStringLiteral("the file was not finished in time"));
    });
}

GstMediaRecorder::~GstMediaRecorder()
{
    // Detached first, so that nothing the pipeline's threads still post reaches a recorder being
    // destroyed.
    m_relay->detach();
    close();
}

// Builds the launch text around the capture devices' own lines. The element names gate, preview
// and out must stay as they are, because the other methods look the elements up by them.
QString GstMediaRecorder::describe(const RecordingSettings &settings, QString *error)
{
    using GstMediaRecorderLocal::firstOf;
    MediaDevices &devices = MediaDevices::current();
    // The meter sits behind the gate, so a paused recording reports no levels. Its interval is in
    // nanoseconds: 100000000 is 100 ms, or ten levels a second.
    const QString audio = devices.recordingAudioSource() +
                          QStringLiteral(" ! valve name=gate drop=false ! "
                                         "level name=meter interval=100000000 post-messages=true ! "
                                         "audioconvert ! audioresample ! ");
    const QString aac = GstMediaRecorderLocal::aacEncoder();
    if (settings.kind == RecordingSettings::Kind::Voice) {
        if (settings.voiceFormat == RecordingSettings::VoiceFormat::Wav) {
            return audio + QStringLiteral("audio/x-raw,format=S16LE,rate=16000,channels=1 ! wavenc ! "
                                          "filesink name=out");
        }
        if (aac.isEmpty() || !GstGlue::hasElement("mp4mux")) {
            *error = QStringLiteral("no AAC encoder or MP4 muxer is installed");
            return {};
        }
        return audio +
               QStringLiteral("audio/x-raw,rate=44100,channels=1 ! %1 bitrate=64000 perfect-timestamp=true ! "
                              "mp4mux name=mux ! filesink name=out")
                   .arg(aac);
    }
    const QString h264 = firstOf({"x264enc", "openh264enc"});
    if (h264.isEmpty() || !GstGlue::hasElement("mp4mux") || !GstGlue::hasElement("aspectratiocrop")) {
        *error = QStringLiteral("no H.264 encoder, MP4 muxer or cropper is installed");
        return {};
    }
    // x264enc takes its bitrate in kbit/s and openh264enc in bit/s, so 900 and 900000 ask for the
    // same rate.
    const QString videoEncoder =
        h264 == QLatin1String("x264enc")
            ? QStringLiteral("x264enc tune=zerolatency speed-preset=veryfast bitrate=900")
            : QStringLiteral("openh264enc bitrate=900000");
    // AAC as video messages carry it; Opus (which MP4 also holds) where no
    // AAC encoder is installed.
    const QString audioEncoder =
        aac.isEmpty() ? QStringLiteral("opusenc bitrate=48000")
                      : QStringLiteral("audio/x-raw,rate=44100,channels=1 ! %1 bitrate=64000").arg(aac);
    const QString side = QString::number(settings.side);
    // The tee feeds the encoder and the preview. The preview's queue is leaky and its sink drops
    // old pictures, so a slow reader loses previews instead of holding up the encoder. RGBx
    // matches the pixels onPreview() reads.
    return devices.recordingVideoSource() +
           QStringLiteral(
               " ! videoconvert ! aspectratiocrop aspect-ratio=1/1 ! videoscale ! "
               "video/x-raw,width=%1,height=%1,pixel-aspect-ratio=1/1 ! tee name=split "
               "split. ! queue ! videoconvert ! %2 ! h264parse ! queue ! mux.video_0 "
               "split. ! queue leaky=downstream max-size-buffers=2 ! videoconvert ! "
               "video/x-raw,format=RGBx ! appsink name=preview sync=false max-buffers=2 drop=true ")
               .arg(side, videoEncoder) +
           audio + audioEncoder +
           QStringLiteral(" ! queue ! mux.audio_0 mp4mux name=mux ! filesink name=out");
}

// Makes the same checks as describe() does for AAC, so a format chosen here is not refused there
// for a missing element.
RecordingSettings::VoiceFormat GstMediaRecorder::voiceFormat()
{
    if (!GstGlue::ensureStarted() || GstMediaRecorderLocal::aacEncoder().isEmpty() ||
        !GstGlue::hasElement("mp4mux"))
        return RecordingSettings::VoiceFormat::Wav;
    return RecordingSettings::VoiceFormat::AacM4a;
}

void GstMediaRecorder::start()
{
    // A recorder is good for one recording: start() does nothing while one runs or after one is
    // over.
    if (m_pipeline || m_done)
        return;
    QString error;
    // The signal is queued, so opened() comes after start() has returned; m_done makes a later
    // stop() do nothing.
    const auto fail = [this](const QString &why) {
        m_done = true;
        logLine(QStringLiteral("media"), QStringLiteral("recording not started"), why);
        QMetaObject::invokeMethod(
            this, [this, why] { emit opened(why); }, Qt::QueuedConnection);
    };
    if (!GstGlue::ensureStarted())
        return fail(QStringLiteral("media stack unavailable"));
    const QString description = describe(m_settings, &error);
    if (description.isEmpty())
        return fail(error);
    m_pipeline = GstGlue::parseBin(description, &error);
    if (!m_pipeline)
        return fail(QStringLiteral("no device: ") + error);

    GstGlue::ObjectPtr<GstElement> out(GstGlue::byName(m_pipeline, "out"));
    g_object_set(out.get(), "location", m_settings.path.toLocal8Bit().constData(), nullptr);
    // The work the threads post runs only while this recorder exists (the
    // relay), so the links may name it.
    using GstMediaRecorderLocal::Link;
    // Makes a new link for each use, because the bus and the preview sink own theirs separately
    // and free it through drop.
    const auto link = [this] {
        auto *made = new Link;
        made->relay = m_relay;
        made->error = [this](const QString &text) { onError(text); };
        made->level = [this](double decibels) { onLevel(decibels); };
        made->end = [this] { onEnd(); };
        made->frame = [this](const QImage &picture) { emit frame(picture); };
        made->side = m_settings.side;
        return made;
    };
    const auto drop = [](gpointer data) { delete static_cast<Link *>(data); };
    GstGlue::ObjectPtr<GstBus> bus(gst_element_get_bus(m_pipeline));
    // Set before the pipeline plays, so that an error during opening is caught too.
    gst_bus_set_sync_handler(bus.get(), GstMediaRecorderLocal::onBusMessage, link(), drop);
    if (GstGlue::ObjectPtr<GstElement> preview(GstGlue::byName(m_pipeline, "preview")); preview) {
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = GstMediaRecorderLocal::onPreview;
        gst_app_sink_set_callbacks(GST_APP_SINK(preview.get()), &callbacks, link(), drop);
    }
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        close();
        return fail(QStringLiteral("the devices could not be opened"));
    }
    // The state change may still be going on, so success is not known yet: the first level, an
    // error or this timer settles it.
    m_wait.start(GstMediaRecorderLocal::kOpenWaitMs);
}

void GstMediaRecorder::setPaused(bool paused)
{
    // Ignored once stopping, since a closed gate would hold back the end of the stream that stop()
    // waits for.
    if (!m_pipeline || m_stopping)
        return;
    GstGlue::ObjectPtr<GstElement> gate(GstGlue::byName(m_pipeline, "gate"));
    g_object_set(gate.get(), "drop", paused ? TRUE : FALSE, nullptr);
}

void GstMediaRecorder::stop()
{
    if (m_done || m_stopping)
        return;
    if (!m_pipeline) {
        m_done = true;
        QMetaObject::invokeMethod(
            this, [this] { emit finished(QStringLiteral("not recording")); }, Qt::QueuedConnection);
        return;
    }
    // Set before the event is sent, so onEnd() takes the end as asked for and not as a lost
    // device.
    m_stopping = true;
    {
        // A closed valve drops events as well as sound, so without this the end of a recording
        // stopped while paused would not reach the muxer.
        GstGlue::ObjectPtr<GstElement> gate(GstGlue::byName(m_pipeline, "gate"));
        g_object_set(gate.get(), "drop", FALSE, nullptr);
    }
    gst_element_send_event(m_pipeline, gst_event_new_eos());
    m_wait.start(GstMediaRecorderLocal::kFinishWaitMs);
}

void GstMediaRecorder::abort()
{
    // Emits nothing itself, and m_done also silences levels, errors and the end still on their
    // way.
    m_done = true;
    m_wait.stop();
    close();
}

void GstMediaRecorder::close()
{
    if (!m_pipeline)
        return;
    GstGlue::stopPipeline(m_pipeline);
    gst_object_unref(m_pipeline);
    m_pipeline = nullptr;
}

// Ends the recording with a single signal: opened() while no level has come, finished() after
// that. With no level for 5000 ms after start(), for example, the caller gets opened() with the
// reason and no finished().
void GstMediaRecorder::onError(const QString &text)
{
    if (m_done)
        return;
    m_done = true;
    m_wait.stop();
    logLine(QStringLiteral("media"), QStringLiteral("recording failed"), text);
    close();
    if (m_opened)
        emit finished(text);
    else
        emit opened(text);
}

void GstMediaRecorder::onLevel(double decibels)
{
    if (m_done)
        return;
    // Just the first level emits opened(). If stop() came before it, the timer already measures
    // the finishing and must go on.
    if (!std::exchange(m_opened, true)) {
        if (!m_stopping)
            m_wait.stop();
        emit opened({});
    }
    emit level(decibels);
}

void GstMediaRecorder::onEnd()
{
    if (m_done)
        return;
    // A source that ends by itself has lost its device.
    if (!m_stopping)
        return onError(QStringLiteral("the device stopped giving data"));
    m_done = true;
    m_wait.stop();
    close();
    emit finished({});
}
