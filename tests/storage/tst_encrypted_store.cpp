/*
 * Runs the encrypted store against a temporary directory and an in-memory keyring, then checks
 * both the answers and what is left on disk, in the keyring and in the log. The store's
 * directories, backend and loaded key are static, so init() points them at fresh objects and drops
 * the key before each test. The key is then loaded or made by the first call that needs it, and
 * making one can clear the sealed folders. Tests call unloadKey() to stand for an app restart,
 * change the keyring or the files, and drive the coroutines to their end with runSync.
 */
#include "TestUtil.h"
#include "core/storage/CipherLane.h"
#include "core/storage/EncryptedStore.h"
#include "core/storage/LocalCipher.h"
#include "core/storage/LocalKeyStatus.h"
#include "core/storage/SealedFileError.h"
#include "core/storage/SecureMemoryBackend.h"
#include "core/storage/SecurePrivateFolder.h"
#include "core/storage/SecureStore.h"
#include "core/storage/SecureStoreThread.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <atomic>
#include <functional>
#include <vector>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Collects the log lines written while it lives.
class LogCapture {
public:
    LogCapture()
    {
        // The list is static, so lines from an earlier capture must go before this one starts
        // counting.
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    // Only the handler is put back. Messages logged during the capture were stored and not passed
    // on, so they do not show in the test output.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    // Matches by prefix so that a caller can leave out the end of a line, such as the text of an
    // exception.
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const auto &line : s_lines)
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }
    QStringList lines() const { return s_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        s_lines.append(message);
    }
    // A Qt message handler is a plain function pointer with no object attached, so the lines have
    // to be static. This allows one capture at a time: a second one would clear the lines of the
    // first.
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

// Writes the bytes as they are, unsealed, over any earlier content. That makes it the way to plant
// damaged or foreign files behind the store's back. A short write counts as a failure and ends the
// run.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("could not write test file");
}

// A file that cannot be opened gives the same empty array as an empty file, so compare the result
// with content that is not empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The bytes repeat every 251 positions, a length that does not line up with power-of-two blocks,
// so swapped or shifted blocks show up. For example, i = 20 with seed 0 gives 260 % 251 = 9. Seeds
// 1 and 2 differ at every position.
QByteArray pattern(qsizetype size, int seed = 0)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + seed) % 251);
    return bytes;
}

int modeOf(const QString &path)
{
    // lstat looks at the entry itself, so a link is not mistaken for the folder it points to. A
    // missing path gives -1, which equals no real mode.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// The test's memory keyring reached through a thread of its own, as the real
// keyring is: its answers come while the UI thread is busy elsewhere.
class ThreadedMemory : public SecureStoreBackend {
public:
    explicit ThreadedMemory(std::shared_ptr<SecureMemoryBackend> to) : m_to(std::move(to)) {}
    // The strings are taken by value because a coroutine keeps its parameters in its frame. A
    // reference could dangle once the call is suspended.
    QCoro::Task<std::optional<QString>> read(QString key) override { co_return co_await m_to->read(key); }
    QCoro::Task<> write(QString key, QString value) override { co_await m_to->write(key, value); }
    QCoro::Task<> remove(QString key) override { co_await m_to->remove(key); }
    QCoro::Task<> wipe() override { co_await m_to->wipe(); }

private:
    // Shared with the test, which goes on reading the counters and changing the entries while this
    // adapter is owned elsewhere.
    std::shared_ptr<SecureMemoryBackend> m_to;
};

// One file for each place that making a first key has to clear. The last is a plain index directly
// in the data folder, not a file in a folder of its own.
const QStringList kSealedPaths = {
    "local-store/drafts-1/a.kse", "api-cache/x.kse",   "image-cache/i.kse",  "downloads/d.kse",
    "sent-media/s.kse",           "secret-chats/c.db", "secret-media/m.kse", "media-index.json"};

} // namespace

// QtTest calls init() before and cleanup() after each test function, and again for each row of a
// _data table, so rows share neither files nor a key.
class TestEncryptedStore : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstStartStoresKeyAndClearsSealedFolders();
    void storedKeyIsUsedOrReplaced_data();
    void storedKeyIsUsedOrReplaced();
    void unreadableKeyringSealsNothingUntilTheKeyIsBack();
    void keyIsReadAgainWhenTheKeyringComesBack();
    void unsavedKeyServesThisSessionOnly();
    void concurrentFirstRequestsLoadTheKeyOnce();
    void recordsRoundTripUnderTheirNamespace_data();
    void recordsRoundTripUnderTheirNamespace();
    void badRecordsReadAsMissing();
    void unsafeNamespacesAreRefused_data();
    void unsafeNamespacesAreRefused();
    void unreadableBytesAreMisses();
    void writesReplaceAtomically();
    void overlappingWritesOfOnePathBothLand();
    void filesStreamBothWays();
    void privateFolderCannotBeTakenByAnotherUser();
    void plainCopiesAreMadeOncePerSource();
    void plainCopiesStayInAPrivateFolder();
    void lanesAdmitTwoByteJobsAndOneFileJob();
    void laneHandsOnItsPlaceAfterAnError();
    void forgetDropsTheKeyAndEverythingSealed();
    void readsStartedWhileTheKeyLoadsOpenAsTheKeyringAnswers_data();
    void readsStartedWhileTheKeyLoadsOpenAsTheKeyringAnswers();

private:
    // Has to name the same folder that init() gives to the store, since some tests compare these
    // paths as text with the ones the store builds.
    QString data(const QString &relative) const { return m_dir->filePath("data/" + relative); }

    // The folder is deleted with its content when the next init() replaces this object, or when
    // the test object goes.
    std::unique_ptr<QTemporaryDir> m_dir;
    // SecureStore gets the same object, so a test can make it fail, count its calls or edit its
    // entries while the store is using it.
    std::shared_ptr<SecureMemoryBackend> m_backend;
};

void TestEncryptedStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    const QString root = m_dir->path();
    // The root is captured by value because the store calls this function long after init() has
    // returned.
    EncryptedStore::setDirectoryFor([root] { return root + "/data"; });
    EncryptedStore::setPlainDirectoryFor([root] { return root + "/private/ks-plain"; });
    m_backend = std::make_shared<SecureMemoryBackend>();
    SecureStore::setBackend(m_backend);
    // Without this a key loaded from an earlier backend would stay in use and the new keyring
    // would not be asked. It also resets the unavailable status.
    EncryptedStore::unloadKey();
}

// QtTest runs this after a failed test too, so a broken test does not leave its backend or
// directories to the next one.
void TestEncryptedStore::cleanup()
{
    EncryptedStore::unloadKey();
    SecureStore::setBackend(nullptr);
    EncryptedStore::setDirectoryFor({});
    EncryptedStore::setPlainDirectoryFor({});
}

void TestEncryptedStore::firstStartStoresKeyAndClearsSealedFolders()
{
    for (const auto &path : kSealedPaths)
        writeFile(data(path), "old");
    writeFile(data("unrelated.txt"), "keep");

    const QByteArray key = runSync(EncryptedStore::key());
    QCOMPARE(key.size(), 32);
    const QString stored = m_backend->entries().value("kestrano_local_data_key");
    // 32 bytes make eleven Base64 groups of four characters, the last one padded: 44 characters.
    QCOMPARE(stored.size(), 44);
    QCOMPARE(QByteArray::fromBase64(stored.toLatin1()), key);
    // Whatever was sealed before cannot be opened with a key that has just been made, so these
    // files would be dead weight.
    for (const auto &path : kSealedPaths)
        QVERIFY2(!QFile::exists(data(path)), qPrintable(path));
    QVERIFY(!QDir(data("local-store")).exists());
    // Clearing goes by known places and does not empty the data folder, so a file of another kind
    // stays.
    QCOMPARE(readFile(data("unrelated.txt")), QByteArray("keep"));

    // A later start reads the same key and leaves sealed data alone.
    writeFile(data("api-cache/x.kse"), "new");
    // Stands for a restart: the key leaves memory but stays in the keyring, so the next call finds
    // it and has no reason to clear anything.
    EncryptedStore::unloadKey();
    QCOMPARE(runSync(EncryptedStore::key()), key);
    QVERIFY(QFile::exists(data("api-cache/x.kse")));
}

// Only text that is not Base64 is logged as unreadable. Well-formed text of the wrong length is
// replaced without a line.
void TestEncryptedStore::storedKeyIsUsedOrReplaced_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<int>("logLines");
    const QByteArray valid(32, 'v');
    QTest::newRow("valid") << QString::fromLatin1(valid.toBase64()) << true << 0;
    QTest::newRow("not Base64") << QString("this is *not* Base64") << false << 1;
    QTest::newRow("16 bytes") << QString::fromLatin1(QByteArray(16, 'x').toBase64()) << false << 0;
    // 33 bytes also encode to 44 characters, the same as a good key, so a check of the text length
    // alone would let this one through.
    QTest::newRow("33 bytes") << QString::fromLatin1(QByteArray(33, 'x').toBase64()) << false << 0;
}

void TestEncryptedStore::storedKeyIsUsedOrReplaced()
{
    QFETCH(QString, stored);
    QFETCH(bool, kept);
    QFETCH(int, logLines);
    m_backend->entries().insert("kestrano_local_data_key", stored);
    writeFile(data("downloads/d.kse"), "sealed");

    LogCapture log;
    const QByteArray key = runSync(EncryptedStore::key());
    QCOMPARE(log.count("encrypted store: key unreadable, starting afresh: "), logLines);
    for (const auto &line : log.lines())
        QVERIFY2(!line.contains(stored), "the stored text is never logged");
    // The file is kept exactly when the stored key is: replacing the key also clears what the old
    // one may have sealed.
    QCOMPARE(QFile::exists(data("downloads/d.kse")), kept);
    // For the row that is not Base64, fromBase64 skips the foreign characters and yields 11 bytes,
    // which cannot equal a 32-byte key.
    QCOMPARE(key == QByteArray::fromBase64(stored.toLatin1()), kept);
    // Holds for each row: whether kept or replaced, the key in use is the one a later start will
    // find.
    QCOMPARE(QByteArray::fromBase64(m_backend->entries().value("kestrano_local_data_key").toLatin1()), key);
}

void TestEncryptedStore::unreadableKeyringSealsNothingUntilTheKeyIsBack()
{
    // The keyring starts empty, so this makes the key and saves it. That is the single write
    // counted further down.
    const QByteArray stored = runSync(EncryptedStore::key());
    const QString draft = data("local-store/drafts-u1/a.kse");
    runSync(EncryptedStore::writeBytes(draft, "draft"));
    writeFile(data("media-index.json"), "{}");

    // A start while the keyring is locked or its service is missing.
    EncryptedStore::unloadKey();
    m_backend->failReads(true);
    // Created after unloadKey(), so only the change caused by the failing start is counted.
    QSignalSpy status(&LocalKeyStatus::instance(), &LocalKeyStatus::changed);
    LogCapture log;
    runSync(EncryptedStore::init());
    QVERIFY(LocalKeyStatus::instance().unavailable());
    QCOMPARE(status.count(), 1);
    QCOMPARE(
        log.count("encrypted store: key unreadable, nothing sealed until it is back: SecureStoreException("),
        1);
    QVERIFY(QFile::exists(draft));
    QVERIFY(QFile::exists(data("media-index.json")));
    // Still the one write from the beginning. A keyring that cannot be read may well hold a key,
    // so no new one may be written over it.
    QCOMPARE(m_backend->writeCount(), 1);

    // Reads are misses; writes are refused rather than sealed under a key
    // the next start could not open. The good file stays as it was.
    QCOMPARE(runSync(EncryptedStore::readBytes(draft)), std::nullopt);
    QVERIFY_THROWS_EXCEPTION(SecureStoreException,
                             runSync(EncryptedStore::writeBytes(draft, "typed while locked")));
    QVERIFY_THROWS_EXCEPTION(SecureStoreException,
                             runSync(EncryptedStore::writeBytes(data("api-cache/new.kse"), "x")));
    QVERIFY(!QFile::exists(data("api-cache/new.kse")));
    // Opening a file answers false here, while the writes above throw: a reader can do without the
    // file, but a writer has to learn that nothing was saved.
    QCOMPARE(runSync(EncryptedStore::openFile(draft, data("plain"))), false);
    const int reads = m_backend->readCount();
    QCOMPARE(runSync(EncryptedStore::readBytes(draft)), std::nullopt);
    // The failure is remembered, so a list of many files does not ask a locked keyring once for
    // each of them.
    QCOMPARE(m_backend->readCount(), reads); // no keyring read per file

    // The next start reaches the keyring again and reads what was written.
    EncryptedStore::unloadKey();
    m_backend->failReads(false);
    // The status is already clear before anything has asked for the key again, because unloadKey()
    // resets it.
    QVERIFY(!LocalKeyStatus::instance().unavailable());
    QCOMPARE(runSync(EncryptedStore::key()), stored);
    QCOMPARE(runSync(EncryptedStore::readBytes(draft)), QByteArray("draft"));
}

void TestEncryptedStore::keyIsReadAgainWhenTheKeyringComesBack()
{
    const QByteArray stored = runSync(EncryptedStore::key());
    runSync(EncryptedStore::writeBytes(data("image-cache/a.kse"), "picture"));
    EncryptedStore::unloadKey();
    // Has to be set before the failing read below, which is what starts the retries. With a longer
    // delay the waits in this test would not reach one.
    EncryptedStore::setFirstKeyRetryDelay(std::chrono::milliseconds(50));
    m_backend->failReads(true);
    QCOMPARE(runSync(EncryptedStore::readBytes(data("image-cache/a.kse"))), std::nullopt);
    QVERIFY(LocalKeyStatus::instance().unavailable());
    // qWait keeps the event loop turning for four times the delay, so a retry can run in that
    // time.
    QTest::qWait(200); // still locked: retried and still unavailable
    QVERIFY(LocalKeyStatus::instance().unavailable());
    QVERIFY(m_backend->readCount() >= 2);

    m_backend->failReads(false);
    QSignalSpy status(&LocalKeyStatus::instance(), &LocalKeyStatus::changed);
    // Nothing asks for the key here. The signal has to come from the store's own retry once the
    // keyring answers.
    QVERIFY(status.wait(kTestConditionLimitMs));
    QVERIFY(!LocalKeyStatus::instance().unavailable());
    QCOMPARE(runSync(EncryptedStore::key()), stored);
    QCOMPARE(runSync(EncryptedStore::readBytes(data("image-cache/a.kse"))), QByteArray("picture"));
    // The delay is static and init() does not reset it, so the short one would stay in force for
    // the tests that follow.
    EncryptedStore::setFirstKeyRetryDelay(std::chrono::milliseconds(5000));
}

// Here the keyring can be read and holds no key, but the new key cannot be saved. Sealing goes on
// with the key in memory, unlike the case of a keyring that cannot be read, where writes are
// refused.
void TestEncryptedStore::unsavedKeyServesThisSessionOnly()
{
    m_backend->failWrites(true);
    LogCapture log;
    runSync(EncryptedStore::writeBytes(data("api-cache/a.kse"), "answer"));
    QCOMPARE(log.count("encrypted store: key not saved, session-only: SecureStoreException("), 1);
    QCOMPARE(runSync(EncryptedStore::readBytes(data("api-cache/a.kse"))), QByteArray("answer"));
    // The data just written therefore cannot be opened after a restart, which is what the log line
    // announces.
    QVERIFY(!m_backend->entries().contains("kestrano_local_data_key"));
}

void TestEncryptedStore::concurrentFirstRequestsLoadTheKeyOnce()
{
    QByteArray a, b, c;
    // The lambda has a name because its captures live in the lambda object and not in the
    // coroutine frame. It has to outlive the coroutine.
    auto three = [&]() -> QCoro::Task<> {
        // A QCoro task starts when it is called and runs to its first suspension, so all three
        // requests are under way before the first is awaited. If each loaded for itself, each
        // could make a different key and data sealed with the losing ones would be lost.
        auto first = EncryptedStore::key();
        auto second = EncryptedStore::key();
        auto third = EncryptedStore::key();
        a = co_await std::move(first);
        b = co_await std::move(second);
        c = co_await std::move(third);
    };
    runSync(three());
    QCOMPARE(m_backend->readCount(), 1);
    QCOMPARE(m_backend->writeCount(), 1);
    QCOMPARE(a, b);
    QCOMPARE(b, c);
}

// Single values count as whole records, not only objects and arrays. The false row also shows that
// a stored false is not taken for a missing record.
void TestEncryptedStore::recordsRoundTripUnderTheirNamespace_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::newRow("object") << QJsonValue(QJsonObject{{"text", QString::fromUtf8("draft ✓")}, {"n", 3}});
    QTest::newRow("array") << QJsonValue(QJsonArray{"a", 1, true});
    QTest::newRow("string") << QJsonValue("plain text");
    // The value is 2^60 + 1. A double cannot hold it and would round it to 2^60, so it survives
    // only if integers are kept as integers.
    QTest::newRow("integer above 2^53") << QJsonValue(qint64(1) << 60 | 1);
    QTest::newRow("boolean") << QJsonValue(false);
}

void TestEncryptedStore::recordsRoundTripUnderTheirNamespace()
{
    QFETCH(QJsonValue, value);
    const EncryptedStore drafts("drafts-42");
    runSync(drafts.writeJson("chat|7", value));

    const auto read = runSync(drafts.readJson("chat|7"));
    QVERIFY(read.has_value());
    QCOMPARE(*read, value);
    // isDouble() is true for integers as well. Comparing as 64-bit integers makes a loss in the
    // last digit visible.
    if (value.isDouble())
        QCOMPARE(read->toInteger(), value.toInteger());
    // Keys become hashed file names; namespaces do not share records.
    QCOMPARE(drafts.recordPath("chat|7"),
             data("local-store/drafts-42/") +
                 QCryptographicHash::hash("chat|7", QCryptographicHash::Sha256).toHex() + ".kse");
    QVERIFY(QFile::exists(drafts.recordPath("chat|7")));
    // The same key under another namespace leads to another folder, so nothing is found.
    QCOMPARE(runSync(EncryptedStore("drafts-43").readJson("chat|7")), std::nullopt);

    runSync(drafts.remove("chat|7"));
    QCOMPARE(runSync(drafts.readJson("chat|7")), std::nullopt);
}

void TestEncryptedStore::badRecordsReadAsMissing()
{
    const EncryptedStore store("recent-search");
    LogCapture log;
    QCOMPARE(runSync(store.readJson("absent")), std::nullopt);
    // Removing a record that is not there is no error and logs nothing.
    runSync(store.remove("absent"));
    QCOMPARE(log.lines(), QStringList());

    // This record and the next two are sealed correctly, so they open and then fail as JSON. The
    // last one fails earlier, when it is opened.
    runSync(EncryptedStore::writeBytes(store.recordPath("not json"), "{unclosed"));
    QCOMPARE(runSync(store.readJson("not json")), std::nullopt);
    // A parser that stopped after the first value would return 1 here. Text left over has to make
    // the whole record invalid.
    runSync(EncryptedStore::writeBytes(store.recordPath("two values"), "1, 2"));
    QCOMPARE(runSync(store.readJson("two values")), std::nullopt);
    // The bytes 0xff and 0xfe do not occur in valid UTF-8, so the record must be dropped and not
    // read with replacement characters.
    runSync(EncryptedStore::writeBytes(store.recordPath("bad utf-8"), "\"\xff\xfe\""));
    QCOMPARE(runSync(store.readJson("bad utf-8")), std::nullopt);
    writeFile(store.recordPath("garbage"), "not sealed at all");
    QCOMPARE(runSync(store.readJson("garbage")), std::nullopt);
}

// A namespace becomes a folder name under local-store, so it must stay a single path part. With
// "..", records would land in the data folder itself, and "drafts/../../x" would resolve to x
// beside local-store.
void TestEncryptedStore::unsafeNamespacesAreRefused_data()
{
    QTest::addColumn<QString>("nameSpace");
    QTest::newRow("empty") << QString();
    QTest::newRow("dot") << QString(".");
    QTest::newRow("dot dot") << QString("..");
    QTest::newRow("slash") << QString("drafts/../../x");
    QTest::newRow("backslash") << QString("a\\b");
    // The length is given because the text would otherwise end at the NUL, leaving the harmless
    // name "a".
    QTest::newRow("NUL") << QString::fromLatin1("a\0b", 3);
}

void TestEncryptedStore::unsafeNamespacesAreRefused()
{
    QFETCH(QString, nameSpace);
    // The braces matter: with parentheses this statement would declare a variable called nameSpace
    // and not construct a store from it.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, EncryptedStore{nameSpace});
}

void TestEncryptedStore::unreadableBytesAreMisses()
{
    // The key is made first because making it clears the sealed folders, which would take the
    // foreign file planted below.
    runSync(EncryptedStore::key());
    LogCapture log;
    // A file that does not exist is an ordinary miss and is not logged, unlike one that exists but
    // does not open.
    QCOMPARE(runSync(EncryptedStore::readBytes(data("missing.kse"))), std::nullopt);
    QCOMPARE(log.lines(), QStringList());

    const QString foreign = data("api-cache/foreign.kse");
    // Sealed in the proper format with a different key, so the layout is fine and only the
    // authentication fails.
    writeFile(foreign, LocalCipher(QByteArray(32, 'f')).seal("other key"));
    QCOMPARE(runSync(EncryptedStore::readBytes(foreign)), std::nullopt);
    QCOMPARE(log.lines(), QStringList{"encrypted store: " + foreign +
                                      " unreadable (LocalCipherException(authentication failed)), a miss"});
    // Left in place for its owner to overwrite.
    QVERIFY(QFile::exists(foreign));

    // A folder where a file should be is a file-system error: also a miss.
    QDir().mkpath(data("api-cache/folder.kse"));
    QCOMPARE(runSync(EncryptedStore::readBytes(data("api-cache/folder.kse"))), std::nullopt);
}

void TestEncryptedStore::writesReplaceAtomically()
{
    const QString path = data("api-cache/deep/er/answer.kse");
    runSync(EncryptedStore::writeBytes(path, "first"));
    runSync(EncryptedStore::writeBytes(path, "second"));
    QCOMPARE(runSync(EncryptedStore::readBytes(path)), QByteArray("second"));
    // Listing the folder shows any temporary file left beside the target, whatever its name.
    QCOMPARE(QDir(data("api-cache/deep/er")).entryList(QDir::Files), QStringList{"answer.kse"});
    // "second" has 6 bytes and sealing adds a fixed 47, so the file has 53. A leftover of "first"
    // would give 52.
    QCOMPARE(QFileInfo(path).size(), 31 + 6 + 16);

    // A write that cannot happen reaches the caller, keeps the old file and
    // leaves no temporary file behind.
    QVERIFY_THROWS_EXCEPTION(SealedFileError, runSync(EncryptedStore::sealFile(data("missing"), path)));
    QCOMPARE(runSync(EncryptedStore::readBytes(path)), QByteArray("second"));
    const QString folder = data("api-cache/deep/er/folder.kse");
    // A folder with something in it cannot be replaced by a file, so the write has to fail at its
    // target and clean up after itself.
    writeFile(folder + "/inside", "x");
    QVERIFY_THROWS_EXCEPTION(SealedFileError, runSync(EncryptedStore::writeBytes(folder, "third")));
    QCOMPARE(QDir(data("api-cache/deep/er")).entryList(QDir::Files), QStringList{"answer.kse"});
}

void TestEncryptedStore::overlappingWritesOfOnePathBothLand()
{
    // Two writes of one path at once (two workers): each has a temporary
    // file of its own, so both succeed and the file is one of them, whole.
    const QString path = data("api-cache/same.kse");
    // Three MiB each, to give the two writes time to overlap. The seeds make the contents differ
    // in every byte, so a mixture would equal neither.
    const QByteArray first = pattern(3 << 20, 1);
    const QByteArray second = pattern(3 << 20, 2);
    // Which write ends last depends on timing, so several rounds give different orders a chance.
    for (int round = 0; round < 4; ++round) {
        auto both = [&]() -> QCoro::Task<> {
            // Both writes are started before either is awaited. Awaiting the first at once would
            // run them one after the other.
            auto a = EncryptedStore::writeBytes(path, first);
            auto b = EncryptedStore::writeBytes(path, second);
            co_await std::move(a);
            co_await std::move(b);
        };
        runSync(both());
        const auto stored = runSync(EncryptedStore::readBytes(path));
        QVERIFY(stored == first || stored == second);
    }
    // The source file is written only after this definition, which is fine because the body does
    // not run until files() is called.
    auto files = [&]() -> QCoro::Task<> {
        auto a = EncryptedStore::sealFile(m_dir->filePath("plain"), path);
        auto b = EncryptedStore::sealFile(m_dir->filePath("plain"), path);
        co_await std::move(a);
        co_await std::move(b);
    };
    writeFile(m_dir->filePath("plain"), first);
    runSync(files());
    // Both jobs seal the same source, so whichever ends last, there is only one right content.
    QCOMPARE(runSync(EncryptedStore::readBytes(path)), first);
    QCOMPARE(QDir(data("api-cache")).entryList(QDir::Files), QStringList{"same.kse"});
}

void TestEncryptedStore::filesStreamBothWays()
{
    const QByteArray plain = pattern(600000);
    writeFile(m_dir->filePath("video.mp4"), plain);
    const QString sealed = data("sent-media/video.mp4.kse");
    runSync(EncryptedStore::sealFile(m_dir->filePath("video.mp4"), sealed));
    QVERIFY(!QFile::exists(sealed + ".tmp"));
    // Reads back through the byte interface what the file interface sealed, so both must use the
    // same format.
    QCOMPARE(runSync(EncryptedStore::readBytes(sealed)), plain);

    // The folder "out" does not exist yet, so opening has to create it.
    QVERIFY(runSync(EncryptedStore::openFile(sealed, m_dir->filePath("out/video.mp4"))));
    QCOMPARE(readFile(m_dir->filePath("out/video.mp4")), plain);

    QByteArray damaged = readFile(sealed);
    // Flips a single bit and leaves the size alone, so the damage shows only when the content is
    // authenticated.
    damaged[40] = char(damaged[40] ^ 1);
    writeFile(sealed, damaged);
    LogCapture log;
    QVERIFY(!runSync(EncryptedStore::openFile(sealed, m_dir->filePath("out/damaged.mp4"))));
    QCOMPARE(
        log.count("encrypted store: " + sealed + " unreadable (LocalCipherException(authentication failed))"),
        1);
    // A failed opening must leave nothing at the target, since a caller could take part of a file
    // for the whole.
    QVERIFY(!QFile::exists(m_dir->filePath("out/damaged.mp4")));
    QVERIFY(!runSync(EncryptedStore::openFile(data("missing.kse"), m_dir->filePath("out/missing"))));

    // A missing source throws when sealing but gives false when opening, as shown just above.
    QVERIFY_THROWS_EXCEPTION(SealedFileError, runSync(EncryptedStore::sealFile(m_dir->filePath("missing"),
                                                                               data("downloads/m.kse"))));
    QVERIFY(!QFile::exists(data("downloads/m.kse.tmp")));
}

void TestEncryptedStore::plainCopiesAreMadeOncePerSource()
{
    const QString loose = m_dir->filePath("photo.jpg");
    // A path without the sealed suffix comes back unchanged. The file is never created here, so it
    // is not looked for either.
    QCOMPARE(runSync(EncryptedStore::plainCopyOf(loose)), loose);
    QVERIFY(EncryptedStore::isSealed("a/b.jpg.kse"));
    QVERIFY(!EncryptedStore::isSealed("a/b.jpg"));

    // Two sources with the same file name in different folders. Their copies must keep the name
    // users see and still not overwrite each other.
    const QString first = data("downloads/chat-1/photo.jpg.kse");
    const QString second = data("downloads/chat-2/photo.jpg.kse");
    runSync(EncryptedStore::writeBytes(first, "first photo"));
    runSync(EncryptedStore::writeBytes(second, "second photo"));

    const auto copyOne = runSync(EncryptedStore::plainCopyOf(first));
    const auto copyTwo = runSync(EncryptedStore::plainCopyOf(second));
    QVERIFY(copyOne && copyTwo);
    QCOMPARE(QFileInfo(*copyOne).fileName(), QString("photo.jpg"));
    QCOMPARE(QFileInfo(*copyTwo).fileName(), QString("photo.jpg"));
    QVERIFY(copyOne->startsWith(EncryptedStore::plainDirectoryFor() + "/"));
    QVERIFY(*copyOne != *copyTwo);
    QCOMPARE(readFile(*copyOne), QByteArray("first photo"));
    QCOMPARE(readFile(*copyTwo), QByteArray("second photo"));
    QCOMPARE(QDir(QFileInfo(*copyOne).absolutePath()).entryList(QDir::Files), QStringList{"photo.jpg"});

    // Made once: the second request reuses the copy without opening again.
    QFile::remove(first);
    // The source is gone by now, so the answer can only come from the copy made earlier.
    QCOMPARE(runSync(EncryptedStore::plainCopyOf(first)), copyOne);

    // Without the suffix these names leave nothing and a single dot, neither of which can name a
    // file.
    for (const QString name : {".kse", "..kse"})
        QCOMPARE(runSync(EncryptedStore::plainCopyOf(data("downloads/") + name)), std::nullopt);
    QCOMPARE(runSync(EncryptedStore::plainCopyOf(data("downloads/absent.jpg.kse"))), std::nullopt);
}

void TestEncryptedStore::plainCopiesStayInAPrivateFolder()
{
    runSync(EncryptedStore::writeBytes(data("downloads/doc.pdf.kse"), "document"));

    // The default place: the app's private per-user folder, mode 0700.
    EncryptedStore::setPlainDirectoryFor({});
    const QString userRoot = SecurePrivateFolder::defaultRoot();
    QCOMPARE(EncryptedStore::plainDirectoryFor(), userRoot + "/ks-plain");
    const auto copy = runSync(EncryptedStore::plainCopyOf(data("downloads/doc.pdf.kse")));
    QVERIFY(copy && copy->startsWith(userRoot + "/ks-plain/"));
    // Both levels are checked, because a private inner folder is little use if others can rename
    // or replace it from the folder above.
    QCOMPARE(modeOf(userRoot), 0700);
    QCOMPARE(modeOf(userRoot + "/ks-plain"), 0700);

    // Start empties it.
    runSync(EncryptedStore::init());
    // Plain copies are meant to last no longer than a session, so the start removes the one just
    // made.
    QVERIFY(!QFile::exists(*copy));

    // A folder someone else planted as a link is refused, and nothing lands behind it.
    const QString elsewhere = m_dir->filePath("elsewhere");
    QDir().mkpath(elsewhere);
    QVERIFY(QFile::link(elsewhere, m_dir->filePath("planted")));
    // The link is the parent and not the last part of the path, so looking only at the folder
    // itself would miss it.
    const QString planted = m_dir->filePath("planted/ks-plain");
    EncryptedStore::setPlainDirectoryFor([planted] { return planted; });
    QCOMPARE(runSync(EncryptedStore::plainCopyOf(data("downloads/doc.pdf.kse"))), std::nullopt);
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // Gives the wipe something to destroy if it went through the link.
    QDir(elsewhere).mkpath("ks-plain/keep");
    runSync(EncryptedStore::wipePlain());
    QVERIFY2(QDir(elsewhere + "/ks-plain/keep").exists(), "wipe must not follow a planted link");
}

void TestEncryptedStore::lanesAdmitTwoByteJobsAndOneFileJob()
{
    // Loads the key beforehand so that making it plays no part in the burst, neither by delaying
    // jobs nor by clearing folders.
    runSync(EncryptedStore::key());
    writeFile(m_dir->filePath("big"), pattern(3 << 20));
    // -1 is no possible count, so a value that was never sampled cannot pass.
    int pictureRunning = -1, pictureWaiting = -1, fileRunning = -1, fileWaiting = -1;
    auto burst = [&]() -> QCoro::Task<> {
        const QByteArray payload = pattern(2 << 20);
        auto a = EncryptedStore::writeBytes(data("image-cache/a.kse"), payload);
        auto b = EncryptedStore::writeBytes(data("image-cache/b.kse"), payload);
        auto c = EncryptedStore::writeBytes(data("image-cache/c.kse"), payload);
        auto f = EncryptedStore::sealFile(m_dir->filePath("big"), data("downloads/1.kse"));
        auto g = EncryptedStore::sealFile(m_dir->filePath("big"), data("downloads/2.kse"));
        // Sampled before the first co_await, while the jobs just started are still outstanding.
        // After it some places could already have been handed on.
        pictureRunning = EncryptedStore::pictureLane().running();
        pictureWaiting = EncryptedStore::pictureLane().waiting();
        fileRunning = EncryptedStore::fileLane().running();
        fileWaiting = EncryptedStore::fileLane().waiting();
        co_await std::move(a);
        co_await std::move(b);
        co_await std::move(c);
        co_await std::move(f);
        co_await std::move(g);
    };
    runSync(burst());
    // Three picture writes meet two places, so one waits; two file jobs meet one place, so one
    // waits. The lanes count separately, so the pictures do not take the place of a file.
    QCOMPARE(pictureRunning, 2);
    QCOMPARE(pictureWaiting, 1);
    QCOMPARE(fileRunning, 1);
    QCOMPARE(fileWaiting, 1);
    QCOMPARE(EncryptedStore::pictureLane().running(), 0);
    QCOMPARE(EncryptedStore::fileLane().running(), 0);
    // The third picture and the second file are the jobs that had to wait, so their sizes show
    // that waiting jobs are run in full.
    QCOMPARE(runSync(EncryptedStore::readBytes(data("image-cache/c.kse")))->size(), 2 << 20);
    QCOMPARE(runSync(EncryptedStore::readBytes(data("downloads/2.kse")))->size(), 3 << 20);
}

void TestEncryptedStore::laneHandsOnItsPlaceAfterAnError()
{
    CipherLane lane(1);
    QStringList order;
    bool failed = false;
    // Held in a named variable for as long as the lane may use it, since the coroutine reads its
    // captures again after the sleep.
    std::function<QCoro::Task<int>()> failing = [&]() -> QCoro::Task<int> {
        order << "fail start";
        // Suspends with the only place taken, so the second job really has to queue and the error
        // comes later, not from the call to run().
        co_await sleepMs(10);
        throw std::runtime_error("job failed");
    };
    std::function<QCoro::Task<int>()> next = [&]() -> QCoro::Task<int> {
        order << "next start";
        co_return 7;
    };
    int value = 0;
    auto both = [&]() -> QCoro::Task<> {
        auto first = lane.run(failing);
        auto second = lane.run(next);
        order << "both queued";
        try {
            // The exception is kept in the task and thrown again here, so it reaches the one who
            // awaits this job and not the next job in the lane.
            co_await std::move(first);
        } catch (const std::runtime_error &) {
            failed = true;
        }
        value = co_await std::move(second);
    };
    runSync(both());
    QVERIFY(failed);
    QCOMPARE(value, 7);
    // The first job starts inside run(), which gives "fail start". The second finds no place, so
    // "both queued" comes next, and "next start" follows only when the failed job has given its
    // place back.
    QCOMPARE(order, (QStringList{"fail start", "both queued", "next start"}));
    QCOMPARE(lane.running(), 0);
}

void TestEncryptedStore::forgetDropsTheKeyAndEverythingSealed()
{
    const QByteArray before = runSync(EncryptedStore::key());
    runSync(EncryptedStore::writeBytes(data("api-cache/a.kse"), "answer"));
    // Lies outside the data folder, so forget() does not delete it. It shows what happens to
    // sealed files kept elsewhere.
    const QString sealedElsewhere = m_dir->filePath("elsewhere/b.kse");
    runSync(EncryptedStore::writeBytes(sealedElsewhere, "kept by its owner"));
    runSync(EncryptedStore::writeBytes(data("downloads/c.txt.kse"), "download"));
    const auto copy = runSync(EncryptedStore::plainCopyOf(data("downloads/c.txt.kse")));
    QVERIFY(copy);
    // The media indexes name those files: the machine-wide one and each
    // account's, with a write left half done; a look-alike stays.
    const QStringList indexes = {"media-index.json", "media-index-u1.json", "media-index-u2.json",
                                 "media-index-u2.json.tmp"};
    for (const QString &name : indexes)
        writeFile(data(name), "{\"v\":2,\"paths\":{}}");
    writeFile(data("media-index-notes.txt"), "not an index");

    runSync(EncryptedStore::forget());
    QVERIFY(!m_backend->entries().contains("kestrano_local_data_key"));
    QVERIFY(!QDir(data("api-cache")).exists());
    // The plain copy must go too, as it holds the same content unsealed.
    QVERIFY(!QFile::exists(*copy));
    for (const QString &name : indexes)
        QVERIFY2(!QFile::exists(data(name)), qPrintable(name));
    QVERIFY(QFile::exists(data("media-index-notes.txt")));
    // The next session keeps files before anything asks for a key (a large
    // download stays unsealed); making the new key leaves them be.
    writeFile(data("downloads/u2/film.mp4"), "kept since");
    // The file still exists, but the key that sealed it is gone for good, so it reads as a miss.
    QCOMPARE(runSync(EncryptedStore::readBytes(sealedElsewhere)), std::nullopt);
    const QByteArray after = runSync(EncryptedStore::key());
    QVERIFY(after != before);
    QCOMPARE(QByteArray::fromBase64(m_backend->entries().value("kestrano_local_data_key").toLatin1()), after);
    QCOMPARE(readFile(data("downloads/u2/film.mp4")), QByteArray("kept since"));

    // A key lost between starts still takes what it had sealed.
    runSync(EncryptedStore::writeBytes(data("downloads/u2/photo.jpg.kse"), "sealed"));
    EncryptedStore::unloadKey();
    // Empties the keyring behind the store's back, without forget(), so the next start finds
    // sealed files and no key for them.
    m_backend->entries().clear();
    QVERIFY(runSync(EncryptedStore::key()) != after);
    // In this case the whole folder goes, the unsealed film included, whereas after forget() the
    // new key left it in place.
    QVERIFY(!QDir(data("downloads")).exists());
}

// The app's private folder: in the runtime folder when there is one; else
// under the shared temporary folder, where a name planted first by someone
// else (a file, a link to elsewhere) is passed over for a fresh folder
// instead of turning the app's features off.
void TestEncryptedStore::privateFolderCannotBeTakenByAnotherUser()
{
    // A base of its own lets the test plant files and links without touching the real runtime or
    // temporary folders.
    QTemporaryDir base;
    const QString runtime = base.filePath("runtime");
    const QString temporary = base.filePath("tmp");
    QVERIFY(QDir().mkpath(temporary) && QDir().mkpath(base.filePath("elsewhere")));
    // mkdir applies the process's umask, so the rights are set explicitly to 0700, owner only.
    QVERIFY(QDir().mkdir(runtime) &&
            QFile::setPermissions(runtime,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // The user's number keeps accounts apart in a shared folder: user 1000 gets "kestrano-1000".
    const QString usual = temporary + "/kestrano-" + QString::number(::getuid());
    // Uses lstat so that a link to a private folder does not pass as one.
    const auto privateFolder = [](const QString &path) {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
               (info.st_mode & 0777) == 0700;
    };

    QCOMPARE(SecurePrivateFolder::chooseRoot(runtime, temporary), runtime + "/kestrano");
    QVERIFY(privateFolder(runtime + "/kestrano"));
    QCOMPARE(SecurePrivateFolder::chooseRoot({}, temporary), usual);
    QVERIFY(privateFolder(usual));
    // Frees the usual name so that the loop below can plant something else under it.
    QVERIFY(QDir(usual).removeRecursively());

    // Each function reports whether planting worked, so a failed setup cannot pass as a good
    // result. The file object closes at once and leaves an empty file behind.
    const QList<std::function<bool()>> planted = {
        [&] { return QFile(usual).open(QIODevice::WriteOnly); },
        [&] { return QFile::link(base.filePath("elsewhere"), usual); },
    };
    for (const auto &plant : planted) {
        QVERIFY(plant());
        // A runtime path that does not exist is treated like none at all, so the choice falls to
        // the temporary folder.
        const QString chosen = SecurePrivateFolder::chooseRoot(base.filePath("no-runtime"), temporary);
        QVERIFY2(chosen.startsWith(usual + "-") && privateFolder(chosen), qPrintable(chosen));
        // For the link this removes the link and not its target, and it frees the name for the
        // next round.
        QVERIFY(QFile::remove(usual));
    }
    // Shows that no folder was created through the planted link.
    QVERIFY(QDir(base.filePath("elsewhere")).isEmpty());
}

// The two flags differ on purpose. A wrong or locked key leaves the files alone though they cannot
// be opened, while a keyring without a key leads to a new key, and making it clears them.
void TestEncryptedStore::readsStartedWhileTheKeyLoadsOpenAsTheKeyringAnswers_data()
{
    QTest::addColumn<QString>("keyring");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("filesKept");
    QTest::newRow("holds the key") << "key" << true << true;
    QTest::newRow("holds another key") << "other key" << false << true;
    QTest::newRow("holds no key") << "no key" << false << false;
    QTest::newRow("locked") << "locked" << false << true;
}

void TestEncryptedStore::readsStartedWhileTheKeyLoadsOpenAsTheKeyringAnswers()
{
    QFETCH(QString, keyring);
    QFETCH(bool, opens);
    QFETCH(bool, filesKept);
    // Three files sealed with the stored key: one more than the lane admits.
    const QByteArray key = runSync(EncryptedStore::key());
    const QStringList paths = {data("api-cache/a.kse"), data("api-cache/b.kse"), data("image-cache/c.kse")};
    // Each file holds its own path, so an answer handed to the wrong reader would be noticed.
    for (const QString &path : paths)
        runSync(EncryptedStore::writeBytes(path, path.toUtf8()));
    // Drops the key from memory so that the reads below start while it is being loaded. The
    // keyring is changed before anything asks again.
    EncryptedStore::unloadKey();
    if (keyring == "other key")
        m_backend->entries().insert("kestrano_local_data_key",
                                    QString::fromLatin1(QByteArray(32, 'o').toBase64()));
    else if (keyring == "no key")
        m_backend->entries().remove("kestrano_local_data_key");
    else if (keyring == "locked")
        m_backend->failReads(true);
    // Replaces only the way to the keyring. The memory behind it is the same, so the entries set
    // above and the counters still apply.
    SecureStore::setBackend(std::make_shared<SecureStoreThread>(
        [memory = m_backend] { return std::make_unique<ThreadedMemory>(memory); }));
    // The setup has already read the keyring, so only the difference counts.
    const int readsBefore = m_backend->readCount();

    // Atomic because files are opened on other threads while this one polls the count.
    std::atomic<int> opened{0};
    const auto counted = [&opened](QByteArray plain) {
        ++opened;
        return std::optional(std::move(plain));
    };
    std::vector<QCoro::Task<std::optional<QByteArray>>> reads;
    reads.push_back(EncryptedStore::readFileWith<QByteArray>(paths[0], counted));
    reads.push_back(EncryptedStore::readFileWith<QByteArray>(paths[1], counted));
    // This read does not go through the counting function, so the count stops at 2 even when all
    // three files open.
    reads.push_back(EncryptedStore::readBytes(paths[2]));
    if (opens) {
        // The UI thread stays away from its event loop: the lane's two
        // places still open their files once the keyring has answered.
        QDeadlineTimer deadline(kTestConditionLimitMs);
        // Sleeps without handling events, so the count can only rise if the key's arrival and the
        // opening do not need this thread. The deadline turns a hang into a failed check.
        while (opened < 2 && !deadline.hasExpired())
            QThread::msleep(1);
        QCOMPARE(opened.load(), 2);
    }
    for (int i = 0; i < paths.size(); ++i) {
        // runSync lets the event loop turn again, which gives the third read the chance to get its
        // place.
        const std::optional<QByteArray> read = runSync(std::move(reads[i]));
        QCOMPARE(read, opens ? std::optional(paths[i].toUtf8()) : std::nullopt);
    }
    QCOMPARE(opened.load(), opens ? 2 : 0);
    // One keyring read of the key for all of them.
    QCOMPARE(m_backend->readCount(), readsBefore + 1);
    for (const QString &path : paths)
        QCOMPARE(QFile::exists(path), filesKept);
    QCOMPARE(LocalKeyStatus::instance().unavailable(), keyring == "locked");
    // Skipped for the locked keyring, where there is no key to compare. With another key or a new
    // one the comparison has to be false.
    if (keyring != "locked")
        QCOMPARE(runSync(EncryptedStore::key()) == key, opens);
}

// Runs the tests with an event loop but without a GUI, which is enough for the coroutines and
// timers used here.
QTEST_GUILESS_MAIN(TestEncryptedStore)
#include "tst_encrypted_store.moc"
