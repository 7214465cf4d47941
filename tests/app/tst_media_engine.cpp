// Playback, sounds and the camera are opened the first time something plays:
// until then neither QtMultimedia nor the audio stack under it (PulseAudio,
// libsndfile and the codecs) is in the process, and once opened the engine
// plays through the app's interface alone.
#include "core/MediaEngine.h"
#include "core/SoundEffect.h"

#include "TestUtil.h"
#include "VideoClip.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace {

bool mapped(const QByteArray &name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

const QList<QByteArray> kEngineLibraries{"libkestrano_media", "libQt6Multimedia", "libpulse", "libsndfile"};

} // namespace

class TestMediaEngine : public QObject {
    Q_OBJECT
private slots:
    void engineIsOpenedOnFirstUse();
};

void TestMediaEngine::engineIsOpenedOnFirstUse()
{
    for (const QByteArray &name : kEngineLibraries)
        QVERIFY2(!mapped(name), name.constData());

    MediaEngine &engine = MediaEngine::get();
    QCOMPARE(&MediaEngine::get(), &engine);
    for (const QByteArray &name : kEngineLibraries)
        QVERIFY2(mapped(name), name.constData());

    // A clip opens, tells its length and shows its pictures; a file that is
    // no media is refused.
    QTemporaryDir dir;
    const std::optional<QString> clip = makeVideoClip(dir.path(), 1);
    if (!clip)
        QSKIP("GStreamer cannot make a test clip here");
    std::unique_ptr<MediaPlayer> player(engine.newPlayer(MediaPlayer::Pictures, nullptr));
    QImage shown;
    connect(player.get(), &MediaPlayer::videoFrameChanged, this, [&shown](const QImage &frame) {
        if (!frame.isNull())
            shown = frame;
    });
    player->setSource(QUrl::fromLocalFile(*clip));
    QTRY_VERIFY_WITH_TIMEOUT(player->mediaStatus() == MediaPlayer::LoadedMedia ||
                                 player->mediaStatus() == MediaPlayer::InvalidMedia,
                             kTestConditionLimitMs);
    QCOMPARE(player->mediaStatus(), MediaPlayer::LoadedMedia);
    QTRY_VERIFY(player->duration() > 0);
    player->play();
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isNull(), kTestConditionLimitMs);
    QCOMPARE(shown.size(), QSize(160, 120));
    player->stop();

    const QString junk = dir.filePath(QStringLiteral("junk.webm"));
    QFile file(junk);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    std::unique_ptr<MediaPlayer> refused(engine.newPlayer(MediaPlayer::NoOutput, nullptr));
    refused->setSource(QUrl::fromLocalFile(junk));
    QTRY_VERIFY_WITH_TIMEOUT(refused->mediaStatus() == MediaPlayer::InvalidMedia ||
                                 refused->error() != MediaPlayer::NoError,
                             kTestConditionLimitMs);

    // A sound without a device plays nothing and fails nothing.
    std::unique_ptr<SoundEffect> effect(
        engine.newSound(QUrl(QStringLiteral("qrc:/sounds/message.wav")), 1, nullptr));
    effect->stop();
}

QTEST_MAIN(TestMediaEngine)
#include "tst_media_engine.moc"
