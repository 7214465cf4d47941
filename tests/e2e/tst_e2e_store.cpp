// The secret-chat database: creation with its keys, refusals, transactions
// and the wipe of an account.
#include "SecretHarness.h"
#include "e2e/E2eStore.h"
#include "e2e/E2eStoreException.h"
#include "e2e/SqlQuery.h"

#include <QtCore/QFileInfo>

#include <sqlite3.h>

// A keyring that answers each read on a later turn of the event loop, as a
// slow one does.
class SlowKeyring : public SecureMemoryBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        co_await sleepMs(0);
        co_return co_await SecureMemoryBackend::read(key);
    }
};

class TestE2eStore : public QObject {
    Q_OBJECT

    QString failureOf(QCoro::Task<std::unique_ptr<E2eStore>> task)
    {
        try {
            runSync(std::move(task));
        } catch (const E2eStoreException &e) {
            return e.message();
        }
        return QStringLiteral("no error");
    }

private slots:
    void firstOpenCreatesKeysAndSchema()
    {
        SecretHarness h;
        QVERIFY(h.listen());
        const QString path = E2eStore::pathFor("u1");
        QVERIFY(path.endsWith("/secret-chats/u1.db"));
        std::unique_ptr<E2eStore> store = runSync(E2eStore::open("u1", path));
        QCOMPARE(QByteArray::fromBase64(h.secure->entries().value("e2e.u1.db_key").toLatin1()).size(),
                 qsizetype(32));
        QCOMPARE(QByteArray::fromBase64(h.secure->entries().value("e2e.u1.pickle_key").toLatin1()).size(),
                 32);
        QCOMPARE(store->pickleKey().size(), qsizetype(32));
        {
            // Statements left running would hold the connection's transaction open.
            SqlQuery version(store->db(), "PRAGMA user_version");
            QVERIFY(version.next());
            QCOMPARE(version.integer(0), qint64(1));
            SqlQuery mode(store->db(), "PRAGMA journal_mode");
            QVERIFY(mode.next());
            QCOMPARE(mode.text(0), QStringLiteral("wal"));
            QStringList names;
            SqlQuery tables(store->db(),
                            "SELECT name FROM sqlite_master WHERE type IN ('table', 'index') ORDER BY name");
            while (tables.next())
                names.append(tables.text(0));
            for (const char *name : {"kv", "olm_sessions", "olm_sessions_chat", "replay", "secret_chats",
                                     "secret_messages", "secret_messages_ts", "message_index"})
                QVERIFY2(names.contains(QLatin1String(name)), name);
        }
        store->setKv("k", "v");
        QCOMPARE(store->getKv("k").value_or("none"), QStringLiteral("v"));
        store->close();

        // The file is encrypted: plain SQLite text never shows.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("SQLite format 3"));

        std::unique_ptr<E2eStore> again = runSync(E2eStore::open("u1", path));
        QCOMPARE(again->getKv("k").value_or("none"), QStringLiteral("v"));
    }

    void unusableKeysAreRefused()
    {
        SecretHarness h;
        QVERIFY(h.listen());
        const QString path = E2eStore::pathFor("u1");
        runSync(E2eStore::open("u1", path))->close();
        const QString dbKey = h.secure->entries().value("e2e.u1.db_key");

        h.secure->entries().remove("e2e.u1.db_key");
        QCOMPARE(failureOf(E2eStore::open("u1", path)), QStringLiteral("keys for this store are missing"));
        h.secure->entries().insert("e2e.u1.db_key", QString::fromLatin1(QByteArray(31, 'k').toBase64()));
        QCOMPARE(failureOf(E2eStore::open("u1", path)), QStringLiteral("keys for this store are missing"));
        h.secure->entries().insert("e2e.u1.db_key", QString::fromLatin1(QByteArray(32, 'k').toBase64()));
        QCOMPARE(failureOf(E2eStore::open("u1", path)), QStringLiteral("wrong database key"));
        h.secure->entries().insert("e2e.u1.db_key", dbKey);
        QCOMPARE(failureOf(E2eStore::open("u1", path)), QStringLiteral("no error"));

        runSync(E2eStore::wipe("u1", path));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!h.secure->entries().contains("e2e.u1.db_key"));
    }

    // An account switch away and back while the keyring is slow opens the
    // same user's store twice at once: both must end with the one key pair
    // the file was made with.
    void twoFirstOpensOfOneUserShareOneKeyPair()
    {
        SecretHarness h;
        h.secure = std::make_shared<SlowKeyring>();
        QVERIFY(h.listen());
        const QString path = E2eStore::pathFor("u1");
        QCoro::Task<std::unique_ptr<E2eStore>> first = E2eStore::open("u1", path);
        QCoro::Task<std::unique_ptr<E2eStore>> second = E2eStore::open("u1", path);
        std::unique_ptr<E2eStore> a = runSync(std::move(first));
        a->setKv("k", "v");
        std::unique_ptr<E2eStore> b = runSync(std::move(second));
        QCOMPARE(b->pickleKey(), a->pickleKey());
        QCOMPARE(b->getKv("k").value_or("none"), QStringLiteral("v"));
        a->close();
        b->close();
        QCOMPARE(runSync(E2eStore::open("u1", path))->getKv("k").value_or("none"), QStringLiteral("v"));
    }

    void nestedTransactionsCommitOnceAndRollBackWhole()
    {
        SecretHarness h;
        QVERIFY(h.listen());
        std::unique_ptr<E2eStore> store = runSync(E2eStore::open("u1", E2eStore::pathFor("u1")));
        store->transaction([&] {
            store->setKv("a", "1");
            store->transaction([&] { store->setKv("b", "2"); });
            QVERIFY(!sqlite3_get_autocommit(store->db()));
        });
        QCOMPARE(store->getKv("b").value_or("none"), QStringLiteral("2"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, store->transaction([&] {
            store->setKv("c", "3");
            store->transaction([&] { store->setKv("d", "4"); });
            throw std::runtime_error("boom");
        }));
        QVERIFY(!store->getKv("c"));
        QVERIFY(!store->getKv("d"));
    }

    void wipeAccountRemovesEverythingAndNeverFails()
    {
        SecretHarness h;
        QVERIFY(h.listen());
        runSync(E2eStore::wipeAccount("never-here"));
        runSync(E2eStore::open("u1", E2eStore::pathFor("u1")))->close();
        QDir().mkpath(h.data.filePath("secret-media/u1/c1"));
        h.secure->failRemoves(true);
        runSync(E2eStore::wipeAccount("u1"));
        QVERIFY(!QFileInfo::exists(E2eStore::pathFor("u1")));
        QVERIFY(!QFileInfo::exists(h.data.filePath("secret-media/u1")));
        runSync(E2eStore::wipeAccount("../x"));
    }
};

QTEST_GUILESS_MAIN(TestE2eStore)
#include "tst_e2e_store.moc"
