// What the player learns of a video before it is sent: its picture size and
// length, within a limit, and nothing when it cannot open the file in time.
#include "TestUtil.h"
#include "VideoClip.h"
#include "core/MediaPlayer.h"
#include "services/media/VideoProbe.h"

#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

using namespace std::chrono_literals;

namespace {

// A player that keeps loading: the platform's player stuck on a file.
class StuckPlayer : public MediaPlayer {
public:
    explicit StuckPlayer(bool *released) : m_released(released) {}
    ~StuckPlayer() override { *m_released = true; }

    void setSource(const QUrl &) override { emit mediaStatusChanged(LoadingMedia); }
    void play() override {}
    void pause() override {}
    void stop() override {}
    void setPosition(qint64) override {}
    qint64 position() const override { return 0; }
    qint64 duration() const override { return 4000; }
    qint64 bufferedPosition() const override { return 0; }
    QSize videoSize() const override { return {640, 360}; }
    PlaybackState playbackState() const override { return StoppedState; }
    MediaStatus mediaStatus() const override { return LoadingMedia; }
    Error error() const override { return NoError; }
    void setLoops(int) override {}
    void setPlaybackRate(qreal) override {}
    float volume() const override { return 1; }
    void setVolume(float) override {}

private:
    bool *m_released;
};

} // namespace

class TestVideoProbe : public QObject {
    Q_OBJECT
private slots:
    void aClipGivesItsSizeAndLength()
    {
        QTemporaryDir dir;
        const std::optional<QString> clip = makeVideoClip(dir.path(), 2);
        QVERIFY2(clip, "GStreamer could not make the test clip");
        const std::optional<VideoProbe::Info> info = runSync(VideoProbe::probe(*clip));
        QVERIFY(info);
        QCOMPARE(info->size, QSize(160, 120));
        QVERIFY(info->durationMs);
        QVERIFY2(*info->durationMs >= 1800 && *info->durationMs <= 2200,
                 QByteArray::number(*info->durationMs).constData());
    }

    void aFileThatIsNoVideoGivesNothing()
    {
        QTemporaryDir dir;
        QFile junk(dir.filePath("junk.mp4"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        QVERIFY(!runSync(VideoProbe::probe(junk.fileName())));
        QVERIFY(!runSync(VideoProbe::probe(dir.filePath("missing.mp4"))));
    }

    // The player never finishes opening: the probe gives up at its limit,
    // answers nothing (not the half-known size and length) and releases it.
    void aPlayerStillLoadingAtTheLimitGivesNothing()
    {
        bool released = false;
        VideoProbe::setPlayerFactory([&released] { return new StuckPlayer(&released); });
        const auto restore = qScopeGuard([] { VideoProbe::setPlayerFactory({}); });
        QVERIFY(!runSync(VideoProbe::probe(QStringLiteral("/clips/stuck.mp4"), 200ms)));
        QVERIFY(released);
    }
};

QTEST_MAIN(TestVideoProbe)
#include "tst_video_probe.moc"
