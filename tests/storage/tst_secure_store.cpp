/*
 * Checks that stored secrets are kept, moved out of the preferences, wiped and reported as errors
 * when the store cannot be reached. Calls go through the static SecureStore to whichever backend
 * setBackend last installed: with nullptr that is the session's keyring, otherwise an in-memory
 * backend told to fail, or SecureStoreThread around a backend defined here. Because that choice is
 * shared by the whole process, it is reset before and after each test. Two tests start this same
 * program again as a child process, since they need a broken environment or a real application
 * exit.
 */
#include "TestUtil.h"
#include "core/AppExit.h"
#include "core/config/Preferences.h"
#include "core/storage/SecretServiceBackend.h"
#include "core/storage/SecureMemoryBackend.h"
#include "core/storage/SecureStore.h"
#include "core/storage/SecureStoreThread.h"

#include <QCoro/QCoroTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtTest/QTest>

#include <atomic>

namespace {

// Collects the log lines written while it lives.
class LogCapture {
public:
    LogCapture()
    {
        // The lines are static, so a new capture starts empty but also drops what an earlier one
        // held. Use one capture at a time.
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return s_lines; }
    // Matches the start of a line only: "secure store" counts "secure store: could not wipe: ..."
    // but not a line that mentions it further on.
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const auto &line : s_lines)
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    // Static because qInstallMessageHandler takes a plain function pointer, which is also why the
    // lines cannot be members of the object. Messages are kept here and not passed on to the
    // previous handler.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        s_lines.append(message);
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

void setPreference(const QString &key, const QString &value)
{
    auto settings = Preferences::open();
    settings->setValue(key, value);
}

std::optional<QString> preference(const QString &key)
{
    auto settings = Preferences::open();
    return Preferences::readString(*settings, key);
}

// With migrate left at false the read moves nothing, so tests can use it to look at the store
// without changing what they check.
std::optional<QString> readSecure(const QString &key, bool migrate = false)
{
    return runSync(SecureStore::read(key, migrate));
}

// The error text of a SecureStore::read that fails, or "" when it succeeds.
QString readError(const QString &key)
{
    try {
        readSecure(key);
    } catch (const SecureStoreException &e) {
        return e.toString();
    }
    return QString();
}

// A backend that notes the thread it is made, used and destroyed on, and
// waits on its own thread's event loop before each answer, as a keyring's
// round trip does.
class ThreadProbe : public SecureStoreBackend {
public:
    // Lives apart from the probe and is held by the test too, because destroyedOn is written by
    // the probe's destructor and read after the probe is gone. The fields are atomic since the
    // backend's thread writes them while the test's thread reads them.
    struct Seen {
        std::atomic<QThread *> madeOn{nullptr};
        std::atomic<QThread *> usedOn{nullptr};
        std::atomic<QThread *> destroyedOn{nullptr};
        std::atomic<int> answered{0};
    };
    explicit ThreadProbe(std::shared_ptr<Seen> seen) : m_seen(std::move(seen))
    {
        m_seen->madeOn = QThread::currentThread();
    }
    ~ThreadProbe() override { m_seen->destroyedOn = QThread::currentThread(); }

    // Keys and values are taken by value: the coroutine suspends in roundTrip, and a reference
    // could dangle by the time it resumes.
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        co_await roundTrip();
        // Thrown after the wait, so the exception leaves a coroutine that has already been
        // suspended once. Such a call does not count as answered.
        if (key == QLatin1String("locked"))
            throw SecureStoreException(QStringLiteral("org.freedesktop.Secret.Error.IsLocked"));
        // Stays nullopt unless the key is there, which keeps a stored empty string distinct from
        // an absent entry.
        std::optional<QString> value;
        if (m_entries.contains(key))
            value = m_entries.value(key);
        ++m_seen->answered;
        co_return value;
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        co_await roundTrip();
        m_entries.insert(key, value);
        ++m_seen->answered;
    }
    QCoro::Task<> remove(QString key) override
    {
        co_await roundTrip();
        m_entries.remove(key);
        ++m_seen->answered;
    }
    QCoro::Task<> wipe() override
    {
        co_await roundTrip();
        m_entries.clear();
        ++m_seen->answered;
    }

private:
    // Notes the thread before suspending, so usedOn holds the thread the latest call started on.
    // The sleep ends through a timer, so the call can only finish if that thread runs an event
    // loop.
    QCoro::Task<> roundTrip()
    {
        m_seen->usedOn = QThread::currentThread();
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    }

    std::shared_ptr<Seen> m_seen;
    // Has no lock, which relies on all calls running on one thread.
    QHash<QString, QString> m_entries;
};

// A keyring that never answers.
class SilentKeyring : public SecureStoreBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString) override
    {
        // Suspends instead of blocking, so the thread's event loop stays free to be told to quit.
        // An hour is far beyond the 30 seconds the parent test gives its child.
        co_await QCoro::sleepFor(std::chrono::hours(1));
        co_return std::nullopt;
    }
    QCoro::Task<> write(QString, QString) override { co_await QCoro::sleepFor(std::chrono::hours(1)); }
    QCoro::Task<> remove(QString) override { co_await QCoro::sleepFor(std::chrono::hours(1)); }
    QCoro::Task<> wipe() override { co_await QCoro::sleepFor(std::chrono::hours(1)); }
};

// Set only in the environment of the child processes. A test that finds it non-empty plays the
// child's part and returns, which also keeps a child from starting children of its own.
const QString kChildEnv = QStringLiteral("KESTRANO_SECURE_STORE_CHILD");

} // namespace

class TestSecureStore : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void keyringKeepsReplacesAndRemovesValues();
    void migratesFromPreferences_data();
    void migratesFromPreferences();
    void wipeReachesEveryEntryAndSparesPreferences();
    void unreadableStoreIsAnErrorNeverAbsent();
    void failedMoveKeepsThePreferencesCopy();
    void removeAndWipeOnlyLogFailures();
    void keyringWithoutServiceIsAnError();
    void threadedBackendKeepsValuesAndErrors();
    void threadedBackendAnswersWhileTheUiThreadIsBusy();
    void callsStillWaitingWhenTheAppEndsAreAnswered();

private:
    // Keys to delete from the keyring after the test. Tests fill it before their first write, so a
    // check that fails halfway still leaves nothing behind.
    QStringList m_written;
};

void TestSecureStore::init()
{
    SecureStore::setBackend(nullptr);
}

void TestSecureStore::cleanup()
{
    // Must come before the removals: a test may end with a failing or in-memory backend installed,
    // and the keys would then be removed from that one instead of the keyring.
    SecureStore::setBackend(nullptr);
    for (const auto &key : m_written)
        runSync(SecureStore::remove(key));
    m_written.clear();
}

void TestSecureStore::keyringKeepsReplacesAndRemovesValues()
{
    // A child may run without a reachable session bus, and then there is no keyring to check.
    if (!qEnvironmentVariableIsEmpty(kChildEnv.toUtf8()))
        QSKIP("child run");
    m_written = {"kestrano_test_value"};
    QCOMPARE(readSecure("kestrano_test_value"), std::nullopt);
    runSync(SecureStore::write("kestrano_test_value", QString::fromUtf8("first ✓ \"quoted\"")));
    QCOMPARE(readSecure("kestrano_test_value"), QString::fromUtf8("first ✓ \"quoted\""));
    runSync(SecureStore::write("kestrano_test_value", "second"));
    QCOMPARE(readSecure("kestrano_test_value"), QString("second"));
    runSync(SecureStore::remove("kestrano_test_value"));
    QCOMPARE(readSecure("kestrano_test_value"), std::nullopt);
    // Removing what is not there is quiet.
    LogCapture log;
    // A failed remove is logged and not thrown, so the absence of a log line is what shows that it
    // went quietly.
    runSync(SecureStore::remove("kestrano_test_value"));
    QCOMPARE(log.count("secure store"), 0);
}

// Each row gives the starting state and what must hold after one read. A value in the secure store
// wins, and the preferences copy then stays even with migrate on. With only a preferences copy,
// migrate returns "plain" and moves it; without migrate the read answers nullopt and leaves the
// copy alone.
void TestSecureStore::migratesFromPreferences_data()
{
    QTest::addColumn<bool>("inSecure");
    QTest::addColumn<bool>("migrate");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::addColumn<bool>("prefsKeepCopy");
    QTest::addColumn<std::optional<QString>>("secureAfter");
    QTest::newRow("both stores") << true << true << std::optional<QString>("secure") << true
                                 << std::optional<QString>("secure");
    QTest::newRow("only preferences, moved")
        << false << true << std::optional<QString>("plain") << false << std::optional<QString>("plain");
    QTest::newRow("only preferences, no move")
        << false << false << std::optional<QString>() << true << std::optional<QString>();
}

void TestSecureStore::migratesFromPreferences()
{
    QFETCH(bool, inSecure);
    QFETCH(bool, migrate);
    QFETCH(std::optional<QString>, expected);
    QFETCH(bool, prefsKeepCopy);
    QFETCH(std::optional<QString>, secureAfter);
    const QString key = "kestrano_test_migrate";
    m_written = {key};
    runSync(SecureStore::remove(key));
    if (inSecure)
        runSync(SecureStore::write(key, "secure"));
    // Set after the remove above, because SecureStore::remove deletes the preferences copy of the
    // key as well.
    setPreference(key, "plain");

    QCOMPARE(readSecure(key, migrate), expected);
    QCOMPARE(preference(key).has_value(), prefsKeepCopy);
    // Reads without migrate, so this check cannot itself cause the move it looks for.
    QCOMPARE(readSecure(key), secureAfter);
}

// Works on the session's keyring, so entries stored there under the app's service name are wiped
// too, not just the four written here.
void TestSecureStore::wipeReachesEveryEntryAndSparesPreferences()
{
    const QStringList keys = {"kestrano_local_data_key", "kestrano_accounts", "e2e.42.db_key",
                              "e2e.42.pickle_key"};
    for (const auto &key : keys)
        runSync(SecureStore::write(key, "value of " + key));
    setPreference("kestrano_signed_in_here", "true");

    // A later start has no memory of what this one wrote: only the keyring's index.
    SecureStore::setBackend(std::make_shared<SecretServiceBackend>(SecureStore::serviceName()));
    LogCapture log;
    runSync(SecureStore::wipe());
    // wipe logs its failures and does not throw them, so without this check a failed wipe would
    // show up only as leftover entries below.
    QCOMPARE(log.count("secure store"), 0);

    // Reads back through another backend than the one that wiped, so the result comes from the
    // keyring and not from anything that backend remembers.
    SecureStore::setBackend(nullptr);
    for (const auto &key : keys)
        QCOMPARE(readSecure(key), std::nullopt);
    QCOMPARE(readSecure(SecretServiceBackend::indexKey()), std::nullopt);
    QCOMPARE(preference("kestrano_signed_in_here"), QString("true"));
}

void TestSecureStore::unreadableStoreIsAnErrorNeverAbsent()
{
    auto backend = std::make_shared<SecureMemoryBackend>();
    backend->setFailureCause("locked");
    backend->failReads(true);
    SecureStore::setBackend(backend);
    setPreference("kestrano_test_locked", "plain");

    QCOMPARE(readError("kestrano_test_locked"), QStringLiteral("SecureStoreException(locked)"));
    // Nothing moves or falls back to the preferences copy.
    QVERIFY_THROWS_EXCEPTION(SecureStoreException, readSecure("kestrano_test_locked", true));
    // The failed read had migrate on. Taking the error for "absent" would have led to a write of
    // the preferences copy, and the count would no longer be 0.
    QCOMPARE(backend->writeCount(), 0);
    QCOMPARE(preference("kestrano_test_locked"), QString("plain"));

    backend->failReads(false);
    backend->failWrites(true);
    // A failed write reaches the caller as an exception, unlike a failed remove or wipe, which are
    // only logged.
    QVERIFY_THROWS_EXCEPTION(SecureStoreException, runSync(SecureStore::write("k", "v")));
    // Clears the preferences entry set above, as this test does not list its key in m_written.
    runSync(SecureStore::remove("kestrano_test_locked"));
}

void TestSecureStore::failedMoveKeepsThePreferencesCopy()
{
    auto backend = std::make_shared<SecureMemoryBackend>();
    backend->failWrites(true);
    SecureStore::setBackend(backend);
    setPreference("kestrano_test_move", "plain");

    // The second round shows that the first failure left the copy usable. The capture is made
    // inside the loop, so each round expects 1 line; one shared capture would hold 2 after the
    // second.
    for (int attempt = 0; attempt < 2; ++attempt) {
        LogCapture log;
        QCOMPARE(readSecure("kestrano_test_move", true), QString("plain"));
        QCOMPARE(log.count("secure store: could not move kestrano_test_move: SecureStoreException("), 1);
        QCOMPARE(preference("kestrano_test_move"), QString("plain"));
    }
    // Once the store works again, the next read completes the move.
    backend->failWrites(false);
    QCOMPARE(readSecure("kestrano_test_move", true), QString("plain"));
    QCOMPARE(backend->entries().value("kestrano_test_move"), QString("plain"));
    QCOMPARE(preference("kestrano_test_move"), std::nullopt);
}

void TestSecureStore::removeAndWipeOnlyLogFailures()
{
    auto backend = std::make_shared<SecureMemoryBackend>();
    // Placed straight into the backend's entries, so the setup does not depend on
    // SecureStore::write.
    backend->entries().insert("kestrano_test_remove", "secure");
    backend->failRemoves(true);
    SecureStore::setBackend(backend);
    setPreference("kestrano_test_remove", "plain");
    setPreference("kestrano_signed_in_here", "true");

    LogCapture log;
    runSync(SecureStore::remove("kestrano_test_remove"));
    runSync(SecureStore::wipe());
    QCOMPARE(log.count("secure store: could not delete kestrano_test_remove: SecureStoreException("), 1);
    QCOMPARE(log.count("secure store: could not wipe: SecureStoreException("), 1);
    // The preferences copy goes even though the backend refused the delete.
    QCOMPARE(preference("kestrano_test_remove"), std::nullopt);
    QCOMPARE(preference("kestrano_signed_in_here"), QString("true"));
}

void TestSecureStore::keyringWithoutServiceIsAnError()
{
    // Runs itself again with no reachable session bus: the real keyring
    // backend must fail with an error, not answer "no entry".
    if (!qEnvironmentVariableIsEmpty(kChildEnv.toUtf8())) {
        // The child's part. init has installed the default backend, so this read heads for the
        // keyring over a bus address that leads nowhere.
        const QString error = readError("kestrano_local_data_key");
        std::printf("child read error: %s\n", qPrintable(error));
        std::fflush(stdout);
        QVERIFY2(error.startsWith("SecureStoreException("), qPrintable(error));
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildEnv, "1");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrano-bus");
    child.setProcessEnvironment(env);
    // Joins the child's standard output and error, so readAll returns both and a failed check
    // below can show the whole run.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Naming the function makes Qt Test run only this test in the child.
    child.start(QCoreApplication::applicationFilePath(), {"keyringWithoutServiceIsAnError"});
    QVERIFY(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    // A Qt Test program exits with its number of failed tests, so 0 means the child's own check
    // held too.
    QVERIFY2(child.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("child read error: SecureStoreException("), output.constData());
}

void TestSecureStore::threadedBackendKeepsValuesAndErrors()
{
    auto seen = std::make_shared<ThreadProbe::Seen>();
    auto threaded =
        std::make_shared<SecureStoreThread>([seen] { return std::make_unique<ThreadProbe>(seen); });
    SecureStore::setBackend(threaded);
    // Nothing is made before the first call.
    QCOMPARE(seen->madeOn.load(), nullptr);

    QCOMPARE(readSecure("k"), std::nullopt);
    runSync(SecureStore::write("k", QString::fromUtf8("value ✓")));
    QCOMPARE(readSecure("k"), QString::fromUtf8("value ✓"));
    runSync(SecureStore::removeChecked("k"));
    QCOMPARE(readSecure("k"), std::nullopt);
    // An error crosses back as itself, cause and all; it is never "absent".
    QCOMPARE(readError("locked"),
             QStringLiteral("SecureStoreException(org.freedesktop.Secret.Error.IsLocked)"));

    // Calls started one after another without waiting still start in order:
    // the write is in before the read.
    QCoro::Task<> written = SecureStore::write("ordered", "in");
    QCoro::Task<std::optional<QString>> read = SecureStore::read("ordered");
    runSync(std::move(written));
    QCOMPARE(runSync(std::move(read)), QString("in"));

    QThread *ui = QThread::currentThread();
    QVERIFY(seen->madeOn.load() != nullptr);
    QVERIFY(seen->madeOn.load() != ui);
    QCOMPARE(seen->usedOn.load(), seen->madeOn.load());
    // The backend goes on its own thread with the last holder: the last call
    // may still be letting go of it there after its answer reached this one.
    SecureStore::setBackend(nullptr);
    // The test's own pointer is the other holder. Without this reset the backend would outlive the
    // wait below.
    threaded.reset();
    QTRY_COMPARE(seen->destroyedOn.load(), seen->madeOn.load());
}

void TestSecureStore::threadedBackendAnswersWhileTheUiThreadIsBusy()
{
    auto seen = std::make_shared<ThreadProbe::Seen>();
    auto threaded =
        std::make_shared<SecureStoreThread>([seen] { return std::make_unique<ThreadProbe>(seen); });
    runSync(threaded->write("k", "v"));
    // The write has been counted, so this is 1, and the read below has to bring it to 2.
    const int before = seen->answered;

    // The UI thread starts a read and then does not return to its event
    // loop: the backend's round trip still finishes.
    QCoro::Task<std::optional<QString>> read = threaded->read("k");
    QDeadlineTimer deadline(10000);
    // msleep runs no events on this thread, so the count can only rise if the backend's thread
    // finishes the read alone. The deadline turns a hang into a failed comparison after 10
    // seconds.
    while (seen->answered == before && !deadline.hasExpired())
        QThread::msleep(1);
    QCOMPARE(seen->answered.load(), before + 1);
    QCOMPARE(runSync(std::move(read)), QString("v"));
}

void TestSecureStore::callsStillWaitingWhenTheAppEndsAreAnswered()
{
    // Runs itself again: the child leaves a keyring call unanswered, with a
    // worker waiting on it (as a sealed read at start does), and ends. It
    // must exit, its worker having heard that the keyring's thread ended.
    if (!qEnvironmentVariableIsEmpty(kChildEnv.toUtf8())) {
        // Drained as the application goes, after the keyring's thread (handed
        // over later) has ended.
        QThreadPool &pool = AppExit::drainedPool(1);
        auto threaded = std::make_shared<SecureStoreThread>([] { return std::make_unique<SilentKeyring>(); });
        // readAnswer gives a QFuture and not a coroutine task, so a pool thread without an event
        // loop can block on it.
        const QFuture<SecureStoreAnswer> answer = threaded->readAnswer("k");
        // Captures the future by value, because this function returns while the worker is still
        // waiting.
        const QFuture<void> waiting = QtConcurrent::run(&pool, [answer]() {
            // Captured values are const in this lambda and waitForFinished is not a const method,
            // hence the copy. Copies of a QFuture share one result.
            QFuture<SecureStoreAnswer> heard = answer;
            heard.waitForFinished();
            std::printf("worker heard: %s\n", heard.result().error ? "an error" : "an answer");
            std::fflush(stdout);
        });
        QVERIFY(!waiting.isFinished());
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildEnv, "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"callsStillWaitingWhenTheAppEndsAreAnswered"});
    // Kept in a variable and not checked at once, so that a hanging child is killed and its output
    // read before the checks below report it.
    const bool ended = child.waitForFinished(30000);
    if (!ended)
        child.kill();
    const QByteArray output = child.readAll();
    QVERIFY2(ended, output.constData());
    QVERIFY2(child.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("worker heard: an error"), output.constData());
}

// Provides a QCoreApplication without a GUI, which the event loop, the timers and
// applicationFilePath all need.
QTEST_GUILESS_MAIN(TestSecureStore)
#include "tst_secure_store.moc"
