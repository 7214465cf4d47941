// The media index against the fake server: resumable downloads, the queue,
// the sealed index across a restart, storage figures and clearing, the
// downloads list, the stream cache, audio, waveforms, outside videos and
// drag-out.
#include "MediaFixture.h"

#include "core/Async.h"
#include "core/api/ApiMedia.h"
#include "core/channel/MethodChannel.h"
#include "core/config/AppSettings.h"
#include "core/config/Preferences.h"
#include "services/media/AudioPlayback.h"
#include "services/media/BubbleMedia.h"
#include "services/media/DownloadsStore.h"
#include "services/media/DragOutRegion.h"
#include "services/media/ExternalVideo.h"
#include "services/media/MediaErrors.h"
#include "services/media/MediaIndex.h"
#include "services/media/MediaSaver.h"
#include "services/media/MediaSaving.h"
#include "services/media/OneShot.h"
#include "services/media/StreamCache.h"
#include "services/media/VoiceWaveforms.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QMediaDevices>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

using namespace std::chrono_literals;

namespace {

// Turns a record as the fake server holds it into a Media through the app's own parser, so a test
// works with the fields a real answer would have given, among them the address and the declared
// hash. The result is a snapshot: when the server later expires addresses or changes a hash, a
// Media made earlier keeps the old values, and several tests below depend on that.
Media mediaOf(const QJsonObject &json)
{
    return Media::fromJson(JsonValue::fromQt(json));
}

// A file that cannot be opened gives the same empty array as an empty file. The callers look for
// an id in the result or compare it with bytes read earlier that held one, so a missing index file
// makes their check fail instead of passing unnoticed.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A fake audio output: what the playback asked of the platform.
class FakeAudioPlayer : public AudioPlayer {
public:
    QUrl source;
    bool playingNow = false;
    double rate = 1.0;
    // Counts calls to play(), while playingNow holds just the latest state. Two plays in a row
    // leave playingNow as one would, so a test that must prove the player was started once has to
    // look here.
    int starts = 0;
    int stops = 0;
    void setSource(const QUrl &s) override { source = s; }
    void play() override
    {
        playingNow = true;
        ++starts;
    }
    void pause() override { playingNow = false; }
    void stop() override
    {
        // A pause clears playingNow too but leaves the count alone, which lets a test tell a
        // stopped player from a paused one.
        playingNow = false;
        ++stops;
    }
    void setPosition(std::chrono::milliseconds) override {}
    void setPlaybackRate(double r) override { rate = r; }
    // Plays the part of the platform reporting the end of a track. It sends the signal alone and
    // leaves playingNow as it was, so whatever changes afterwards was done by the playback in
    // answer to it.
    void finish() { emit completed(); }

    // Makes fake players, `latest` naming the newest one.
    static AudioPlayback::PlayerFactory factory(FakeAudioPlayer *&latest)
    {
        // The lambda keeps a reference to the caller's pointer, so that variable must outlive the
        // playback that holds the factory. Ownership goes to whoever called the factory; `latest`
        // is a bare view of the player and is valid just as long as the player's owner keeps it.
        return [&latest] {
            auto player = std::make_unique<FakeAudioPlayer>();
            latest = player.get();
            return player;
        };
    }
};

} // namespace

class TstMediaIndex : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and again before each row of a data-driven one, so each
    // starts with a fresh server, folder, stream cache and index. The fixture comes first because
    // everything after it reads the server's origin or the temporary folder through `f`.
    void init()
    {
        f = std::make_unique<MediaFixture>();
        QVERIFY(f->startMedia());
        // The folder providers are static and so shared by all indexes in the process. They read
        // `f` when called, not now, which is why cleanup() has to take them away before the
        // fixture goes.
        MediaIndex::setDirectoryFor([this] { return f->dir.path() + QStringLiteral("/support"); });
        MediaSaving::setDownloadsDirectoryFor(
            [this] { return f->dir.path() + QStringLiteral("/Downloads"); });
        stream = std::make_unique<StreamCache>(
            [this] { return f->server.origin(); },
            [this] { return f->dir.path() + QStringLiteral("/private/ks-plain/stream"); });
        index = makeIndex("u1");
    }
    void cleanup()
    {
        // The order matters: the index holds a plain pointer to the stream cache and a fetcher
        // made from the fixture's API, so it goes first. The stream cache asks the fixture's
        // server for its origin, so it goes second. The fixture goes last, once the static
        // providers no longer refer to it.
        index.reset();
        stream.reset();
        MediaIndex::setDirectoryFor({});
        MediaSaving::setDownloadsDirectoryFor({});
        f.reset();
    }

    void downloadCutAndResumed();
    // Qt Test pairs a slot ending in _data with the test of the same name and calls it first to
    // build the rows. The two names must stay in step, or the test runs without its rows and its
    // QFETCH finds no data.
    void answerPastTheAnnouncedSizeIsCutOff_data();
    void answerPastTheAnnouncedSizeIsCutOff();
    void expiredAddressRenewedOnceAndCancelDeletesPart();
    void hashMismatchIsAFailedDownload();
    void serverIdsNeverLeaveTheFolder();
    void indexSurvivesRestartSealedPerAccount();
    void wipedAccountLeavesNothingBehind();
    void writeBeforeLoadAddsToTheFile();
    void queueRunsThreeAtATime();
    void slotsFreedTogetherWakeAWaiterEach();
    void twinsShareOneDownload();
    void storageFiguresAndClearing();
    void downloadsListKeepsNewestAndMovesOldList();
    void savedNamesAndExport();
    void streamRanges();
    void videoPlaysFromStreamCacheWhileItDownloads();
    void cancelEndsTheWaitForThePlayersChunk();
    void silentAnswerFailsTheDownload_data();
    void silentAnswerFailsTheDownload();
    void shownPhotoAsksAgainOnceItsFileWent();
    void settingsAndListGoneMidDownload_data();
    void settingsAndListGoneMidDownload();
    void playerConnectionsThatDropAreClosed();
    void audioPlaysVoiceNoteWithWaveform();
    void audioToggledWhileLoadingStartsAgain();
    void outsideVideosAndDragOut();
    void thumbnailRenewsItsAddressThroughTheIndex();

private:
    // Makes an index the way a start of the app would, with nothing loaded yet; a test that needs
    // the stored entries calls load() itself. Indexes made here share the one stream cache of the
    // fixture, also when they belong to different accounts, so they must not outlive `stream`.
    std::unique_ptr<MediaIndex> makeIndex(const QString &account)
    {
        return std::make_unique<MediaIndex>(
            ApiMedia::mediaFetcher(*f->api), stream.get(), [this] { return f->server.origin(); }, account);
    }
    // The bytes follow from the size, so two ids added with the same size have the same content
    // and the same hash, and the index would treat them as twins. Tests that need separate
    // transfers give each file its own size, such as 1000, 1001 and 1002.
    Media addFile(const QString &id, qint64 size, const QString &mime = "application/pdf",
                  const QString &name = "report.pdf")
    {
        return mediaOf(f->media->addFile(id, MediaFixture::pattern(size), mime, name));
    }

    // Members are destroyed in reverse order, so even without cleanup() the index would go before
    // the stream cache and the stream cache before the fixture. Keep this order when adding a
    // member that depends on another.
    std::unique_ptr<MediaFixture> f;
    std::unique_ptr<StreamCache> stream;
    std::unique_ptr<MediaIndex> index;
};

void TstMediaIndex::downloadCutAndResumed()
{
    const qint64 size = 6 << 20;
    const Media media = addFile("m1", size);
    // The cut applies to the next download alone. The first attempt therefore stops at 3145728 of
    // 6291456 bytes, and the second one, made with the same saver, can run to the end.
    f->media->cutNextDownloadAfter(3 << 20);
    MediaSaver saver([this] { return f->server.origin(); });
    QList<qint64> reported;
    try {
        runSync(saver.download(
            media, nullptr, {}, [&](qint64 r, qint64) { reported << r; }, {}, nullptr));
        QFAIL("a cut body must fail");
    } catch (const std::exception &) {
    }
    const QString part = MediaSaver::plainDownloadsDir() + "/m1.pdf.part";
    // A lost connection keeps what arrived. The size of the part is the only record of how far the
    // download came, and the next attempt takes the start of its range from it, so it has to match
    // the bytes received exactly.
    QCOMPARE(QFileInfo(part).size(), 3 << 20);

    const qint64 servedBefore = f->media->bytesServed();
    QString hash;
    reported.clear();
    const QString file = runSync(saver.download(
        media, nullptr, [&](const QString &h) { hash = h; }, [&](qint64 r, qint64) { reported << r; }, {},
        nullptr));
    // The part holds bytes 0 to 3145727, so the request starts at 3145728 and leaves the end open.
    // One byte less would repeat a byte in the joined file, one more would leave a gap, and both
    // would spoil the hash compared below.
    QCOMPARE(f->media->rangesAsked().constLast(), QByteArray("bytes=3145728-"));
    QCOMPARE(f->media->bytesServed() - servedBefore, 3 << 20); // only the missing half
    // Progress starts from what is on disk already, so a resumed download shows its first figure
    // at the half and does not fall back to zero.
    QCOMPARE(reported.first(), 3 << 20);
    // The hash handed out covers the whole file, including the half that came with the first
    // attempt. A hash over the newly received bytes alone would differ from the declared one.
    QCOMPARE(hash, *media.sha256);
    QCOMPARE(QFileInfo(file).size(), size);
    QVERIFY(!QFileInfo::exists(part));

    // A server that ignores the range sends everything again: the part is rewritten.
    QFile stale(MediaSaver::plainDownloadsDir() + "/m2.pdf.part");
    QVERIFY(stale.open(QIODevice::WriteOnly));
    // The stale part holds 1000 bytes that are not the file's. Had the full answer of 5000 bytes
    // been appended, the result would be 6000 bytes with a wrong hash, so the comparison at the
    // end proves that the saver started the part over.
    stale.write(QByteArray(1000, 'x'));
    stale.close();
    f->media->ignoreRanges = true;
    const Media other = addFile("m2", 5000);
    const QString whole = runSync(saver.download(other, nullptr, {}, {}, {}, nullptr));
    QCOMPARE(MediaSaving::sha256Of(whole), other.sha256);
}

void TstMediaIndex::answerPastTheAnnouncedSizeIsCutOff_data()
{
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<qint64>("unannouncedLimit");
    // Here 4 MiB are served for an announced 1 MiB while the saver keeps its usual limit for
    // unannounced sizes, so the cut must come from the announced size. In the second row a size of
    // 0 stands for none announced, and the lowered limit of 1 MiB takes over.
    QTest::newRow("past the announced size") << qint64(1 << 20) << MediaSaver::kUnannouncedLimit;
    QTest::newRow("none announced, past the limit") << qint64(0) << qint64(1 << 20);
}

// A server answering more than the size it announced (or than the limit,
// when it announced none) is cut off: the download fails and leaves neither
// the file nor a part to resume.
void TstMediaIndex::answerPastTheAnnouncedSizeIsCutOff()
{
    QFETCH(qint64, announced);
    QFETCH(qint64, unannouncedLimit);
    Media media = addFile("m8", 4 << 20);
    // Changes the size in this copy of the record alone. The server still has and sends 4 MiB,
    // which is what makes its answer longer than announced.
    media.fileSize = announced;
    MediaSaver saver([this] { return f->server.origin(); });
    saver.setUnannouncedLimit(unannouncedLimit);
    try {
        runSync(saver.download(media, nullptr, {}, {}, {}, nullptr));
        QFAIL("an answer past the announced size must fail");
    } catch (const MediaFetchError &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("download failed: larger than announced"));
    }
    // The pattern covers both m8.pdf and m8.pdf.part. A part left here would be taken up by the
    // next attempt, although its content already broke the announced size.
    QVERIFY(QDir(MediaSaver::plainDownloadsDir()).entryList({"m8*"}, QDir::Files).isEmpty());
}

void TstMediaIndex::expiredAddressRenewedOnceAndCancelDeletesPart()
{
    const Media media = addFile("m3", 4000);
    // Called after the record was read, so `media` carries an address the server no longer
    // accepts, while a record fetched from now on carries a valid one.
    f->media->expireAddresses();
    MediaSaver saver([this] { return f->server.origin(); });
    int refreshes = 0;
    // Stands in for asking the API for the record again. The count shows that the saver asks for
    // one renewal and then goes on with the new address, without failing the download in between.
    auto refresh = [&]() -> QCoro::Task<std::optional<Media>> {
        ++refreshes;
        co_return mediaOf(f->media->record("m3"));
    };
    const QString file = runSync(saver.download(media, nullptr, {}, {}, refresh, nullptr));
    QCOMPARE(refreshes, 1);
    QVERIFY(QFileInfo::exists(file));

    f->media->expireAddresses();
    auto none = []() -> QCoro::Task<std::optional<Media>> { co_return std::nullopt; };
    try {
        // The file from the first half of the test is still on disk, yet the saver asks the server
        // again: it does not take a finished file for an answer. With no new record to be had, the
        // status of the refused request becomes the error.
        runSync(saver.download(media, nullptr, {}, {}, none, nullptr));
        QFAIL("an expired address without renewal must fail");
    } catch (const MediaFetchError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), "download failed: 403");
    }

    const Media big = addFile("m4", 8 << 20);
    auto cancel = std::make_shared<OneShot>();
    try {
        runSync(saver.download(
            big, cancel, {},
            [&](qint64 r, qint64) {
                // Waits for received bytes before firing, so the cancel comes in the middle of a
                // transfer and not before it began. With 8 MiB to send, the first progress report
                // comes well ahead of the end.
                if (r > 0)
                    cancel->fire();
            },
            {}, nullptr));
        QFAIL("a cancelled download must fail");
    } catch (const DownloadCancelled &) {
    }
    // A cancel is the user's decision and removes the part, unlike the cut connection in
    // downloadCutAndResumed(), which leaves one to resume from.
    QVERIFY(!QFileInfo::exists(MediaSaver::plainDownloadsDir() + "/m4.pdf.part"));
}

void TstMediaIndex::hashMismatchIsAFailedDownload()
{
    const Media declared = addFile("bad", 3000);
    // Changes the hash in the server's record and leaves the content alone. The record has to be
    // read again afterwards, since the Media made above still carries the true hash and would
    // download without an error.
    f->media->declareHash("bad", QString(64, 'a'));
    const Media media = mediaOf(f->media->record("bad"));
    try {
        runSync(index->download(media));
        QFAIL("damaged content must fail");
    } catch (const MediaFetchError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), "The downloaded file is damaged. Please try again.");
    }
    // After damaged content the index holds the item as stopped and knows no path for it, and the
    // file is gone from the plain folder. Without the last step, a later lookup could find the
    // damaged copy under the media's own name.
    QVERIFY(index->isStopped("bad"));
    QVERIFY(!index->pathFor("bad"));
    QVERIFY(!QFileInfo::exists(MediaSaver::plainDownloadsDir() + "/bad.pdf"));
    Q_UNUSED(declared);
}

void TstMediaIndex::serverIdsNeverLeaveTheFolder()
{
    Media evil = addFile("evil", 100);
    // The id becomes part of the file name, so separators and dots in it could lead out of the
    // folder. The download has to fail as a fetch error, which is the kind of failure callers
    // already handle.
    evil.id = "../../escape";
    try {
        runSync(index->download(evil));
        QFAIL("an id with separators must not name a file");
    } catch (const MediaFetchError &) {
    }
    QVERIFY(!QFileInfo::exists(f->dir.path() + "/private/escape.pdf"));
    // The same rule for a name given by the caller: a name with a step to the parent folder is
    // refused with an empty result and no exception.
    QVERIFY(!runSync(index->keep("x", f->writeFile("a.bin", 10), "downloads", "../a.bin", std::nullopt)));

    Media peer = mediaOf(f->media->addFile("p1", "x", "application/pdf", "..\\..//evil:name?.pdf"));
    // Traced by part: the leading dots are dropped, the backslash becomes "_", the next two dots
    // stay because they no longer lead the name, the two slashes become "__", and the colon and
    // the question mark become "_" each.
    QCOMPARE(MediaSaving::savedFileName(peer), "_..__evil_name_.pdf");
    peer.fileName.reset();
    peer.id = "a/b.c";
    // Without a name from the sender, the id is used behind a fixed prefix. Both the slash and the
    // dot in it become "_", so the only dot left is that of the extension, which comes from the
    // type.
    QCOMPARE(MediaSaving::savedFileName(peer), "kestrano_a_b_c.pdf");
}

void TstMediaIndex::indexSurvivesRestartSealedPerAccount()
{
    const Media media = addFile("m5", 5000);
    const QString file = runSync(index->download(media, nullptr, QString("chat1")));
    QCOMPARE(index->fileFor("m5"), std::optional<QString>(file));
    // Sealing runs in the background after the download has returned. Until it is done pathFor()
    // names the plain copy, so the test has to wait for the ".kse" ending before it takes the
    // path.
    QTRY_VERIFY(index->pathFor("m5") && index->pathFor("m5")->endsWith(".kse"));
    const QString sealed = *index->pathFor("m5");
    QVERIFY(sealed.startsWith(index->ownFolder("downloads")));
    QFile sealedFile(sealed);
    QVERIFY(sealedFile.open(QIODevice::ReadOnly));
    QCOMPARE(sealedFile.read(4), QByteArray("KSE1"));
    // The first four bytes were read just above, so this looks at the rest of the file. Not
    // finding the first 64 bytes of the plain content shows that the body was really changed and
    // not just given a header.
    QVERIFY(!sealedFile.readAll().contains(MediaFixture::pattern(5000).left(64)));

    // A restart: plain copies are gone, the index file brings the entry back.
    index.reset();
    QDir(MediaSaver::plainDownloadsDir()).removeRecursively();
    index = makeIndex("u1");
    runSync(index->load());
    QCOMPARE(index->pathFor("m5"), std::optional<QString>(sealed));
    // The spy has to exist before fileFor() is called, because that call is what starts the work
    // that ends in the signal.
    QSignalSpy changed(index.get(), &MediaIndex::changed);
    // With just a sealed copy on disk there is no readable file to hand out yet. The call answers
    // empty at once and sets off the unsealing; `changed` tells when it is worth asking again, and
    // the second call then gets the plain path. Callers must treat the empty answer as "not yet"
    // and not as "never".
    QVERIFY(!index->fileFor("m5"));
    QTRY_VERIFY(changed.count() > 0);
    const std::optional<QString> plain = index->fileFor("m5");
    QVERIFY(plain);
    QCOMPARE(MediaSaving::sha256Of(*plain), media.sha256);
    QVERIFY(plain->startsWith(MediaSaver::plainDownloadsDir()));

    // Another account on the machine sees none of it.
    auto other = makeIndex("u2");
    runSync(other->load());
    QVERIFY(!other->pathFor("m5"));
    QVERIFY(other->indexFile() != index->indexFile());
}

// An account that leaves the machine takes its index and kept media with it;
// another account's stay. What the departed account's index finishes later (a
// download, a seal) writes nothing back; an index the store let go of leaves
// its file as it was; the account signing in again gets an index that is
// written again.
void TstMediaIndex::wipedAccountLeavesNothingBehind()
{
    runSync(index->download(addFile("w1", 3000), nullptr, QString("c1")));
    // The download has returned, so the entry exists and can be dereferenced while waiting for its
    // seal. The wait also makes sure the index file has settled before its bytes are taken as the
    // reference below.
    QTRY_VERIFY(index->pathFor("w1")->endsWith(".kse"));
    auto other = makeIndex("u2");
    runSync(other->download(addFile("w2", 4000), nullptr, QString("c2")));
    QTRY_VERIFY(other->pathFor("w2")->endsWith(".kse"));
    const QString otherSealed = *other->pathFor("w2");
    const QByteArray otherIndex = contentsOf(other->indexFile());
    QVERIFY(otherIndex.contains("\"w2\""));
    QVERIFY(contentsOf(index->indexFile()).contains("\"w1\""));

    // u1 leaves while a download is on its way and a sent file is being sealed.
    f->server.setRouteFault("GET", "/files/{id}", FakeFault::delay(300));
    std::optional<QString> downloaded;
    // Two levels are needed: the outer one tells that keep() has returned, the inner one is what
    // it returned. An empty inner value is the expected result here and must not be mistaken for a
    // call still running.
    std::optional<std::optional<QString>> kept;
    // A coroutine made from a lambda reaches its captures through the lambda object, so `fetch`
    // and `seal` are named variables that live to the end of the test. Called as temporaries, they
    // would leave the coroutines with dangling captures after the first suspension.
    auto fetch = [&]() -> QCoro::Task<> {
        downloaded = co_await index->download(addFile("w3", 2000), nullptr, QString("c1"));
    };
    auto seal = [&](QString file) -> QCoro::Task<> {
        kept = co_await index->keep("w4", file, "sent-media", "w4.bin", QString("c1"));
    };
    std::vector<QCoro::Task<>> tasks;
    tasks.push_back(fetch());
    QTRY_VERIFY(index->progressOf("w3"));
    // The file is 4 MiB so that its sealing is still under way when the account is wiped on the
    // next line. No events are processed in between.
    tasks.push_back(seal(f->writeFile("w4.bin", 4 << 20)));
    MediaIndex::wipeAccount("u1");
    // Checked without waiting: the wipe removes the index file and the folder before it returns,
    // whatever is still running for the account.
    QVERIFY(!QFileInfo::exists(index->indexFile()));
    QVERIFY(!QFileInfo::exists(index->ownFolder("downloads")));
    QTRY_VERIFY(downloaded && kept);
    // The download still hands its caller a file, but the sealed copy is refused, since it would
    // have put kept media back into the folder of an account that is gone.
    QVERIFY(!*kept);
    index->record("w5", f->writeFile("w5.bin", 10), QString("c1"));
    QVERIFY(!QFileInfo::exists(index->indexFile()));
    // The temporary file counts too: an index that prepared its write there and gave up just
    // before the rename would still leave the account's entries on disk.
    QVERIFY(!QFileInfo::exists(index->indexFile() + ".tmp"));
    QVERIFY(!QFileInfo::exists(index->ownFolder("downloads")));
    QVERIFY(!QFileInfo::exists(index->ownFolder("sent-media")));
    QCOMPARE(contentsOf(other->indexFile()), otherIndex);
    QVERIFY(QFileInfo::exists(otherSealed));

    // u2 only switched away: its file stays as it was, whatever its index
    // still records.
    other->forget();
    other->record("w6", f->writeFile("w6.bin", 10), QString("c2"));
    QCOMPARE(contentsOf(other->indexFile()), otherIndex);

    // The ban on writing belongs to the index objects that were alive at the wipe, not to the
    // account's name. A new index for u1 starts empty and writes to the same path again.
    auto again = makeIndex("u1");
    runSync(again->load());
    QVERIFY(!again->pathFor("w1"));
    again->record("w7", f->writeFile("w7.bin", 10), QString("c1"));
    QVERIFY(contentsOf(again->indexFile()).contains("\"w7\""));
}

// An index that records before it read its account's file adds to the
// file: the earlier entries stay and become known, and what the index
// recorded itself wins over the file's entry for the same media.
void TstMediaIndex::writeBeforeLoadAddsToTheFile()
{
    const QString e1 = f->writeFile("e1.bin", 10);
    index->record("e1", e1, QString("c1"));
    index->record("e2", f->writeFile("e2.bin", 10), QString("c1"));
    // Checked right after the two calls, with no event processing, so record() has written the
    // file by the time it returns.
    QVERIFY(contentsOf(index->indexFile()).contains("\"e2\""));

    index = makeIndex("u1");
    const QString newer = f->writeFile("e2-new.bin", 10);
    // This index has not called load(), and the file already holds e1 and an older e2. Writing out
    // just what the index has in memory would lose e1, so the entries of the file have to be
    // merged in first; the next check sees e1 known as a result.
    index->record("e2", newer, QString("c2"));
    QCOMPARE(index->pathFor("e1"), std::optional<QString>(e1));
    const QString e3 = f->writeFile("e3.bin", 10);
    index->record("e3", e3, QString("c1"));

    auto after = makeIndex("u1");
    runSync(after->load());
    QCOMPARE(after->pathFor("e1"), std::optional<QString>(e1));
    QCOMPARE(after->pathFor("e2"), std::optional<QString>(newer));
    QCOMPARE(after->pathFor("e3"), std::optional<QString>(e3));

    // The file's declared hash of an id recorded before the read still finds
    // that copy for another media with the same content.
    const QByteArray bytes = MediaFixture::pattern(1200);
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    QFile file(after->indexFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Written by hand so that the hash exists in the file alone. The file's path for h1 is e1 and
    // the index records another one for h1 before it reads. The expected outcome mixes both
    // sources: the path from the index, the hash from the file.
    file.write(
        QJsonDocument(
            QJsonObject{{"v", 2}, {"paths", QJsonObject{{"h1", e1}}}, {"hashes", QJsonObject{{"h1", hash}}}})
            .toJson());
    file.close();
    auto hashed = makeIndex("u1");
    const QString recorded = f->writeFile("h1-here.bin", 1200);
    hashed->record("h1", recorded);
    runSync(hashed->load());
    const Media twin = mediaOf(f->media->addFile("h2", bytes, "application/pdf", "twin.pdf"));
    QCOMPARE(twin.sha256, std::optional<QString>(hash));
    // h2 was never recorded. The lookup has to go from its content hash to h1 and from there to
    // the path recorded in this run, not to e1 from the file.
    QCOMPARE(hashed->pathFor("h2"), std::optional<QString>(recorded));
}

void TstMediaIndex::queueRunsThreeAtATime()
{
    QList<Media> media;
    for (int i = 0; i < 4; ++i)
        media << addFile(QString("q%1").arg(i), 1000 + i); // distinct content: no twins
    f->server.setRouteFault("GET", "/files/{id}", FakeFault::delay(400));
    QList<QString> done;
    QList<QString> cancelled;
    // The coroutine takes its media by reference, so the list has to stay alive and unchanged
    // until the last task has ended. It is declared first and not touched after the loop. Ids are
    // noted by outcome, which lets the test tell a cancelled download from a finished one.
    auto start = [&](const Media &m) -> QCoro::Task<> {
        try {
            co_await index->download(m);
            done << m.id;
        } catch (const DownloadCancelled &) {
            cancelled << m.id;
        }
    };
    std::vector<QCoro::Task<>> tasks;
    for (const Media &m : media)
        tasks.push_back(start(m));
    // Three transfers are under way (their answers take 400 ms); the fourth waits.
    QTRY_VERIFY(index->progressOf("q3"));
    // 100 ms is long enough for a fourth request to be sent if nothing held it back, and well
    // short of the 400 ms after which a slot is freed. A waiting download already has progress:
    // nothing received, and the announced 1003 bytes as its total.
    QTest::qWait(100);
    QCOMPARE(index->progressOf("q3")->received, 0);
    QCOMPARE(index->progressOf("q3")->total, 1003);
    index->cancel("q3");
    QTRY_COMPARE(cancelled, QList<QString>{"q3"});
    QTRY_COMPARE(done.size(), 3);
    // The count stays at three, so the cancelled item left the queue without reaching the server
    // and did not start when the slots were freed.
    QCOMPARE(f->server.requestCount("GET", "/files/{id}"), 3);
    QVERIFY(index->isStopped("q3"));
    QVERIFY(!index->progressOf("q3"));

    f->server.clearFaults();
    runSync(index->download(media[3]));
    // Asking for the item by hand lifts the stopped mark that the cancel had set.
    QVERIFY(!index->isStopped("q3"));
}

void TstMediaIndex::slotsFreedTogetherWakeAWaiterEach()
{
    // Three transfers hold the slots (their answers never come) and two wait.
    // Two slots freed in one turn start both waiting transfers.
    QList<Media> media;
    for (int i = 0; i < 5; ++i)
        media << addFile(QString("w%1").arg(i), 1000 + i);
    f->server.setRouteFault("GET", "/files/{id}", FakeFault::hang());
    int ended = 0;
    auto start = [&](const Media &m) -> QCoro::Task<> {
        try {
            co_await index->download(m);
        } catch (const DownloadCancelled &) {
        }
        ++ended;
    };
    std::vector<QCoro::Task<>> tasks;
    for (const Media &m : media)
        tasks.push_back(start(m));
    QVERIFY(f->server.waitForRequests("GET", "/files/{id}", 3));
    QTRY_VERIFY(index->progressOf("w4"));
    // Both cancels run without returning to the event loop, so the two slots are freed before a
    // waiter gets to run. If the queue woke one waiter for both, the total would stop at four
    // requests and the wait for five would run out.
    index->cancel("w0");
    index->cancel("w1");
    QTRY_COMPARE(ended, 2);
    QVERIFY(f->server.waitForRequests("GET", "/files/{id}", 5, 10000));
    // The hanging requests would never end by themselves. Cancelling them lets the tasks finish
    // before the list and the counter they refer to go out of scope; w0 and w1 have ended already
    // and do not raise the count again.
    for (const Media &m : media)
        index->cancel(m.id);
    QTRY_COMPARE(ended, 5);
}

void TstMediaIndex::twinsShareOneDownload()
{
    const QByteArray bytes = MediaFixture::pattern(2000);
    const Media a = mediaOf(f->media->addFile("t1", bytes, "application/pdf", "a.pdf"));
    const Media b = mediaOf(f->media->addFile("t2", bytes, "application/pdf", "b.pdf"));
    // The delay keeps the first transfer open while the other two are started. The second asks for
    // the same id and the third for another id with the same bytes, so one test covers both ways
    // of joining a running download.
    f->server.setRouteFault("GET", "/files/{id}", FakeFault::delay(200));
    QString first, second, third;
    auto one = [&](Media m, QString &out) -> QCoro::Task<> { out = co_await index->download(m); };
    auto t1 = one(a, first);
    auto t2 = one(a, second);
    auto t3 = one(b, third);
    QTRY_VERIFY(!third.isEmpty() && !first.isEmpty() && !second.isEmpty());
    QCOMPARE(first, second);
    QCOMPARE(third, first);
    QCOMPARE(f->server.requestCount("GET", "/files/{id}"), 1);
    QCOMPARE(index->pathFor("t2"), index->pathFor("t1"));
    // Sharing the file on disk does not make t2 count as exported, since no copy was made for it.
    QVERIFY(!index->exportedPath("t2"));
}

void TstMediaIndex::storageFiguresAndClearing()
{
    const Media a = addFile("s1", 3000);
    const Media b = addFile("s2", 5000);
    runSync(index->download(a, nullptr, QString("c1")));
    runSync(index->download(b, nullptr, QString("c2")));
    // The figures count sealed files, so both seals have to be done before any size is taken. A
    // sealed file need not be as long as its content, which is why the expected sizes are read
    // from disk below and not written as 3000 and 5000.
    QTRY_VERIFY(index->pathFor("s1")->endsWith(".kse") && index->pathFor("s2")->endsWith(".kse"));
    // A file in the own folder that the index does not know.
    const QString stray = index->ownFolder("sent-media") + "/stray.bin";
    QDir().mkpath(QFileInfo(stray).absolutePath());
    QFile out(stray);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(700, 'x'));
    out.close();
    const qint64 sealedA = QFileInfo(*index->pathFor("s1")).size();
    const qint64 sealedB = QFileInfo(*index->pathFor("s2")).size();

    const QHash<QString, qint64> byChat = runSync(index->bytesByChat());
    QCOMPARE(byChat.value("c1"), sealedA);
    QCOMPARE(byChat.value("c2"), sealedB);
    // The stray file belongs to no chat and is absent from the figures by chat, but it takes up
    // room in the own folder and so counts in the total.
    QCOMPARE(runSync(index->ownBytes()), sealedA + sealedB + 700);

    QCOMPARE(runSync(index->clearChat("nothing")), 0);
    // A file that vanished meanwhile frees nothing and counts nothing.
    QFile::remove(*index->pathFor("s2"));
    QCOMPARE(runSync(index->clearChat("c2")), 0);
    QCOMPARE(runSync(index->clearChat("c1")), sealedA);
    QVERIFY(!index->pathFor("s1"));

    // Purge by age: the stray file is older than a day.
    QFile aged(stray);
    aged.open(QIODevice::ReadWrite);
    // QFile sets the time on an open file, hence the open just before. Three days is past the
    // limit of 24 hours, and the two downloads are gone by now, so the 700 bytes of the stray file
    // are the whole result.
    aged.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime);
    aged.close();
    QCOMPARE(runSync(index->purgeOlderThan(std::chrono::hours(24))), 700);

    const QString picked = f->writeFile("picked.pdf", 100);
    index->record("s9", picked);
    runSync(index->clearOwnCopies());
    // The index knows this file but does not own it, since it lies outside the own folder.
    // Clearing deletes copies the index made and must leave a file the user picked both on disk
    // and in the index.
    QCOMPARE(index->fileFor("s9"), std::optional<QString>(picked));
    QCOMPARE(runSync(index->ownBytes()), 0);

    // Without a support folder nothing is kept, counted or deleted, and
    // never anywhere else on the disk.
    MediaIndex::setDirectoryFor([] { return QString(); });
    const auto homeless = makeIndex("u1");
    const QString plain = f->writeFile("plain.pdf", 300);
    QCOMPARE(runSync(homeless->keep("k1", plain, "downloads", "plain.pdf", QString("c1"))), std::nullopt);
    QVERIFY(QFileInfo::exists(plain));
    QVERIFY(homeless->ownFolder("downloads").isEmpty());
    homeless->record("k2", plain, QString("c1"));
    QVERIFY(runSync(homeless->bytesByChat()).isEmpty());
    QCOMPARE(runSync(homeless->ownBytes()), 0);
    QCOMPARE(runSync(homeless->clearChat("c1")), 0);
    // An age of zero would match a file of any age, so a result of 0 shows that an empty folder
    // path was not taken for some real folder.
    QCOMPARE(runSync(homeless->purgeOlderThan(std::chrono::seconds(0))), 0);
    runSync(homeless->clearOwnCopies());
    QCOMPARE(homeless->fileFor("k2"), std::optional<QString>(plain));
}

void TstMediaIndex::downloadsListKeepsNewestAndMovesOldList()
{
    const QString file = f->writeFile("row.pdf", 10);
    // One old row whose file exists and one whose file does not: just the first is carried over.
    // The remaining fields of the second row are left out, as old lists may have them missing.
    QJsonArray legacy{QJsonDocument::fromJson(Download{"old", "Old.pdf", QString("application/pdf"), 10, file,
                                                       std::nullopt, QDateTime::currentDateTime()}
                                                  .toJsonText())
                          .object(),
                      QJsonObject{{"media_id", "gone"},
                                  {"path", f->dir.filePath("gone.pdf")},
                                  {"downloaded_at", "2026-03-01T14:05:09.123"}}};
    {
        // The block closes this handle on the settings before the store opens its own, so the
        // store reads what was synced and not a state from before it.
        auto prefs = Preferences::open();
        prefs->setValue("downloads_v1", QString::fromUtf8(QJsonDocument(legacy).toJson()));
        prefs->sync();
    }
    DownloadsStore store;
    store.setAccount(QString("u1"));
    runSync(store.load());
    QCOMPARE(store.rows().size(), 1);
    QCOMPARE(store.rows().first().fileName, "Old.pdf");
    QVERIFY(!Preferences::open()->contains("downloads_v1"));

    for (int i = 0; i < 201; ++i)
        runSync(store.record({QString("d%1").arg(i), "File", std::nullopt, 1, file, std::nullopt,
                              QDateTime::currentDateTime()}));
    // The moved row and 201 new ones make 202, and the list holds 200, so the two oldest, "old"
    // and d0, fall out. The newest stays at the front.
    QCOMPARE(store.rows().size(), 200);
    QCOMPARE(store.rows().first().mediaId, "d200");
    runSync(store.record({"d5", "Again", std::nullopt, 1, file, std::nullopt, QDateTime::currentDateTime()}));
    // Recording a known id moves its row to the front and replaces it. A second row for d5 would
    // push an older one out of the full list.
    QCOMPARE(store.rows().first().mediaId, "d5");
    QCOMPARE(std::count_if(store.rows().begin(), store.rows().end(),
                           [](const Download &d) { return d.mediaId == "d5"; }),
             1);

    DownloadsStore again;
    again.setAccount(QString("u1"));
    runSync(again.load());
    QCOMPARE(again.rows().size(), 200);
    again.setAccount(QString("u2"));
    runSync(again.load());
    // The old list had no account. It went to the account that loaded first and its key is gone,
    // so u2 does not get it as well.
    QVERIFY(again.rows().isEmpty());
    const auto row = Download::fromJson(
        QJsonObject{{"media_id", "x"}, {"path", "/p"}, {"downloaded_at", "2026-03-01T14:05:09.123"}});
    QVERIFY(row);
    QCOMPARE(row->fileName, "File");
    QCOMPARE(row->bytes, 0);
    // Written with its keys in the list's order.
    QCOMPARE(row->toJsonText(),
             QByteArray(R"({"media_id":"x","file_name":"File","mime_type":null,"bytes":0,"path":"/p",)"
                        R"("chat_id":null,"downloaded_at":"2026-03-01T14:05:09.123"})"));
}

void TstMediaIndex::savedNamesAndExport()
{
    QCOMPARE(MediaSaving::numberedName("report.pdf", 2), "report (2).pdf");
    // A leading dot marks a hidden file and not an extension, so the number goes at the end and
    // not in front of ".bashrc".
    QCOMPARE(MediaSaving::numberedName(".bashrc", 1), ".bashrc (1)");
    // A path picked in a save dialog without an extension of its own takes
    // the suggested name's; one with its own keeps it.
    const QList<std::tuple<QString, QString, QString>> pickedPaths = {
        {"/home/u/mine", "report.pdf", "/home/u/mine.pdf"},
        {"/home/u/mine.txt", "report.pdf", "/home/u/mine.txt"},
        {"/home/u.d/.profile", "report.tar.gz", "/home/u.d/.profile.gz"},
        {"C:\\u.d\\mine", "report.pdf", "C:\\u.d\\mine.pdf"},
        {"/home/u/mine", "README", "/home/u/mine"},
        {"/home/u/mine", ".bashrc", "/home/u/mine"},
    };
    for (const auto &[picked, suggested, destination] : pickedPaths)
        QCOMPARE(MediaSaving::withExtensionOf(picked, suggested), destination);
    // A file that already has the longer name was not asked about: the
    // name picked is kept as it is.
    {
        QTemporaryDir out;
        QFile taken(out.filePath("mine.pdf"));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();
        QCOMPARE(MediaSaving::withExtensionOf(out.filePath("mine"), "report.pdf"), out.filePath("mine"));
        QCOMPARE(MediaSaving::withExtensionOf(out.filePath("other"), "report.pdf"),
                 out.filePath("other.pdf"));
    }
    // A copy that fails leaves the file it was to replace as it was, and no
    // half-written file beside it.
    {
        QTemporaryDir out;
        const QString target = out.filePath("kept.pdf");
        QFile existing(target);
        QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write("mine") == 4);
        existing.close();
        // Two ways to fail: a source that does not exist, and a folder, which exists but cannot be
        // copied as a file. The second gets past a mere check for existence.
        for (const QString &source : {out.filePath("missing.pdf"), out.path()}) {
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, MediaSaving::linkOrCopy(source, target));
            QVERIFY(existing.open(QIODevice::ReadOnly));
            QCOMPARE(existing.readAll(), QByteArray("mine"));
            existing.close();
            // Hidden files are listed as well, so a temporary copy with a leading dot would not go
            // unseen.
            QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.pdf"});
        }
    }
    // A name nobody was asked about is never replaced: a file that took it
    // meanwhile stays, and the saved one takes the next numbered name.
    {
        QTemporaryDir out;
        const QString source = out.filePath("source.bin");
        QFile made(source);
        QVERIFY(made.open(QIODevice::WriteOnly) && made.write("new") == 3);
        made.close();
        // Called again and again with the same wish: the first call gets the name itself, the
        // second "mine (1).pdf". With "mine (2).pdf" taken by someone else in between, the third
        // has to try three names before it reaches "mine (3).pdf".
        QCOMPARE(MediaSaving::placeWithoutReplacing(source, out.filePath("mine.pdf")),
                 out.filePath("mine.pdf"));
        QCOMPARE(MediaSaving::placeWithoutReplacing(source, out.filePath("mine.pdf")),
                 out.filePath("mine (1).pdf"));
        QFile taken(out.filePath("mine (2).pdf"));
        QVERIFY(taken.open(QIODevice::WriteOnly) && taken.write("theirs") == 6);
        taken.close();
        QCOMPARE(MediaSaving::placeWithoutReplacing(source, out.filePath("mine.pdf")),
                 out.filePath("mine (3).pdf"));
        QVERIFY(taken.open(QIODevice::ReadOnly));
        QCOMPARE(taken.readAll(), QByteArray("theirs"));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{"mine (1).pdf", "mine (2).pdf", "mine (3).pdf", "mine.pdf", "source.bin"}));
        // A missing source is an error of its own and must not be read as a taken name, or the
        // search for a free number would have no end.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, MediaSaving::placeWithoutReplacing(
                                                         out.filePath("gone"), out.filePath("x.pdf")));
    }
    Media png = mediaOf(f->media->addFile("img", "x", "image/png"));
    QCOMPARE(MediaSaving::savedFileName(png), "kestrano_img.png");
    // Media saved under the sender's name keeps no extension of another kind.
    const QList<std::tuple<QString, QString, QString>> named = {
        {"holiday.jar", "video/mp4", "holiday.mp4"},
        {"cat.exe", "image/png", "cat.png"},
        {"Clip.MOV", "video/quicktime", "Clip.MOV"},
        {"song.sh", "audio/x-unknown", "song"},
        {"setup.exe", "application/octet-stream", "setup.exe"},
        {"odd.sh", "video/x-flv", "odd.mp4"},
    };
    for (const auto &[name, type, saved] : named) {
        Media sent = png;
        sent.fileName = name;
        sent.mimeType = type;
        QCOMPARE(MediaSaving::savedFileName(sent), saved);
    }
    png.fileName = "..hidden";
    QCOMPARE(MediaSaving::savedFileName(png), "hidden.png");

    const Media report = addFile("r1", 500);
    const QString file = runSync(index->download(report));
    const auto first = runSync(index->exportMedia(report, file));
    const auto again = runSync(index->exportMedia(report, file));
    // The second export finds the first and returns it instead of making "report (1).pdf". That
    // name is still free when another media with the same file name is exported at the end.
    QCOMPARE(first, again);
    QCOMPARE(QFileInfo(*first).fileName(), "report.pdf");
    const Media otherReport = addFile("r2", 600);
    const QString otherFile = runSync(index->download(otherReport));
    QCOMPARE(QFileInfo(*runSync(index->exportMedia(otherReport, otherFile))).fileName(), "report (1).pdf");
}

void TstMediaIndex::streamRanges()
{
    using R = StreamCache::Range;
    // The fields are the first byte, the last byte inclusive, and whether a range was asked for,
    // so a request without the header still gets bytes 0 to 9 but marked as a whole answer.
    // "bytes=-3" means the last three of ten, 7 to 9, and of several ranges the first is served.
    QCOMPARE(StreamCache::byteRange("bytes=0-", 10), std::optional(R{0, 9, true}));
    QCOMPARE(StreamCache::byteRange({}, 10), std::optional(R{0, 9, false}));
    QVERIFY(!StreamCache::byteRange("bytes=10-", 10));
    QCOMPARE(StreamCache::byteRange("bytes=-3", 10), std::optional(R{7, 9, true}));
    QVERIFY(!StreamCache::byteRange("bytes=5-2", 10));
    QCOMPARE(StreamCache::byteRange("bytes=0-4, 6-8", 10), std::optional(R{0, 4, true}));
    // The end is too large for a 64-bit number. An end past the file is cut to the last byte, so
    // overflow there must not refuse the range, while a start just as large lies past the end and
    // has nothing to give.
    QCOMPARE(StreamCache::byteRange("bytes=0-99999999999999999999999", 10), std::optional(R{0, 9, true}));
    QVERIFY(!StreamCache::byteRange("bytes=99999999999999999999999-", 10));
}

void TstMediaIndex::videoPlaysFromStreamCacheWhileItDownloads()
{
    const qint64 size = qint64(5) * StreamCache::kChunk / 2; // 2.5 MiB: three chunks
    const Media video = addFile("v1", size, "video/mp4", "clip.mp4");
    // A revealed plain copy with the media's own name must survive the stream entry.
    const QString plainCopy = MediaSaver::plainDownloadsDir() + "/v1.mp4";
    QFile copy(plainCopy);
    // Eight bytes that are not the video. If the stream entry used the same path, this file would
    // be overwritten or grown, which the size checks below would show.
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write("revealed");
    copy.close();

    const QString url = runSync(index->streamUrl(video));
    QVERIFY(StreamCache::isLocal(url));
    QCOMPARE(QFile(plainCopy).size(), 8);

    QNetworkAccessManager client;
    // The client and the fake server run in this thread, so waiting has to keep processing events
    // or neither would get on. The reply is only marked for deletion here; callers read it
    // straight from the result, before events run again.
    auto fetch = [&](const QByteArray &range, const QByteArray &method = "GET") {
        QNetworkRequest request{QUrl(url)};
        if (!range.isEmpty())
            request.setRawHeader("Range", range);
        QNetworkReply *reply = client.sendCustomRequest(request, method);
        QDeadlineTimer deadline(10000);
        while (!reply->isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        reply->deleteLater();
        return reply;
    };
    QNetworkReply *tail = fetch("bytes=2621430-");
    QCOMPARE(tail->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
    QCOMPARE(tail->rawHeader("Content-Range"), QByteArray("bytes 2621430-2621439/2621440"));
    QCOMPARE(tail->readAll(), MediaFixture::pattern(size).mid(2621430));
    // Ten bytes were asked for, but the cache fetches whole chunks. With chunks of 1048576 bytes
    // the tail lies in the third, which starts at 2 x 1048576 = 2097152 and ends early, at the
    // last byte of the file.
    QCOMPARE(f->media->rangesAsked().constLast(), QByteArray("bytes=2097152-2621439"));
    QCOMPARE(fetch("bytes=9999999-")->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 416);
    QCOMPARE(fetch({}, "POST")->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);

    // The download fills the rest and is the same file the player reads.
    const QString file = runSync(index->download(video));
    QCOMPARE(MediaSaving::sha256Of(file), video.sha256);
    QVERIFY(file.contains("/stream/"));
    QCOMPARE(QFile(plainCopy).size(), 8);
    QCOMPARE(fetch("bytes=0-")->readAll(), MediaFixture::pattern(size));

    // Every byte came from the server once: three chunks in two runs.
    QCOMPARE(f->server.requestCount("GET", "/files/{id}"), 2);
}

void TstMediaIndex::cancelEndsTheWaitForThePlayersChunk()
{
    // The player asks for the whole video and the server never answers its
    // fetch; the download of the same video waits for the player's chunks.
    // Cancelled, it ends at once, so the next tap can start it again.
    const qint64 size = qint64(5) * StreamCache::kChunk / 2;
    const Media video = addFile("v2", size, "video/mp4", "clip.mp4");
    MediaSaver::plainDownloadsDir(); // makes the private folder the stream files live in
    // Asks the stream cache directly, so no download through the index is involved and each
    // request the server counts comes from the player or from fill().
    const QString url = runSync(stream->urlFor(video, {}));
    f->server.setRouteFault("GET", "/files/{id}", FakeFault::hang());
    QNetworkAccessManager player;
    std::unique_ptr<QNetworkReply> playing(player.get(QNetworkRequest(QUrl(url))));
    QVERIFY(f->server.waitForRequests("GET", "/files/{id}", 1));
    auto cancel = std::make_shared<OneShot>();
    // Set by the first progress report, which comes even though no byte has arrived. It tells that
    // fill() has got as far as waiting, so the cancel below meets that wait and not the start.
    bool filling = false;
    bool cancelled = false;
    auto download = [&]() -> QCoro::Task<> {
        try {
            co_await stream->fill(
                video, cancel, [&](qint64, qint64) { filling = true; }, {}, nullptr);
        } catch (const DownloadCancelled &) {
            cancelled = true;
        }
    };
    auto task = download();
    QTRY_VERIFY(filling);
    cancel->fire();
    // The hanging fetch stays unanswered, so the wait can end through the cancel alone. Had fill()
    // looked at the cancel just between chunks, this would run into the time limit.
    QTRY_VERIFY_WITH_TIMEOUT(cancelled, 10000);
    // It fetched nothing of its own: every chunk was the player's.
    QCOMPARE(f->server.requestCount("GET", "/files/{id}"), 1);
    playing->abort();
}

void TstMediaIndex::silentAnswerFailsTheDownload_data()
{
    QTest::addColumn<bool>("streamed");
    QTest::newRow("saved file") << false;
    QTest::newRow("stream cache") << true;
}

void TstMediaIndex::silentAnswerFailsTheDownload()
{
    // A connection that stops sending ends the download at the stall limit
    // instead of holding it until the user cancels.
    QFETCH(bool, streamed);
    const Media media =
        streamed ? addFile("z1", StreamCache::kChunk * 3 / 2, "video/mp4", "clip.mp4") : addFile("z1", 5000);
    MediaSaver::plainDownloadsDir();
    f->server.setRouteFault("GET", "/files/{id}", FakeFault::hang());
    MediaSaver saver([this] { return f->server.origin(); }, [this] { return f->dir.path(); });
    // A short limit keeps the test quick; the ten seconds below are just an outer bound. Both
    // parts get it, whichever the row uses, and the differing error texts at the end show which
    // one gave up.
    saver.setStallLimit(300ms);
    stream->setStallLimit(300ms);
    QString error;
    bool ended = false;
    auto download = [&]() -> QCoro::Task<> {
        try {
            if (streamed)
                co_await stream->fill(media, nullptr, {}, {}, nullptr);
            else
                co_await saver.download(media, nullptr, {}, {}, {}, nullptr);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        ended = true;
    };
    auto task = download();
    QTRY_VERIFY_WITH_TIMEOUT(ended, 10000);
    QCOMPARE(error, streamed ? QString("stream fetch stalled") : QString("Download stalled"));
}

void TstMediaIndex::shownPhotoAsksAgainOnceItsFileWent()
{
    // The automatic download is asked for once while it stands, however
    // often the bubble is painted; once the file is cleared away, the photo
    // shown again is fetched again.
    const Media photo = addFile("p1", 3000, "image/jpeg", "photo.jpg");
    AppSettings settings;
    BubbleMedia bubbles(index.get(), nullptr, &settings);
    bubbles.autoDownload(photo, QString("c1"), "photos");
    // Two calls with no events in between, as two paints of one bubble would make them: the second
    // has to see that the first already asked.
    bubbles.autoDownload(photo, QString("c1"), "photos");
    QTRY_VERIFY(index->pathFor("p1") && index->pathFor("p1")->endsWith(".kse"));
    bubbles.autoDownload(photo, QString("c1"), "photos");
    // Gives a request wrongly started by the third call a chance to go out before the count is
    // taken.
    QCoreApplication::processEvents();
    QCOMPARE(f->server.requestCount("GET", "/files/{id}"), 1);
    QVERIFY(runSync(index->clearChat("c1")) > 0);
    // Asked before the second automatic download: the memory of having asked must give way once
    // the file is gone, or the photo would stay empty until a restart.
    QVERIFY(!index->fileFor("p1"));
    bubbles.autoDownload(photo, QString("c1"), "photos");
    QVERIFY(f->server.waitForRequests("GET", "/files/{id}", 2, 10000));
    QTRY_VERIFY(index->fileFor("p1"));
}

void TstMediaIndex::settingsAndListGoneMidDownload_data()
{
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QString>("name");
    // The type decides the way: a PDF goes through the saver and a video through the stream cache.
    // Both hold on to the settings and the list across suspensions, so both need the check.
    QTest::newRow("saved file") << "application/pdf"
                                << "report.pdf";
    QTest::newRow("stream cache") << "video/mp4"
                                  << "clip.mp4";
}

// The settings that count the traffic and the downloads list may go (with
// their account, or as the app quits) while the body still arrives: the
// download finishes without them.
void TstMediaIndex::settingsAndListGoneMidDownload()
{
    QFETCH(QString, mime);
    QFETCH(QString, name);
    const Media media = addFile("g1", qint64(3) * StreamCache::kChunk / 2, mime, name);
    MediaSaver::plainDownloadsDir(); // makes the private folder the stream files live in
    auto *settings = new AppSettings;
    auto *downloads = new DownloadsStore;
    std::optional<QString> file;
    // The lambda captures nothing and takes what it needs as parameters, which are stored in the
    // coroutine itself. A capturing temporary would be destroyed at the end of this statement
    // while the coroutine still runs. `file` is passed by reference and has to outlive it.
    runDetached(
        [](MediaIndex *index, Media media, AppSettings *settings, DownloadsStore *downloads,
           std::optional<QString> &out) -> QCoro::Task<> {
            out = co_await index->download(media, settings, QStringLiteral("c1"), downloads);
        }(index.get(), media, settings, downloads, file),
        QStringLiteral("test"), QStringLiteral("download"));
    // No events run between the start and these deletes, so the download has still to receive its
    // body when both objects go. From here on it must not touch either pointer without checking
    // that the object is alive.
    delete settings;
    delete downloads;
    QTRY_VERIFY(file.has_value());
    QCOMPARE(MediaSaving::sha256Of(*file), media.sha256);
}

// A player drops its connection on every seek, mid-body or while idle
// between requests: the server's side must close too, not wait for progress
// that never comes while it holds a socket.
void TstMediaIndex::playerConnectionsThatDropAreClosed()
{
    const qint64 size = 8 * StreamCache::kChunk;
    const Media video = addFile("v2", size, "video/mp4", "long.mp4");
    MediaSaver::plainDownloadsDir(); // makes the private folder the stream files live in
    const QUrl url(runSync(index->streamUrl(video)));
    QVERIFY(StreamCache::isLocal(url.toString()));
    // The connections the stream cache serves are its child sockets, so their number shows from
    // outside whether the server's side was closed.
    auto serving = [this] { return stream->findChildren<QTcpSocket *>(); };
    auto request = [&](QTcpSocket &player, const QByteArray &range) {
        player.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        player.connectToHost(url.host(), quint16(url.port()));
        QVERIFY(player.waitForConnected(10000));
        player.write("GET " + url.path().toLatin1() + " HTTP/1.1\r\nHost: x\r\nRange: " + range + "\r\n\r\n");
    };

    // Mid-body: the player drops the connection once the answer has begun.
    {
        QTcpSocket player;
        request(player, "bytes=0-");
        QVERIFY(QTest::qWaitFor([&] { return player.bytesAvailable() > 0; }, kTestConditionLimitMs));
        // One connection stands while the body is still being sent; with 8 MiB asked for, the
        // first bytes arrive long before the last. The drop then has to be noticed by the sending
        // side, from the event loop that the wait below runs.
        QCOMPARE(serving().size(), qsizetype(1));
        player.abort();
    }
    QVERIFY(QTest::qWaitFor([&] { return serving().isEmpty(); }, kTestConditionLimitMs));

    // Idle: the whole answer was read and the player closes.
    QTcpSocket player;
    request(player, "bytes=0-9");
    QByteArray answer;
    QVERIFY(QTest::qWaitFor(
        [&] {
            answer += player.readAll();
            // The answer may come in several pieces, so they are collected until the blank line
            // after the headers and the ten bytes are complete. The connection then stays open for
            // another request, which the count after this confirms.
            return answer.endsWith("\r\n\r\n" + MediaFixture::pattern(10));
        },
        kTestConditionLimitMs));
    QCOMPARE(serving().size(), qsizetype(1));
    player.disconnectFromHost();
    QVERIFY(QTest::qWaitFor([&] { return serving().isEmpty(); }, kTestConditionLimitMs));
}

void TstMediaIndex::audioPlaysVoiceNoteWithWaveform()
{
    QList<double> samples;
    // 480 samples for 48 bars make ten samples per bar, and each group of ten has a single 0.5
    // among values of 0.1. A bar takes the peak: 0.5 x 31 = 15.5, rounded to 16. An average of
    // 0.14 would give 4.
    for (int i = 0; i < 480; ++i)
        samples << (i % 10 == 3 ? 0.5 : 0.1);
    const QList<int> bars = VoiceWaveforms::waveformBars(samples);
    QCOMPARE(bars.size(), 48);
    QVERIFY(std::all_of(bars.begin(), bars.end(), [](int b) { return b == 16; }));
    // Samples out of range are held to the ends of the scale: 2.0 gives the top value 31 and -1.0
    // gives 0.
    QCOMPARE(VoiceWaveforms::waveformBars({2.0, -1.0}).first(), 31);
    QCOMPARE(VoiceWaveforms::waveformBars({2.0, -1.0}).last(), 0);
    QCOMPARE(VoiceWaveforms::keyOf("/tmp/voice_123.m4a"), "voice_123.m4a");
    // The key has to be the same for the recording and for its kept copy, so the folder, the media
    // id in front of the first dash and the ".kse" ending are all taken off. Both kinds of
    // separators count.
    QCOMPARE(VoiceWaveforms::keyOf("C:\\x\\sent-media\\abc-voice_123.m4a.kse"), "voice_123.m4a");
    VoiceWaveforms::instance().reset();
    runSync(VoiceWaveforms::instance().remember("/tmp/voice_123.m4a", bars));
    // Drops what is held in memory, so the lookup that follows has to read the stored value and
    // does so with the sealed path.
    VoiceWaveforms::instance().reset();
    QCOMPARE(VoiceWaveforms::instance().forPath(QString("/support/sent-media/m-voice_123.m4a.kse")),
             std::optional<QList<int>>(bars));
    // Read back in the stored order, oldest first, whatever the names'
    // alphabetical order: a newer entry never goes before an older one.
    runSync(VoiceWaveforms::instance().remember("/tmp/voice_9.m4a", bars));
    runSync(VoiceWaveforms::instance().remember("/tmp/voice_10.m4a", bars));
    VoiceWaveforms::instance().reset();
    // After the reset the memory is empty, so this call has to read the stored entries before it
    // adds its own, or the write would lose them. Sorted by name, voice_10 and voice_11 would come
    // before voice_9, which is what the comparisons below rule out.
    runSync(VoiceWaveforms::instance().remember("/tmp/voice_11.m4a", bars));
    const QString stored = Preferences::open()->value("voice_waveforms").toString();
    QVERIFY(stored.indexOf("voice_123") < stored.indexOf("voice_9.m4a"));
    QVERIFY(stored.indexOf("voice_9.m4a") < stored.indexOf("voice_10.m4a"));
    QVERIFY(stored.indexOf("voice_10.m4a") < stored.indexOf("voice_11.m4a"));

    const Media voice =
        mediaOf(f->media->addFile("a1", MediaFixture::pattern(3000), "audio/ogg", "voice_123.ogg"));
    const Media second =
        mediaOf(f->media->addFile("a2", MediaFixture::pattern(3000), "audio/ogg", "voice_124.ogg"));
    FakeAudioPlayer *fake = nullptr;
    AudioPlayback audio(
        index.get(), [this] { return f->server.origin(); }, FakeAudioPlayer::factory(fake));
    // The third argument is what follows: a2 plays once a1 has ended. By the time the task returns
    // the file is there, the player runs from disk and the note counts as listened to.
    runSync(audio.play(voice, QString("c1"), {second}));
    QVERIFY(audio.playing());
    QVERIFY(fake->source.isLocalFile());
    QVERIFY(audio.listened("a1"));
    runSync(audio.toggle(voice, QString("c1")));
    QVERIFY(!audio.playing());
    audio.cycleSpeed();
    audio.cycleSpeed();
    QCOMPARE(audio.speed(), 2.0);
    fake->finish();
    QTRY_VERIFY(audio.isCurrent("a2") && audio.playing());
    // The speed belongs to the playback and not to one item, so it is applied again when the next
    // one starts.
    QCOMPARE(fake->rate, 2.0);
    fake->finish();
    QTRY_VERIFY(!audio.current());

    // Neither on disk nor downloadable nor with an address: current, idle.
    Media lost = voice;
    lost.id = "missing";
    lost.url.reset();
    runSync(audio.play(lost, std::nullopt));
    // The play ends without an exception. The item stays current so the view can show it, and the
    // loading mark is cleared, or it would seem to load forever.
    QVERIFY(audio.isCurrent("missing") && !audio.loading() && !audio.playing());

    // Skipping ends the test here; what was checked with the fake player above still counts. The
    // playback below is made without a factory and so uses the platform's player, which needs a
    // device.
    if (QMediaDevices::audioOutputs().isEmpty())
        QSKIP("no audio output device on this machine: the platform player is not exercised");
    AudioPlayback real(index.get(), [this] { return f->server.origin(); });
    runSync(real.play(voice, std::nullopt));
    QVERIFY(real.playing());
}

// Toggling the current item while its file still loads starts its play
// again; once the file is there only that last play starts the player.
void TstMediaIndex::audioToggledWhileLoadingStartsAgain()
{
    const Media voice =
        mediaOf(f->media->addFile("a7", MediaFixture::pattern(3000), "audio/ogg", "voice_700.ogg"));
    FakeAudioPlayer *fake = nullptr;
    AudioPlayback audio(
        index.get(), [this] { return f->server.origin(); }, FakeAudioPlayer::factory(fake));
    f->server.failNextOn("GET", "/files/{id}", FakeFault::hang());
    QCoro::Task<> first = audio.play(voice, QString("c1"));
    QTRY_VERIFY(audio.loading());
    QVERIFY(f->server.waitForRequests("GET", "/files/{id}"));
    // Taken before the toggle, because starting the item the first time may have stopped the
    // player already. What counts is the one stop that the toggle adds.
    const int stopsBefore = fake->stops;
    QSignalSpy changed(&audio, &AudioPlayback::changed);
    // A QCoro task runs at once up to its first suspension, so the checks below can look at the
    // state right away. Events are not processed until the pending request is answered.
    QCoro::Task<> again = audio.toggle(voice, QString("c1"));
    // Started again: the player is stopped and the item is loaded anew,
    // neither paused nor left as it was.
    QCOMPARE(fake->stops, stopsBefore + 1);
    QVERIFY(!changed.isEmpty());
    QVERIFY(audio.isCurrent("a7") && audio.loading() && !audio.playing());
    for (int request : f->server.pendingRequests())
        f->server.answerPending(request);
    QTRY_VERIFY(audio.playing());
    QVERIFY(fake->source.isLocalFile());
    QCOMPARE(fake->starts, 1);
    // Both plays wait for the same file, and the older one may wake after the newer has started
    // the player. The count is taken again once both have returned, since a late second start
    // would show only then.
    QTRY_VERIFY(first.isReady() && again.isReady());
    QCOMPARE(fake->starts, 1);
    // The file is sealed in the background before the fixture goes.
    QTRY_VERIFY(index->pathFor("a7").value_or(QString()).endsWith(".kse"));
}

void TstMediaIndex::outsideVideosAndDragOut()
{
    const QString clip = f->writeFile("clip.MP4", 100);
    const QString song = f->writeFile("song.mp3", 10);
    const QString hidden = f->writeFile(".mp4", 10);
    // Each argument in front of the last is passed over for a reason of its own: an option, a link
    // of another scheme, a file that does not exist, a type that is no video, and a name that is
    // nothing but ".mp4". The clip is accepted in spite of its upper-case ending.
    auto video = ExternalVideo::fromArgs(
        {"--autostart", "kestrano://chat/1", f->dir.filePath("none.mp4"), song, hidden, clip});
    QVERIFY(video);
    QCOMPARE(video->uri, clip);
    QCOMPARE(video->name, "clip.MP4");
    // The size is part of the key, so another file put under the same path gets a key of its own
    // as long as its length differs.
    QCOMPARE(video->resumeKey(), "f:" + clip + "|100");
    QCOMPARE(ExternalVideo::fromArgs({QUrl::fromLocalFile(clip).toString()})->uri, clip);
    QList<ExternalVideo> opened;
    // Nobody is there to open it yet. The video is held and handed over as soon as an opener is
    // set, which is how one given at the start of the app waits for the window. The opener is
    // taken away afterwards because it refers to the local list.
    ExternalVideo::open(*video);
    ExternalVideo::setOpener([&](const ExternalVideo &v) { opened << v; });
    QCOMPARE(opened.size(), 1);
    ExternalVideo::setOpener({});

    // Drag-out: a sealed-only file goes out as its plain copy, named as saved.
    const Media media = addFile("g1", 400, "application/pdf", "report.pdf");
    runSync(index->download(media));
    QTRY_VERIFY(index->pathFor("g1")->endsWith(".kse"));
    // Leaves the sealed copy alone on disk, so the drag has to make a plain one before it can name
    // a path to the other side.
    QDir(MediaSaver::plainDownloadsDir()).removeRecursively();
    MethodChannel window("kestrano/window");
    MethodChannel host("kestrano/window");
    MethodChannel::link(window, host);
    QVariantMap asked;
    host.setHandler([&](QString method, QVariant args) -> QCoro::Task<QVariant> {
        if (method == "dragOut")
            asked = args.toMap();
        co_return true;
    });
    QWidget view;
    view.resize(100, 100);
    auto *region = new DragOutRegion(&view, media, index.get(), nullptr, &window);
    QTest::mousePress(&view, Qt::RightButton, {}, QPoint(10, 10));
    QTest::mouseMove(&view, QPoint(40, 10));
    QTest::mouseRelease(&view, Qt::RightButton, {}, QPoint(40, 10));
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(10, 10));
    // The press was at x = 10, so this move covers 17 pixels and must not start a drag, while the
    // later one to 28 covers 18 and must. The events are built by hand to state the held left
    // button explicitly.
    QMouseEvent near(QEvent::MouseMove, QPointF(27, 10), QPointF(27, 10), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&view, &near);
    // The path is prepared asynchronously, so a drag started by mistake, by the right button or by
    // the short move, would reach the handler a little later and not at once.
    QTest::qWait(50);
    QVERIFY(asked.isEmpty());
    QMouseEvent far(QEvent::MouseMove, QPointF(28, 10), QPointF(28, 10), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&view, &far);
    QTRY_COMPARE(asked.value("name").toString(), "report.pdf");
    QCOMPARE(MediaSaving::sha256Of(asked.value("path").toString()), media.sha256);
    Q_UNUSED(region);

    // Never downloaded: nothing is dragged and nothing fetched. The region
    // has a view of its own, so the first one cannot answer for it.
    asked.clear();
    const int fetched = f->server.requestCount("GET", "/files/{id}");
    QWidget freshView;
    freshView.resize(100, 100);
    // Declared after its view and thus destroyed before it. A new view matters because the first
    // region still watches the old one and would start a drag of its own file.
    DragOutRegion fresh(&freshView, addFile("g2", 10), index.get(), nullptr, &window);
    QSignalSpy started(&fresh, &DragOutRegion::dragStarted);
    QTest::mousePress(&freshView, Qt::LeftButton, {}, QPoint(10, 10));
    QApplication::sendEvent(&freshView, &far);
    QTest::qWait(100);
    QVERIFY(asked.isEmpty());
    QCOMPARE(started.count(), 0);
    QCOMPARE(f->server.requestCount("GET", "/files/{id}"), fetched);
}

void TstMediaIndex::thumbnailRenewsItsAddressThroughTheIndex()
{
    QVERIFY(!index->thumbnailOf(addFile("plain", 100)));

    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(picture.save(&buffer, "PNG"));
    f->media->addFile("p1-thumb", png, "image/png", "thumb.png");
    QJsonObject json = f->media->addFile("p1", MediaFixture::pattern(100), "image/jpeg", "p.jpg");
    // The server names the thumbnail under the address of the moment.
    f->server.route("GET", "/api/v1/media/p1", [this](const FakeRequest &) {
        QJsonObject record = f->media->record("p1");
        record.insert("thumbnail_url", f->media->record("p1-thumb").value("url"));
        return FakeResponse::data(record);
    });
    json.insert("thumbnail_url", f->media->record("p1-thumb").value("url"));
    const std::optional<MediaIndex::Thumbnail> thumb = index->thumbnailOf(mediaOf(json));
    QVERIFY(thumb);
    // The record holds an address relative to the server; what the index hands out has the origin
    // in front and can be fetched as it is.
    QCOMPARE(thumb->url, f->server.origin() + json.value("thumbnail_url").toString());

    // The address handed out has expired: the index fetches the record again.
    f->media->expireAddresses();
    // The load meets the expired address, asks once for the record of p1 and tries again with the
    // new one. The caller sees none of that and gets the picture, whose size shows that it was
    // decoded.
    const QImage got = runSync(thumb->load());
    QCOMPARE(got.size(), QSize(8, 6));
    QCOMPARE(f->server.requestCount("GET", "/api/v1/media/p1"), 1);
}

// The tests create widgets, so they need the QApplication that this macro sets up when the widgets
// module is in use. The include after it is required because a class with Q_OBJECT is defined in a
// source file and its generated code has to be compiled along with it.
QTEST_MAIN(TstMediaIndex)
#include "tst_media_index.moc"
