/*
 * Lists the screens and windows that can be shared, each with a small picture. list() leaves the
 * work to a lister if one was set; otherwise it starts thumbnailOf() for every screen source of
 * the call engine and then collects the pictures in the same order. A source that gives no picture
 * stays in the list with an empty one.
 */
#include "services/calls/ScreenSources.h"

#include "services/calls/CallEngine.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QPointer>

#include <chrono>
#include <vector>

namespace ScreenSourcesState {

ScreenSources::Lister &lister()
{
    static ScreenSources::Lister value;
    return value;
}

// One picture of the source, or none within the wait.
QCoro::Task<QImage> thumbnailOf(QString id, QSize box)
{
    std::shared_ptr<MediaStream> stream;
    try {
        stream = CallEngine::get().displayMedia(id);
    } catch (...) {
        co_return QImage();
    }
    QImage picture;
    const auto tracks = stream->tracksOf(MediaKind::Video);
    if (!tracks.isEmpty()) {
        std::shared_ptr<MediaTrack> track = tracks.first();
        track->setImagesWanted(true);
        const auto frame = co_await qCoro(track.get(), &MediaTrack::image, ScreenSources::thumbnailWait());
        track->setImagesWanted(false);
        if (frame)
            picture = frame->scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // Reached with or without a picture, so a stream opened above is released either way.
    stream->release();
    co_return picture;
}

} // namespace ScreenSourcesState

QCoro::Task<QList<ScreenSource>> ScreenSources::list(QSize thumbnail)
{
    if (ScreenSourcesState::lister())
        co_return co_await ScreenSourcesState::lister()(thumbnail);
    QList<ScreenSource> sources;
    // Every picture is taken at once: a desktop with many windows waits
    // about as long as for one.
    std::vector<QCoro::Task<QImage>> pictures;
    for (const CaptureDevice &device : CallEngine::get().screens()) {
        ScreenSource source;
        source.id = device.id;
        source.name = device.label;
        source.kind = device.id.startsWith(QLatin1String("window:")) ? ScreenSource::Kind::Window
                                                                     : ScreenSource::Kind::Screen;
        sources.append(source);
        // A QCoro task starts running as soon as it is created, so the waits overlap: ten sources
        // without a picture take about 1000 ms, not 10000.
        pictures.push_back(ScreenSourcesState::thumbnailOf(device.id, thumbnail));
    }
    for (size_t i = 0; i < pictures.size(); ++i)
        sources[qsizetype(i)].thumbnail = co_await std::move(pictures[i]);
    co_return sources;
}

std::chrono::milliseconds &ScreenSources::thumbnailWait()
{
    static std::chrono::milliseconds wait{1000};
    return wait;
}

void ScreenSources::setLister(Lister lister)
{
    ScreenSourcesState::lister() = std::move(lister);
}

// An unset variable counts as yes. Under Wayland an application cannot list other programs'
// windows by itself.
bool ScreenSources::perSourceList()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") != QLatin1String("wayland");
}
