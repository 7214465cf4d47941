// The call screen's picture path: a 1280×720, 30 frames a second test video
// shown by the call screen's video view (the track's one conversion into an
// image, handed to the paint without another copy), beside a bare appsink
// pipeline that converts the same source and paints it in a plain widget, in
// the same run. Prints the CPU time of each over the same window and the
// frames delivered and painted.
//
// Usage: bench_call_screen [seconds (20)]

#include "BenchFigures.h"
#include "core/webrtc/GstMediaTrack.h"
#include "core/webrtc/MediaTrack.h"
#include "features/calls/VideoView.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#pragma pop_macro("signals")

#include <sys/resource.h>

#include <cstdio>

namespace {

const char *const kSource =
    "videotestsrc is-live=true pattern=ball ! video/x-raw,format=I420,width=1280,height=720,framerate=30/1";

// The baseline: appsink pictures painted as they come.
class BarePicture : public QWidget {
public:
    quint64 received = 0;
    quint64 painted = 0;
    void take(QImage image)
    {
        ++received;
        m_image = std::move(image);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (m_image.isNull())
            return;
        painter.drawImage(rect(), m_image);
        ++painted;
    }

private:
    QImage m_image;
};

GstFlowReturn onSample(GstElement *sink, gpointer data)
{
    auto *view = static_cast<BarePicture *>(data);
    GstSample *sample = nullptr;
    g_signal_emit_by_name(sink, "pull-sample", &sample);
    if (!sample)
        return GST_FLOW_OK;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        QImage image(map.data, 1280, 720, QImage::Format_RGBX8888);
        QImage copy = image.copy();
        gst_buffer_unmap(buffer, &map);
        QMetaObject::invokeMethod(
            view, [view, copy] { view->take(copy); }, Qt::QueuedConnection);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

    // The app's path.
    auto track = GstMediaTrack::capture(MediaKind::Video, QString::fromLatin1(kSource));
    VideoView view;
    view.resize(1280, 720);
    view.show();
    view.setTrack(track);
    runEventLoopMs(1000);
    const quint64 receivedBefore = view.framesReceived();
    const quint64 paintedBefore = view.framesPainted();
    double start = cpuSeconds();
    runEventLoopMs(seconds * 1000);
    const double appCpu = cpuSeconds() - start;
    const quint64 appReceived = view.framesReceived() - receivedBefore;
    const quint64 appPainted = view.framesPainted() - paintedBefore;
    view.clear();
    track->stop();

    // The bare baseline.
    BarePicture bare;
    bare.resize(1280, 720);
    bare.show();
    const QByteArray line = QByteArray(kSource) +
                            " ! videoconvert ! video/x-raw,format=RGBx ! appsink name=sink emit-signals=true "
                            "sync=false max-buffers=2 drop=true";
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(line.constData(), &error);
    if (!pipeline) {
        std::fprintf(stderr, "bare pipeline: %s\n", error ? error->message : "?");
        return 1;
    }
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_signal_connect(sink, "new-sample", G_CALLBACK(onSample), &bare);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    runEventLoopMs(1000);
    const quint64 bareReceivedBefore = bare.received;
    const quint64 barePaintedBefore = bare.painted;
    start = cpuSeconds();
    runEventLoopMs(seconds * 1000);
    const double bareCpu = cpuSeconds() - start;
    const quint64 bareReceived = bare.received - bareReceivedBefore;
    const quint64 barePainted = bare.painted - barePaintedBefore;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);

    std::printf("call screen 1280x720@30 over %d s\n", seconds);
    std::printf("  app:  cpu %.2f s (%.1f %%), frames delivered %llu, painted %llu\n", appCpu,
                100 * appCpu / seconds, (unsigned long long)appReceived, (unsigned long long)appPainted);
    std::printf("  bare: cpu %.2f s (%.1f %%), frames delivered %llu, painted %llu\n", bareCpu,
                100 * bareCpu / seconds, (unsigned long long)bareReceived, (unsigned long long)barePainted);
    std::printf("  app / bare cpu: %.2f\n", bareCpu > 0 ? appCpu / bareCpu : 0.0);
    return 0;
}
