// Clearing the app's temporary files while other parts of the app start
// using some of them.
#include "TestUtil.h"
#include "core/storage/FileSweep.h"
#include "core/storage/SecurePrivateFolder.h"
#include "services/media/FilesInUse.h"
#include "services/settings/DeviceStorage.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtCore/QSemaphore>
#include <QtCore/QThreadPool>
#include <QtTest/QTest>

namespace {

QString writeFile(const QString &relative)
{
    const QString path = SecurePrivateFolder::defaultRoot() + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("ogg") != 3)
        return {};
    return path;
}

} // namespace

class TestClearTemporary : public QObject {
    Q_OBJECT
private slots:
    void aFileTakenDuringTheSweepSurvives();
};

// The sweep waits its turn on its worker; a voice note starts recording
// into a file of the folder after the clearing was asked for but before
// the sweep reached it. It keeps its file; the rest goes.
void TestClearTemporary::aFileTakenDuringTheSweepSurvives()
{
    const QString leftover = writeFile(QStringLiteral("compressed/old/leftover.jpg"));
    const QString recording = writeFile(QStringLiteral("voice/v1/voice_1.ogg"));
    const QString held = writeFile(QStringLiteral("ks-plain/v/playing.mp4"));
    QVERIFY(!leftover.isEmpty() && !recording.isEmpty() && !held.isEmpty());
    const FilesInUse::Lease playing = FilesInUse::hold(held);

    QSemaphore busy;
    FileSweep::worker().start([&busy] { busy.acquire(); });
    auto release = qScopeGuard([&busy] { busy.release(); });
    QCoro::Task<int> clearing = DeviceStorage::clearTemporary({});
    const FilesInUse::Lease recordingInUse = FilesInUse::hold(recording);
    busy.release();
    release.dismiss();

    QCOMPARE(runSync(std::move(clearing)), 1);
    QVERIFY(!QFile::exists(leftover));
    QVERIFY(QFile::exists(recording));
    QVERIFY(QFile::exists(held));
}

QTEST_GUILESS_MAIN(TestClearTemporary)
#include "tst_clear_temporary.moc"
