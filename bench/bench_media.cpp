// Media transfer over loopback: one large file uploaded through the media
// upload client (parts, three at a time) and downloaded through the resumable
// saver, each beside a bare QNetworkAccessManager PUT / GET of the same bytes
// in the same run, with the peak memory of each step; then a download cut at
// half its length and resumed, which must fetch only the missing half.
//
// The fake server runs in a child process (this program with --serve), so the
// memory figures are the client's alone: they must not grow with the file.
//
// Usage: bench_media [MiB (256)]

#include "FixedTokens.h"
#include "TestUtil.h"
#include "core/api/ApiMedia.h"
#include "core/net/ApiService.h"
#include "core/net/NetworkFactory.h"
#include "core/storage/EncryptedStore.h"
#include "core/storage/SecureMemoryBackend.h"
#include "core/storage/SecureStore.h"
#include "services/media/MediaSaver.h"
#include "services/media/MediaUploader.h"

#include "FakeMedia.h"
#include "FakeServer.h"

#include <QCoro/QCoroNetworkReply>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

// Being 64 bits wide, it keeps mib * kMiB from overflowing: 4096 MiB is already 2^32 bytes, more
// than an int can hold.
constexpr qint64 kMiB = 1024 * 1024;
// Shared by both processes: the child registers its file under this id and the client asks for it
// by the same one.
const QString kMediaId = QStringLiteral("bench-file");

// The same bytes on both sides without sending them: a counter pattern.
QByteArray block(qint64 index)
{
    // The buffer can start uninitialised because the loop below writes all of its bytes.
    QByteArray bytes(int(kMiB), Qt::Uninitialized);
    // Byte 10 of block 2 is (310 + 14) & 0xff = 68. The index term shifts the pattern from one
    // block to the next, so neighbouring blocks differ.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + index * 7) & 0xff);
    return bytes;
}

// ---- the server side (child process) ---------------------------------------------------

int serve(qint64 mib)
{
    // The file and all the routes must be in place before the origin is printed, because the
    // parent starts sending requests as soon as it reads that line.
    FakeServer server;
    if (!server.listen())
        return 1;
    FakeMedia media(server);
    QByteArray bytes;
    // Reserving the full size avoids repeated regrowth and copying while the blocks are appended.
    bytes.reserve(mib * kMiB);
    for (qint64 i = 0; i < mib; ++i)
        bytes += block(i);
    media.addFile(kMediaId, bytes, QStringLiteral("application/octet-stream"), QStringLiteral("big.bin"));
    // Drops this function's own hold on the file's bytes, which would otherwise last as long as
    // the event loop below.
    bytes = QByteArray();
    // The bare client's upload target takes the body and forgets it.
    server.route("PUT", QStringLiteral("/bare/sink"), [](const FakeRequest &request) {
        return FakeResponse::data(QJsonObject{{QStringLiteral("size"), request.body.size()}});
    });
    // Lets the client arrange the next broken download from its own process, by posting the number
    // of bytes after which to cut.
    server.route("POST", QStringLiteral("/bench/cut"), [&media](const FakeRequest &request) {
        media.cutNextDownloadAfter(request.jsonObject().value(QStringLiteral("after")).toInteger());
        return FakeResponse::noContent();
    });
    // The client reads this counter twice and uses the difference, so earlier downloads do not
    // matter.
    server.route("GET", QStringLiteral("/bench/served"), [&media](const FakeRequest &) {
        return FakeResponse::data(QJsonObject{{QStringLiteral("served"), media.bytesServed()}});
    });
    // This line doubles as the ready signal: the parent blocks until it arrives and takes the
    // server's address from it.
    std::printf("%s\n", qPrintable(server.origin()));
    // Standard output is a pipe here and therefore buffered; without the flush the line would sit
    // in the buffer and the parent would give up waiting.
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// ---- the client side ---------------------------------------------------------------------

// The peak resident memory since the last reset, in KiB.
long peakSinceReset()
{
    // VmHWM is the kernel's high-water mark of resident memory. Where the file or the entry is
    // missing the result is -1, which the report prints as it stands.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // From "VmHWM:   12345 kB", mid(6) drops the label, trimming removes the padding, and the
        // first word gives 12345.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Writing 5 to clear_refs sets the high-water mark back to the memory resident now, so a step's
// peak includes whatever the process already holds. If the file cannot be opened, the mark keeps
// counting from earlier steps.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct Step {
    qint64 ns = 0;
    long peakKiB = 0;
};

// Runs the work between a peak reset and a peak reading. Braced initialisers are evaluated left to
// right, so the clock is read before /proc is and that read is not timed. An exception from the
// work passes through and yields no step.
template <typename Work> Step measure(Work work)
{
    resetPeak();
    QElapsedTimer timer;
    timer.start();
    work();
    return {timer.nsecsElapsed(), peakSinceReset()};
}

// Speeds are in decimal megabytes although the size is given in MiB: 256 MiB is 268,435,456 bytes,
// so two seconds print as 134.2 MB/s.
void report(const char *what, qint64 bytes, const Step &step)
{
    const double seconds = double(step.ns) / 1e9;
    std::printf("%-34s %9.1f MB/s  (%.2f s)  peak RSS %ld KiB\n", what, double(bytes) / 1e6 / seconds,
                seconds, step.peakKiB);
}

void writeFile(const QString &path, qint64 mib)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the test file");
    // Writing block by block holds about 1 MiB at a time, so preparing the file does not raise the
    // client's memory with its size.
    for (qint64 i = 0; i < mib; ++i)
        file.write(block(i));
}

// The URL and path are taken by value because a coroutine keeps its parameters in its own frame,
// where they outlast the suspension. The open file lives there too, and the reply reads from it
// until the transfer ends.
QCoro::Task<qint64> barePut(QNetworkAccessManager *client, QUrl url, QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the test file");
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, file.size());
    QNetworkReply *reply = client->put(request, &file);
    co_await reply;
    // Deletion waits for the event loop, so the reply's error can still be read below.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        throw std::runtime_error("bare PUT failed: " + reply->errorString().toStdString());
    co_return file.size();
}

QCoro::Task<qint64> bareGet(QNetworkAccessManager *client, QUrl url, QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the bare download");
    QNetworkReply *reply = client->get(QNetworkRequest(url));
    // Caps what the reply holds in memory at 1 MiB. The transfer then depends on the readyRead
    // handler draining it; unread data would stall the download.
    reply->setReadBufferSize(kMiB);
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [&file, reply] { file.write(reply->readAll()); });
    co_await reply;
    // Picks up whatever is still in the buffer once the reply has finished.
    file.write(reply->readAll());
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        throw std::runtime_error("bare GET failed: " + reply->errorString().toStdString());
    co_return file.size();
}

QCoro::Task<qint64> servedSoFar(ApiService *api)
{
    const ApiAnswer answer = co_await api->get(QStringLiteral("/bench/served"));
    co_return answer.data.toObject().value(QStringLiteral("served")).toInteger();
}

// Runs the steps in a fixed order: the bare PUT before the upload client and the bare GET before
// the saver, as each ratio needs its baseline, and the cut download last. Size mismatches and
// failed transfers are thrown and end the run through main.
int measureClient(qint64 mib)
{
    const qint64 size = mib * kMiB;
    QProcess server;
    // The child's errors go straight to this process's error stream, while its standard output
    // stays readable here for the origin line.
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve"), QString::number(mib)});
    // The wait is long because the child builds the whole file in memory before it prints
    // anything.
    if (!server.waitForReadyRead(120000)) {
        std::fprintf(stderr, "bench_media: the server did not start\n");
        return 1;
    }
    const QString origin = QString::fromUtf8(server.readLine().trimmed());
    // The child's event loop does not end by itself, so this stops it on normal return and on any
    // exception thrown below.
    auto stopServer = qScopeGuard([&server] {
        server.kill();
        server.waitForFinished();
    });

    QTemporaryDir folder;
    // Keys stay in memory and both storage directories point into the temporary folder, so the run
    // leaves the user's own data alone.
    SecureStore::setBackend(std::make_shared<SecureMemoryBackend>());
    EncryptedStore::setDirectoryFor([path = folder.path()] { return path + QStringLiteral("/data"); });
    EncryptedStore::setPlainDirectoryFor(
        [path = folder.path()] { return path + QStringLiteral("/ks-plain"); });
    ApiService api(std::make_shared<FixedTokens>(QStringLiteral("u1"), QStringLiteral("bench-token")));
    api.setBaseUrl(origin);
    std::unique_ptr<QNetworkAccessManager> bare(NetworkFactory::instance().createManager());

    const QString source = folder.path() + QStringLiteral("/upload.bin");
    writeFile(source, mib);
    std::printf("%lld MiB over loopback; the fake server runs in its own process\n", mib);

    const Step barePutStep =
        measure([&] { runSync(barePut(bare.get(), QUrl(origin + "/bare/sink"), source)); });
    report("bare QNetworkAccessManager PUT", size, barePutStep);
    Media uploaded;
    // When the last part is stored (progress reaches its transfer share), so
    // the figure splits into the parts' transfer and the server's completion.
    QElapsedTimer sinceStart;
    // Stays at -1 until the parts are stored, and the split figures below are skipped if that
    // point is not reached.
    qint64 partsStoredNs = -1;
    const Step uploadStep = measure([&] {
        MediaUploader uploader(api);
        MediaUploader::Options options;
        options.onProgress = [&](double fraction) {
            // Records the first report at or past the threshold; the small margin absorbs
            // floating-point rounding in the fraction.
            if (partsStoredNs < 0 && fraction >= 0.97 - 1e-9)
                partsStoredNs = sinceStart.nsecsElapsed();
        };
        sinceStart.start();
        uploaded = runSync(uploader.upload(source, QStringLiteral("application/octet-stream"), options));
    });
    report("media upload client (parts)", size, uploadStep);
    // Both steps move the same bytes, so dividing the bare time by the client's gives relative
    // speed: 2 s against 2.5 s prints 80 %.
    std::printf("%-34s %9.0f %%\n", "  of bare", 100.0 * double(barePutStep.ns) / double(uploadStep.ns));
    if (partsStoredNs >= 0) {
        std::printf("%-34s %9.2f s  (%.0f %% of bare)\n", "  all parts stored after",
                    double(partsStoredNs) / 1e9, 100.0 * double(barePutStep.ns) / double(partsStoredNs));
        std::printf("%-34s %9.2f s\n", "  then completion (server joins)",
                    double(uploadStep.ns - partsStoredNs) / 1e9);
        // One bare API round trip, to tell the server's joining from the
        // client's request path.
        QElapsedTimer roundTrip;
        roundTrip.start();
        runSync(servedSoFar(&api));
        std::printf("%-34s %9.3f s\n", "  (one API round trip)", double(roundTrip.nsecsElapsed()) / 1e9);
    }
    if (uploaded.fileSize != size)
        throw std::runtime_error("the upload lost bytes");

    // This is the file the child loaded at its start, not the one just uploaded, so the downloads
    // do not depend on the upload's result.
    const Media media = runSync(ApiMedia::mediaFetcher(api)(kMediaId));
    const QUrl address(MediaSaver::resolve(origin, media.url.value_or(QString())));
    const Step bareGetStep =
        measure([&] { runSync(bareGet(bare.get(), address, folder.path() + QStringLiteral("/bare.bin"))); });
    report("bare QNetworkAccessManager GET", size, bareGetStep);
    QFile::remove(folder.path() + QStringLiteral("/bare.bin"));

    const QString downloads = folder.path() + QStringLiteral("/downloads");
    QDir().mkpath(downloads);
    MediaSaver saver([origin] { return origin; }, [downloads] { return downloads; });
    QString saved;
    const Step downloadStep =
        measure([&] { saved = runSync(saver.download(media, nullptr, {}, {}, {}, nullptr)); });
    report("resumable saver (hash checked)", size, downloadStep);
    std::printf("%-34s %9.0f %%\n", "  of bare", 100.0 * double(bareGetStep.ns) / double(downloadStep.ns));
    if (QFileInfo(saved).size() != size)
        throw std::runtime_error("the download lost bytes");
    // Clears the finished file away so that the cut download below begins without it.
    QFile::remove(saved);

    // Cut at half, then resume.
    runSync(api.post(QStringLiteral("/bench/cut"), QJsonObject{{QStringLiteral("after"), size / 2}}));
    try {
        runSync(saver.download(media, nullptr, {}, {}, {}, nullptr));
        // A download that succeeds here would make the resume figure meaningless. The logic_error
        // handler has to come first, because the general one below swallows the expected transfer
        // failure and would swallow this too.
        throw std::logic_error("a cut download must fail");
    } catch (const std::logic_error &) {
        throw;
    } catch (const std::exception &) {
    }
    // Read after the cut, so the bytes sent before the break are left out. With 256 MiB,
    // refetching exactly the missing half would print 134217728 bytes and 50.00 %.
    const qint64 before = runSync(servedSoFar(&api));
    saved = runSync(saver.download(media, nullptr, {}, {}, {}, nullptr));
    const qint64 resumed = runSync(servedSoFar(&api)) - before;
    // What the network thread had taken off the socket but not yet handed
    // over when the connection broke is fetched again.
    std::printf("resumed after a cut at 50 %%: %lld of %lld bytes fetched again (%.2f %% of the file)\n",
                resumed, size, 100.0 * double(resumed) / double(size));
    if (QFileInfo(saved).size() != size)
        throw std::runtime_error("the resumed download lost bytes");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QStringLiteral("--serve"))
        return serve(args.value(2).toLongLong());
    const qint64 mib = argc > 1 ? std::atoll(argv[1]) : 256;
    int status = 0;
    // The work starts once the event loop is running, since a quit() issued before exec() would
    // have no effect.
    QTimer::singleShot(0, &app, [&] {
        // Exceptions are caught here because they must not travel through Qt's event loop; a
        // failure becomes a message and exit status 1.
        try {
            status = measureClient(mib);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "bench_media: %s\n", error.what());
            status = 1;
        }
        // Reached after success and failure alike, so exec() returns in both cases.
        app.quit();
    });
    app.exec();
    return status;
}
