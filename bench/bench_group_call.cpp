// The group call screen with nine participants, each sending a 640×360, 30
// frames a second test video: the frames the tiles were handed and the ones
// they painted, beside nine bare video views in a plain grid showing the
// same tracks in the same run. The screen should paint at least 90 % of the
// frames delivered.
//
// Usage: bench_group_call [seconds (20)]

#include "BenchFigures.h"
#include "core/Async.h"
#include "core/webrtc/GstMediaTrack.h"
#include "core/webrtc/MediaTrack.h"
#include "features/calls/GroupCallScreen.h"
#include "features/calls/ParticipantTile.h"
#include "features/calls/VideoView.h"
#include "services/calls/GroupCall.h"
#include "services/calls/GroupRoom.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QWidget>

#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#pragma pop_macro("signals")

#include <sys/resource.h>

#include <cstdio>

namespace {

constexpr int kPeople = 9;

// A room whose participants are already there, each with a test video.
class BenchRoom : public GroupRoom {
public:
    explicit BenchRoom(QList<GroupParticipant> people) : m_people(std::move(people)) {}
    QCoro::Task<> connect(QString, QString, bool) override
    {
        if (onChanged)
            onChanged();
        co_return;
    }
    QCoro::Task<> disconnect() override { co_return; }
    QList<GroupParticipant> participants() const override { return m_people; }
    bool screenSharing() const override { return false; }
    QCoro::Task<> setMicrophone(bool) override { co_return; }
    QCoro::Task<> setCamera(bool) override { co_return; }
    QCoro::Task<> setSpeaker(bool) override { co_return; }
    QCoro::Task<> setScreenShare(bool, QString) override { co_return; }
    QCoro::Task<> switchCamera() override { co_return; }

private:
    QList<GroupParticipant> m_people;
};

struct Figures {
    double cpu = 0;
    // Frames the sources made; a view is handed the newest one when it
    // is ready for another, so a busy screen is delivered fewer.
    quint64 produced = 0;
    quint64 delivered = 0;
    quint64 painted = 0;
};

// Counts over `seconds` after a second's warm-up.
Figures measure(const QList<VideoView *> &views, int seconds)
{
    runEventLoopMs(1000);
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

void print(const char *name, const Figures &figures, int seconds)
{
    std::printf("  %s cpu %.2f s (%.1f %%), frames made %llu, delivered %llu, painted %llu (%.1f %%)\n", name,
                figures.cpu, 100 * figures.cpu / seconds, (unsigned long long)figures.produced,
                (unsigned long long)figures.delivered, (unsigned long long)figures.painted,
                figures.delivered ? 100.0 * double(figures.painted) / double(figures.delivered) : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

    QList<GroupParticipant> people;
    for (int i = 0; i < kPeople; ++i) {
        GroupParticipant person;
        person.identity = QStringLiteral("u%1").arg(i + 1);
        person.isLocal = i == 0;
        person.track = GstMediaTrack::capture(
            MediaKind::Video, QStringLiteral("videotestsrc is-live=true pattern=%1 ! "
                                             "video/x-raw,format=I420,width=640,height=360,framerate=30/1")
                                  .arg(i % 2 ? 18 : i));
        people.append(person);
    }

    // The app's screen over a group call in that room.
    Call record;
    record.id = QStringLiteral("bench");
    record.type = QStringLiteral("video");
    record.mode = QStringLiteral("group");
    record.sfuUrl = QStringLiteral("ws://127.0.0.1:9/room");
    record.accessToken = QStringLiteral("bench");
    ActiveCall::Options options;
    options.call = record;
    auto room = std::make_shared<BenchRoom>(people);
    auto call = std::make_shared<GroupCall>(
        nullptr, nullptr, record.id, true, options,
        [](const QString &id) {
            PublicUser user;
            user.id = id;
            user.displayName = QStringLiteral("Participant ") + id;
            return std::optional<PublicUser>(user);
        },
        [room] { return room; });
    runDetached(call->start(), QStringLiteral("bench"), QStringLiteral("group call"));
    auto screen = std::make_unique<GroupCallScreen>(call, nullptr);
    screen->resize(1280, 800);
    screen->show();
    QList<VideoView *> tiles;
    for (const GroupParticipant &person : std::as_const(people)) {
        if (ParticipantTile *tile = screen->tile(person.identity))
            tiles.append(tile->video());
    }
    if (tiles.size() != kPeople) {
        std::fprintf(stderr, "the screen shows %lld tiles, not %d\n", (long long)tiles.size(), kPeople);
        return 1;
    }
    const Figures appFigures = measure(tiles, seconds);
    screen.reset();
    call->dispose();

    // The bare baseline: nine video views in a plain grid.
    QWidget bare;
    auto *grid = new QGridLayout(&bare);
    QList<VideoView *> views;
    for (int i = 0; i < kPeople; ++i) {
        auto *view = new VideoView(&bare);
        view->setTrack(people.at(i).track);
        grid->addWidget(view, i / 3, i % 3);
        views.append(view);
    }
    bare.resize(1280, 800);
    bare.show();
    const Figures bareFigures = measure(views, seconds);
    for (VideoView *view : views)
        view->clear();
    for (const GroupParticipant &person : std::as_const(people))
        person.track->stop();

    const double ratio =
        appFigures.delivered ? double(appFigures.painted) / double(appFigures.delivered) : 0.0;
    std::printf("group call screen, %d participants at 640x360@30, over %d s\n", kPeople, seconds);
    print("app: ", appFigures, seconds);
    print("bare:", bareFigures, seconds);
    std::printf("  painted / delivered on the screen: %.1f %% (%s 90 %%)\n", 100 * ratio,
                ratio >= 0.9 ? "at least" : "below");
    return 0;
}
