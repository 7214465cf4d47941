// Throughput of sealed storage: a large file streamed through the file lane,
// and many small records through the byte-array lane, each beside a bare
// OpenSSL AES-256-GCM pass over the same bytes. Also reports peak memory,
// which must stay near one segment whatever the file size.
//
// Usage: bench_storage [file MiB (256)] [records (10000)]

#include "core/storage/EncryptedStore.h"
#include "core/storage/SecureMemoryBackend.h"
#include "core/storage/SecureStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonValue>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sys/resource.h>

#include <cstdio>
#include <vector>

namespace {

// Runs two timed passes one after the other, first a file and then records, and prints a line
// after each step. The directories and key backend are set before anything else, then one
// coroutine on the event loop awaits the store's init, the file pass and the record pass, and
// finally quits the loop. Each pass ends with bareGcm over a matching number of bytes, so its
// figure can be read against the lines above it.
constexpr qint64 kMiB = 1024 * 1024;
constexpr int kSegment = 262144;

// Linux gives ru_maxrss in KiB. It is a high-water mark that never falls, so a later line also
// carries the peak of every earlier step.
long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The rate uses decimal megabytes although sizes are given in MiB: 256 MiB is 268.4 MB, so 2
// seconds prints as 134.2 MB/s.
void report(const char *what, double bytes, qint64 ns)
{
    const double seconds = double(ns) / 1e9;
    std::printf("%-34s %9.1f MB/s  (%.2f s)  peak RSS %ld KiB\n", what, bytes / 1e6 / seconds, seconds, peakKiB());
}

void reportRate(const char *what, int count, qint64 ns)
{
    const double seconds = double(ns) / 1e9;
    std::printf("%-34s %9.0f records/s  (%.2f s)  peak RSS %ld KiB\n", what, count / seconds, seconds, peakKiB());
}

// Bare AES-256-GCM over total bytes in pieces of piece bytes, one key, a
// fresh nonce per piece: the floor that the sealed format is measured against.
qint64 bareGcm(qint64 total, int piece)
{
    // The output has 16 bytes beyond the piece because the tag is written straight after the
    // ciphertext.
    std::vector<unsigned char> key(32), nonce(12, 0), in(piece), out(piece + 16);
    RAND_bytes(key.data(), int(key.size()));
    RAND_bytes(in.data(), int(in.size()));
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // Cipher and key are set once, outside the timing. The init call in the loop passes only a
    // nonce and so keeps both.
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nullptr);
    QElapsedTimer timer;
    timer.start();
    int length = 0;
    for (qint64 done = 0, i = 0; done < total; done += piece, ++i) {
        // The last piece is cut to what remains, so exactly total bytes are encrypted.
        const int size = int(std::min<qint64>(piece, total - done));
        // The piece counter fills the last three bytes, highest first: piece 258 gives 1 in byte
        // 10 and 2 in byte 11. Nonces stay distinct for 2^24 pieces under one key.
        nonce[11] = static_cast<unsigned char>(i);
        nonce[10] = static_cast<unsigned char>(i >> 8);
        nonce[9] = static_cast<unsigned char>(i >> 16);
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data());
        // With a null output these 31 bytes are associated data, authenticated but not encrypted.
        // They are read from the input buffer, so piece must be at least 31.
        EVP_EncryptUpdate(ctx, nullptr, &length, in.data(), 31);
        EVP_EncryptUpdate(ctx, out.data(), &length, in.data(), size);
        // GCM adds no padding, so this writes no bytes and only completes the tag, which can be
        // fetched only afterwards.
        EVP_EncryptFinal_ex(ctx, out.data() + size, &length);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + size);
    }
    const qint64 ns = timer.nsecsElapsed();
    EVP_CIPHER_CTX_free(ctx);
    return ns;
}

bool writePlainFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(4 * kMiB, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char *>(chunk.data()), int(chunk.size()));
    // The same random chunk is written again and again, with the last write trimmed to reach
    // exactly size.
    for (qint64 done = 0; done < size; done += chunk.size())
        file.write(chunk.constData(), std::min<qint64>(chunk.size(), size - done));
    return file.error() == QFileDevice::NoError;
}

QCoro::Task<> benchFile(const QTemporaryDir &dir, qint64 size)
{
    const QString plain = dir.filePath("plain.bin");
    const QString sealed = dir.filePath("data/sealed.bin.kse");
    const QString opened = dir.filePath("opened.bin");
    if (!writePlainFile(plain, size)) {
        std::printf("could not write %s\n", qPrintable(plain));
        co_return;
    }
    std::printf("file of %lld MiB, peak RSS before %ld KiB\n", size / kMiB, peakKiB());

    QElapsedTimer timer;
    timer.start();
    co_await EncryptedStore::sealFile(plain, sealed);
    report("sealFile", double(size), timer.nsecsElapsed());

    timer.restart();
    // A false result only changes the label, so the timing is still printed. An exception instead
    // leaves this function and is caught in main.
    const bool ok = co_await EncryptedStore::openFile(sealed, opened);
    report(ok ? "openFile" : "openFile FAILED", double(size), timer.nsecsElapsed());

    report("bare AES-256-GCM, 256 KiB pieces", double(size), bareGcm(size, kSegment));
    QFile::remove(plain);
    QFile::remove(sealed);
    QFile::remove(opened);
}

QCoro::Task<> benchRecords(int count)
{
    const EncryptedStore store("bench");
    // As JSON text this is 1024 letters and two quotes, 1026 bytes, the piece size given to the
    // bare pass below.
    const QJsonValue value(QString(1024, QLatin1Char('r')));
    std::vector<QCoro::Task<>> writes;
    writes.reserve(count);

    QElapsedTimer timer;
    timer.start();
    // All at once, as a busy app would: the byte-array lane admits two.
    for (int i = 0; i < count; ++i)
        writes.push_back(store.writeJson(QString::number(i), value));
    // QCoro tasks start running when they are called, so the writes are already under way here.
    // Awaiting them in turn ends the timing when the last one is done.
    for (auto &write : writes)
        co_await std::move(write);
    reportRate("writeJson, 1 KiB records", count, timer.nsecsElapsed());

    std::vector<QCoro::Task<std::optional<QJsonValue>>> reads;
    reads.reserve(count);
    int missing = 0;
    timer.restart();
    for (int i = 0; i < count; ++i)
        reads.push_back(store.readJson(QString::number(i)));
    for (auto &read : reads)
        missing += (co_await std::move(read)).has_value() ? 0 : 1;
    // A single record that comes back empty is enough to switch the label.
    reportRate(missing ? "readJson (MISSES)" : "readJson, 1 KiB records", count, timer.nsecsElapsed());

    const qint64 bare = bareGcm(qint64(count) * 1026, 1026);
    reportRate("bare AES-256-GCM, 1 KiB pieces", count, bare);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Kestrano");
    QCoreApplication::setApplicationName("Kestrano");
    // Text that is not a number parses as 0 and does not fall back to the default.
    const qint64 fileMiB = argc > 1 ? QByteArray(argv[1]).toLongLong() : 256;
    const int records = argc > 2 ? QByteArray(argv[2]).toInt() : 10000;

    // Everything stays in a scratch folder and an in-memory key store: the
    // bench never touches the user's keyring or data.
    QTemporaryDir dir;
    const QString root = dir.path();
    EncryptedStore::setDirectoryFor([root] { return root + "/data"; });
    EncryptedStore::setPlainDirectoryFor([root] { return root + "/private/ks-plain"; });
    SecureStore::setBackend(std::make_shared<SecureMemoryBackend>());

    // The captures live in the closure, not in the coroutine frame, so body must outlive the
    // coroutine. It does, as a local of main that stays until exec returns.
    auto body = [&]() -> QCoro::Task<> {
        try {
            co_await EncryptedStore::init();
            co_await benchFile(dir, fileMiB * kMiB);
            co_await benchRecords(records);
        } catch (const std::exception &e) {
            std::printf("bench failed: %s\n", e.what());
        }
        app.quit();
    };
    QCoro::Task<> running;
    // The work starts from inside the event loop, because a quit called before exec would have no
    // effect. The task is kept in running, which outlives the timer callback.
    QTimer::singleShot(0, &app, [&] { running = body(); });
    return app.exec();
}
