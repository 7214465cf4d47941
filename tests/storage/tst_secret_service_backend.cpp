#include "TestUtil.h"
#include "core/storage/SecretServiceBackend.h"
#include "core/storage/SecureStore.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>
#include <QtDBus/QDBusVirtualObject>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <qt6keychain/keychain.h>

#include <csignal>

namespace {

using StringMap = QMap<QString, QString>;

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");

// Runs one job of the Qt keychain library to its end.
void runJob(QKeychain::Job &job)
{
    job.setAutoDelete(false);
    QSignalSpy finished(&job, &QKeychain::Job::finished);
    job.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
}

void keychainWrite(const QString &key, const QString &value)
{
    QKeychain::WritePasswordJob job(SecureStore::serviceName());
    job.setKey(key);
    job.setTextData(value);
    runJob(job);
    QVERIFY2(job.error() == QKeychain::NoError, qPrintable(job.errorString()));
}

// The value the Qt keychain library reads, or nullopt for "not found".
std::optional<QString> keychainRead(const QString &key)
{
    QKeychain::ReadPasswordJob job(SecureStore::serviceName());
    job.setKey(key);
    runJob(job);
    if (job.error() == QKeychain::EntryNotFound)
        return std::nullopt;
    if (job.error() != QKeychain::NoError)
        return QStringLiteral("error: ") + job.errorString();
    return job.textData();
}

QDBusMessage secretsCall(const QString &path, const QString &interface, const QString &method,
                         const QList<QVariant> &arguments)
{
    auto message = QDBusMessage::createMethodCall(kSecrets, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message);
}

// How one keyring item looks from the bus: its label and attributes.
struct StoredItem {
    QString label;
    StringMap attributes;
    bool operator==(const StoredItem &other) const = default;
};

QVariant itemProperty(const QDBusObjectPath &item, const QString &name)
{
    const QDBusMessage reply = secretsCall(item.path(), "org.freedesktop.DBus.Properties", "Get",
                                           {QStringLiteral("org.freedesktop.Secret.Item"), name});
    return qdbus_cast<QDBusVariant>(reply.arguments().value(0)).variant();
}

// Every item of the keyring kept under the app's service name for key.
QList<StoredItem> storedItems(const QString &key)
{
    const StringMap query{{"user", key}, {"server", SecureStore::serviceName()}};
    const QDBusMessage reply = secretsCall("/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                                           "SearchItems", {QVariant::fromValue(query)});
    QList<QDBusObjectPath> paths = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().value(0));
    paths += qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().value(1));
    QList<StoredItem> items;
    for (const auto &path : paths) {
        StoredItem item;
        item.label = itemProperty(path, "Label").toString();
        item.attributes = qdbus_cast<StringMap>(itemProperty(path, "Attributes"));
        items.append(item);
    }
    return items;
}

// Takes every call on the service path and its children and never answers:
// a keyring daemon that hangs.
class SilentService : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override { return QString(); }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override
    {
        ++calls;
        return true;
    }
    int calls = 0;
};

QString secretsOwner()
{
    return QDBusConnection::sessionBus().interface()->serviceOwner(kSecrets).value();
}

// Waits by the clock on the wall, not by counted steps: under a loaded machine
// the steps of a polling wait can add up long before the time has passed.
template <typename Ready> bool waitUntil(Ready ready, std::chrono::seconds limit)
{
    const QDeadlineTimer deadline(limit);
    while (!ready()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

template <typename T> QString errorOf(QCoro::Task<T> task)
{
    try {
        runSync(std::move(task));
    } catch (const SecureStoreException &error) {
        return error.toString();
    }
    return QString();
}

} // namespace

class TestSecretServiceBackend : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void entriesStayReadableBothWays_data();
    void entriesStayReadableBothWays();
    void overwriteAndRemove();
    void readRacingARemoveIsValueOrAbsent();
    void wipeReachesEntriesOfEarlierVersions();
    void hungServiceTimesOut_data();
    void hungServiceTimesOut();
    // Last: it replaces the session's keyring daemon.
    void restartedServiceGetsANewSession();
    void cleanupTestCase();

private:
    QStringList m_written;
    QProcess m_keyring;
};

void TestSecretServiceBackend::initTestCase()
{
    qDBusRegisterMetaType<StringMap>();
}

void TestSecretServiceBackend::cleanup()
{
    SecretServiceBackend backend(SecureStore::serviceName());
    for (const auto &key : m_written)
        runSync(backend.remove(key));
    m_written.clear();
}

void TestSecretServiceBackend::entriesStayReadableBothWays_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("ascii") << QStringLiteral("a1b2c3d4e5f6 \"quoted\" \\ /");
    QTest::newRow("non-ascii") << QString::fromUtf8("Grüße, Ωμέγα, 鍵 ✓ 🔑");
    QTest::newRow("empty") << QString();
    // Longer than one cipher block and not a multiple of it.
    QTest::newRow("long") << QString::fromUtf8("ключ-").repeated(300);
}

void TestSecretServiceBackend::entriesStayReadableBothWays()
{
    QFETCH(QString, value);
    const QString older = QStringLiteral("kestrano_test_written_before");
    const QString newer = QStringLiteral("kestrano_test_written_now");
    m_written = {older, newer};
    SecretServiceBackend backend(SecureStore::serviceName());

    // What an earlier version stored is read back, and the other way round.
    keychainWrite(older, value);
    QCOMPARE(runSync(backend.read(older)), std::optional<QString>(value));
    runSync(backend.write(newer, value));
    QCOMPARE(keychainRead(newer), std::optional<QString>(value));

    // Both items look the same on the bus, so replacing one finds the other.
    const QList<StoredItem> before = storedItems(older);
    QCOMPARE(before.size(), 1);
    const QList<StoredItem> ours = storedItems(newer);
    QCOMPARE(ours.size(), 1);
    StoredItem expected = before.first();
    expected.attributes["user"] = newer;
    QCOMPARE(ours.first(), expected);
    QCOMPARE(ours.first().attributes.value("type"), QStringLiteral("plaintext"));

    runSync(backend.write(older, value + "!"));
    QCOMPARE(storedItems(older).size(), 1);
    QCOMPARE(keychainRead(older), std::optional<QString>(value + "!"));
}

void TestSecretServiceBackend::overwriteAndRemove()
{
    const QString key = QStringLiteral("kestrano_test_replace");
    m_written = {key};
    SecretServiceBackend backend(SecureStore::serviceName());
    runSync(backend.write(key, "first"));
    runSync(backend.write(key, "second"));
    QCOMPARE(runSync(backend.read(key)), std::optional<QString>("second"));
    QCOMPARE(storedItems(key).size(), 1);

    runSync(backend.remove(key));
    QCOMPARE(runSync(backend.read(key)), std::nullopt);
    QCOMPARE(keychainRead(key), std::nullopt);
    // A key that is not there is removed quietly, and stays unread.
    runSync(backend.remove(key));
    runSync(backend.remove("kestrano_test_never_written"));
    QCOMPARE(runSync(backend.read("kestrano_test_never_written")), std::nullopt);
}

void TestSecretServiceBackend::readRacingARemoveIsValueOrAbsent()
{
    // A start reads a key while a sign-out left over from last time removes
    // it: the read sees the value or nothing, never an error.
    const QString key = QStringLiteral("kestrano_test_race");
    m_written = {key};
    SecretServiceBackend backend(SecureStore::serviceName());
    for (int round = 0; round < 5; ++round) {
        runSync(backend.write(key, "value"));
        auto both = [&]() -> QCoro::Task<std::optional<QString>> {
            // The delete goes out between the read's search and its fetch.
            auto removing = backend.remove(key);
            auto reading = backend.read(key);
            auto value = co_await std::move(reading);
            co_await std::move(removing);
            co_return value;
        };
        const std::optional<QString> seen = runSync(both());
        QVERIFY(!seen || *seen == "value");
        QCOMPARE(runSync(backend.read(key)), std::nullopt);
    }
}

void TestSecretServiceBackend::wipeReachesEntriesOfEarlierVersions()
{
    // An entry of a fixed key written before the index existed, beside one
    // written now (indexed).
    keychainWrite("kestrano_accounts", "[1]");
    SecretServiceBackend backend(SecureStore::serviceName());
    runSync(backend.write("e2e.7.db_key", "k"));
    QVERIFY(keychainRead(SecretServiceBackend::indexKey()).value_or(QString()).contains("\"e2e.7.db_key\""));

    SecretServiceBackend later(SecureStore::serviceName());
    runSync(later.wipe());
    QCOMPARE(keychainRead("kestrano_accounts"), std::nullopt);
    QCOMPARE(keychainRead("e2e.7.db_key"), std::nullopt);
    QCOMPARE(keychainRead(SecretServiceBackend::indexKey()), std::nullopt);
    QCOMPARE(storedItems("e2e.7.db_key").size(), 0);
}

void TestSecretServiceBackend::hungServiceTimesOut_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("error");
    QTest::newRow("read") << "read"
                          << "SecureStoreException(read: timed out)";
    QTest::newRow("write") << "write"
                           << "SecureStoreException(write: timed out)";
    QTest::newRow("remove") << "remove"
                            << "SecureStoreException(delete: timed out)";
    QTest::newRow("wipe") << "wipe"
                          << "SecureStoreException(read: timed out)";
}

void TestSecretServiceBackend::hungServiceTimesOut()
{
    QFETCH(QString, operation);
    QFETCH(QString, error);
    const QString name = QStringLiteral("org.kestrano.test.HungSecrets");
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "hung-secrets");
    SilentService service;
    QVERIFY(bus.registerVirtualObject("/org/freedesktop/secrets", &service, QDBusConnection::SubPath));
    QVERIFY(bus.registerService(name));

    const std::chrono::milliseconds timeout(300);
    SecretServiceBackend backend(SecureStore::serviceName(), timeout, name);
    QElapsedTimer clock;
    clock.start();
    QString failure;
    if (operation == "read") {
        failure = errorOf(backend.read("kestrano_local_data_key"));
    } else if (operation == "write") {
        failure = errorOf(backend.write("kestrano_local_data_key", "v"));
    } else if (operation == "remove") {
        failure = errorOf(backend.remove("kestrano_local_data_key"));
    } else {
        failure = errorOf(backend.wipe());
    }
    QCOMPARE(failure, error);
    QVERIFY(service.calls >= 1);
    // Our own limit ended the wait, not the bus's (25 s).
    QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));

    bus.unregisterService(name);
    bus.unregisterObject("/org/freedesktop/secrets", QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus("hung-secrets");
}

void TestSecretServiceBackend::restartedServiceGetsANewSession()
{
    const QString key = QStringLiteral("kestrano_test_restart");
    m_written = {key};
    SecretServiceBackend backend(SecureStore::serviceName());
    runSync(backend.write(key, "before"));
    const QString owner = secretsOwner();
    QVERIFY(!owner.isEmpty());

    // The daemon goes away and a new one takes the keyring over; the session died
    // with the old one. The old one is stopped first rather than replaced: a
    // replacing daemon hands the name over on its own schedule, which under load
    // outlasted any sensible wait.
    const uint pid = QDBusConnection::sessionBus().interface()->servicePid(kSecrets).value();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
    QVERIFY(waitUntil([] { return secretsOwner().isEmpty(); }, std::chrono::seconds(120)));
    m_keyring.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
    QVERIFY(m_keyring.waitForStarted());
    m_keyring.write("\n");
    m_keyring.closeWriteChannel();
    QVERIFY(waitUntil([&] { return !secretsOwner().isEmpty() && secretsOwner() != owner; },
                      std::chrono::seconds(120)));

    QCOMPARE(runSync(backend.read(key)), std::optional<QString>("before"));
    runSync(backend.write(key, "after"));
    SecretServiceBackend fresh(SecureStore::serviceName());
    QCOMPARE(runSync(fresh.read(key)), std::optional<QString>("after"));
}

void TestSecretServiceBackend::cleanupTestCase()
{
    if (m_keyring.state() != QProcess::NotRunning) {
        m_keyring.terminate();
        m_keyring.waitForFinished(10000);
    }
}

QTEST_GUILESS_MAIN(TestSecretServiceBackend)
#include "tst_secret_service_backend.moc"
