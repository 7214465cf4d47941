// The group call screen in the test media room with nine participants, each
// sending a 320x180, 15 frames a second test video through the room: the
// frames the tiles were handed and the ones they painted, and this process's
// CPU time, beside the same call's tracks in nine bare video views in a plain
// grid (no screen) in the same run. The room's own work (it relays and
// encodes in a process of its own) is not counted.
//
// The room is one Python process: past what it can encode and relay it
// delivers fewer frames, and fewer in one phase than the other, so the CPU
// time is compared per frame received, and the share of the sent frames the
// room delivered is printed beside it (it should be near 100 % in both
// phases for the comparison to hold). The screen should paint at least 90 %
// of the frames delivered, and spend at most 1.3 times the bare views' CPU
// per frame received.
//
// Usage: bench_group_call [seconds (20)] [participants (9)] [WxH (320x180)] [fps (15)]

#include "../tests/calls/CallClient.h"
#include "BenchFigures.h"
#include "TestMediaRoom.h"
#include "core/Async.h"
#include "core/webrtc/MediaTrack.h"
#include "features/calls/GroupCallScreen.h"
#include "features/calls/ParticipantTile.h"
#include "features/calls/VideoView.h"
#include "services/calls/GroupCall.h"
#include "services/calls/GroupRoom.h"
#include "services/calls/RoomClientModule.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QWidget>

#include <cstdio>

namespace {

constexpr int kPeople = 9;
constexpr int kJoinMs = 60000;
// Ten participants (this client and nine) make portrait tiles in a grid that
// scrolls; a window this tall shows every tile, so every frame can be painted.
constexpr QSize kWindow(1280, 2400);

// Runs the event loop until `done` or the time is up.
template <typename Condition> bool waitFor(Condition done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        runEventLoopMs(50);
    return done();
}

int videoTracks(const GroupCall &call)
{
    int count = 0;
    for (const GroupParticipant &person : call.participants())
        count += person.track ? 1 : 0;
    return count;
}

struct Figures {
    double cpu = 0;
    // Frames that arrived from the room; a view is handed the newest one
    // when it is ready for another, so a busy screen is delivered fewer.
    quint64 produced = 0;
    quint64 delivered = 0;
    quint64 painted = 0;
};

// Counts over `seconds` after a second's warm-up.
Figures measure(const QList<VideoView *> &views, int seconds)
{
    runEventLoopMs(3000);
    Figures before;
    for (VideoView *view : views) {
        before.produced += view->track() ? view->track()->bufferCount() : 0;
        before.delivered += view->framesReceived();
        before.painted += view->framesPainted();
    }
    const double start = cpuSeconds();
    runEventLoopMs(seconds * 1000);
    Figures after;
    after.cpu = cpuSeconds() - start;
    for (VideoView *view : views) {
        after.produced += view->track() ? view->track()->bufferCount() : 0;
        after.delivered += view->framesReceived();
        after.painted += view->framesPainted();
    }
    after.produced -= before.produced;
    after.delivered -= before.delivered;
    after.painted -= before.painted;
    return after;
}

// CPU milliseconds per frame that arrived from the room.
double cpuPerFrameMs(const Figures &figures)
{
    return figures.produced ? 1000 * figures.cpu / double(figures.produced) : 0.0;
}

void print(const char *name, const Figures &figures, int seconds, double sent)
{
    std::printf("  %s cpu %.2f s (%.1f %%), frames received %llu (%.1f %% of those sent), delivered %llu, "
                "painted %llu (%.1f %%), cpu per frame received %.3f ms\n",
                name, figures.cpu, 100 * figures.cpu / seconds, (unsigned long long)figures.produced,
                sent > 0 ? 100.0 * double(figures.produced) / sent : 0.0,
                (unsigned long long)figures.delivered, (unsigned long long)figures.painted,
                figures.delivered ? 100.0 * double(figures.painted) / double(figures.delivered) : 0.0,
                cpuPerFrameMs(figures));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("KESTRANO_SOURCE_DIR"))
        qputenv("KESTRANO_SOURCE_DIR", KESTRANO_BENCH_SOURCE_DIR);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const int people = argc > 2 ? std::clamp(atoi(argv[2]), 1, kPeople) : kPeople;
    QSize size = argc > 3 ? QSize(QString::fromLatin1(argv[3]).section(u'x', 0, 0).toInt(),
                                  QString::fromLatin1(argv[3]).section(u'x', 1, 1).toInt())
                          : QSize(320, 180);
    if (size.isEmpty())
        size = QSize(320, 180);
    const int fps = argc > 4 ? std::clamp(atoi(argv[4]), 1, 60) : 15;
    // The engine's test microphone, as in the tests: the bench needs no sound device.
    useLoopbackMedia();

    TestMediaRoom room;
    if (!room.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(room.error()));
        return 1;
    }
    const QString roomName = QStringLiteral("bench");
    for (int i = 0; i < people; ++i) {
        const QString identity = QStringLiteral("u%1").arg(i + 2);
        if (!room.addParticipant(roomName, identity, {.camera = true, .size = size, .fps = fps}).isValid()) {
            std::fprintf(stderr, "%s could not join the room\n", qPrintable(identity));
            return 1;
        }
    }

    // The app's screen over a group call in that room, joined as "u1"
    // with the camera off, so only the others' pictures are shown.
    Call record;
    record.id = roomName;
    record.type = QStringLiteral("audio");
    record.mode = QStringLiteral("group");
    record.sfuUrl = room.url();
    record.accessToken = TestMediaRoom::token(QStringLiteral("u1"), roomName);
    ActiveCall::Options options;
    options.call = record;
    auto call = std::make_shared<GroupCall>(
        nullptr, nullptr, record.id, true, options,
        [](const QString &id) {
            PublicUser user;
            user.id = id;
            user.displayName = QStringLiteral("Participant ") + id;
            return std::optional<PublicUser>(user);
        },
        [] { return RoomClientModule::newRoom(); });
    runDetached(call->start(), QStringLiteral("bench"), QStringLiteral("group call"));
    if (!waitFor([&] { return videoTracks(*call) == people; }, kJoinMs)) {
        std::fprintf(stderr, "the call has %d of %d pictures (%s)\n", videoTracks(*call), people,
                     qPrintable(call->error().value_or(QString())));
        return 1;
    }
    auto screen = std::make_unique<GroupCallScreen>(call, nullptr);
    screen->resize(kWindow);
    screen->show();
    QList<VideoView *> tiles;
    QList<std::shared_ptr<MediaTrack>> tracks;
    for (const GroupParticipant &person : call->participants()) {
        ParticipantTile *tile = screen->tile(person.identity);
        if (tile && person.track) {
            tiles.append(tile->video());
            tracks.append(person.track);
        }
    }
    if (tiles.size() != people) {
        std::fprintf(stderr, "the screen shows %lld pictures, not %d\n", (long long)tiles.size(), people);
        return 1;
    }
    const Figures appFigures = measure(tiles, seconds);
    screen.reset();

    // The bare baseline: the same tracks in video views in a plain grid.
    QWidget bare;
    auto *grid = new QGridLayout(&bare);
    QList<VideoView *> views;
    for (int i = 0; i < tracks.size(); ++i) {
        auto *view = new VideoView(&bare);
        view->setTrack(tracks.at(i));
        grid->addWidget(view, i / 3, i % 3);
        views.append(view);
    }
    bare.resize(kWindow);
    bare.show();
    const Figures bareFigures = measure(views, seconds);
    for (VideoView *view : views)
        view->clear();
    tracks.clear();
    call->dispose();

    const double ratio =
        appFigures.delivered ? double(appFigures.painted) / double(appFigures.delivered) : 0.0;
    const double sent = double(people) * fps * seconds;
    std::printf("group call screen in the test room, %d participants at %dx%d@%d, over %d s\n", people,
                size.width(), size.height(), fps, seconds);
    print("app: ", appFigures, seconds, sent);
    print("bare:", bareFigures, seconds, sent);
    std::printf("  cpu app / bare: %.2f over the run, %.2f per frame received (at most 1.3)\n",
                bareFigures.cpu > 0 ? appFigures.cpu / bareFigures.cpu : 0.0,
                cpuPerFrameMs(bareFigures) > 0 ? cpuPerFrameMs(appFigures) / cpuPerFrameMs(bareFigures)
                                               : 0.0);
    std::printf("  painted / delivered on the screen: %.1f %% (%s 90 %%)\n", 100 * ratio,
                ratio >= 0.9 ? "at least" : "below");
    return 0;
}
