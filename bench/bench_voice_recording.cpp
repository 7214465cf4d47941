// Recording a voice note: the CPU time of this process while the app's
// voice recording runs (the recorder's pipeline with its level meter, the
// waveform and the stopwatch) beside a bare GStreamer pipeline of the same
// microphone source into opusenc, Ogg and a file, each for the same time in
// the same run, in alternating rounds (median of the rounds). The source is
// PulseAudio's default input when a sound server answers, else the test
// sound the recording tests use; both sides take the same one.
//
// Run on demand: bench_voice_recording [seconds per round (10)] [rounds (3)]
#include "BenchFigures.h"
#include "core/webrtc/MediaDevices.h"
#include "core/webrtc/TestMediaDevices.h"
#include "features/recorder/VoiceRecording.h"

#include <QCoro/QCoroTask>
#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <gst/gst.h>

#include <cstdio>

namespace {

// Whether pulsesrc reaches a sound server.
bool soundServerAnswers()
{
    GstElement *source = gst_element_factory_make("pulsesrc", nullptr);
    if (!source)
        return false;
    const bool ready = gst_element_set_state(source, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    gst_element_set_state(source, GST_STATE_NULL);
    gst_object_unref(source);
    return ready;
}

// The app's recording for that long, stopped into its preview and dropped.
double appRound(int seconds)
{
    QStringList errors;
    VoiceRecording recording(
        [](QString, std::chrono::microseconds, QList<int>) -> QCoro::Task<> { co_return; },
        [&](const QString &text) { errors.append(text); });
    QCoro::waitFor(recording.start(true));
    if (!QTest::qWaitFor([&] { return !recording.samples().isEmpty(); }, 10000))
        qFatal("bench: the recording gave no sound (%s)", qPrintable(errors.join(QLatin1String("; "))));
    const double start = cpuSeconds();
    runEventLoopMs(seconds * 1000);
    QCoro::waitFor(recording.stopToPreview());
    const double used = cpuSeconds() - start;
    if (!recording.previewFile())
        qFatal("bench: the recording was not finished (%s)", qPrintable(errors.join(QLatin1String("; "))));
    recording.cancel();
    return used;
}

// The bare pipeline for that long, ended by an end of stream.
double bareRound(const QString &source, const QString &file, int seconds)
{
    const QByteArray line =
        (source + QStringLiteral(" ! opusenc bitrate=32000 ! oggmux ! filesink location=\"") + file +
         QStringLiteral("\""))
            .toUtf8();
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(line.constData(), &error);
    if (!pipeline)
        qFatal("bench: bare pipeline: %s", error ? error->message : "?");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const double start = cpuSeconds();
    runEventLoopMs(seconds * 1000);
    gst_element_send_event(pipeline, gst_event_new_eos());
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *end =
        gst_bus_timed_pop_filtered(bus, 5 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const double used = cpuSeconds() - start;
    if (!end || GST_MESSAGE_TYPE(end) != GST_MESSAGE_EOS)
        qFatal("bench: the bare pipeline did not finish its file");
    gst_message_unref(end);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return used;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    const bool pulse = soundServerAnswers();
    if (!pulse)
        MediaDevices::setCurrent(std::make_shared<TestMediaDevices>());
    const QString source = MediaDevices::current().recordingAudioSource();
    QTemporaryDir folder;

    // One short round each first: the call engine's module is opened on the
    // first recording, and GStreamer loads its plugins on first use.
    appRound(1);
    bareRound(source, folder.filePath(QStringLiteral("warm.ogg")), 1);
    QList<double> apps;
    QList<double> bares;
    for (int i = 0; i < rounds; ++i) {
        bares.append(bareRound(source, folder.filePath(QStringLiteral("bare-%1.ogg").arg(i)), seconds));
        apps.append(appRound(seconds));
    }
    const double a = median(apps);
    const double b = median(bares);
    std::printf("voice recording, %s, %d rounds of %d s\n",
                pulse ? "PulseAudio default input" : "test sound (no sound server)", rounds, seconds);
    std::printf("  app:  cpu %.3f s a round (%.2f %%)\n", a, 100 * a / seconds);
    std::printf("  bare: cpu %.3f s a round (%.2f %%): %s ! opusenc ! oggmux ! filesink\n", b,
                100 * b / seconds, qPrintable(source));
    std::printf("  app / bare cpu: %.2f\n", b > 0 ? a / b : 0.0);
    return 0;
}
