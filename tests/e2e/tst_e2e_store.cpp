// The secret-chat database: creation with its keys, refusals, transactions
// and the wipe of an account.
#include "SecretHarness.h"
#include "e2e/E2eStore.h"
#include "e2e/E2eStoreException.h"
#include "e2e/SqlQuery.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cstdio>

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

// Every row of the query's first column.
QStringList column(E2eStore &store, const char *sql)
{
    QStringList values;
    SqlQuery query(store.db(), sql);
    while (query.next())
        values.append(query.text(0));
    return values;
}

// How SQLite would run a query: the details of its plan, one line each.
QString plan(E2eStore &store, const QByteArray &sql)
{
    QStringList details;
    const QByteArray text = "EXPLAIN QUERY PLAN " + sql;
    SqlQuery query(store.db(), text.constData());
    while (query.next())
        details.append(query.text(3));
    return details.join(QLatin1Char('\n'));
}

// The tables of the first schema that its upgrade changes or reads, with a
// row in each, as that schema left them.
void writeFirstSchemaStore(const QString &path, const QByteArray &databaseKey)
{
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    const QByteArray sql = "PRAGMA key = \"x'" + databaseKey.toHex() + "'\";" + R"sql(
PRAGMA journal_mode = WAL;
CREATE TABLE kv (k TEXT PRIMARY KEY, v TEXT NOT NULL);
CREATE TABLE olm_sessions (session_id TEXT PRIMARY KEY, chat_id TEXT NOT NULL, pickle TEXT NOT NULL,
                           last_used INTEGER NOT NULL);
CREATE INDEX olm_sessions_chat ON olm_sessions (chat_id, last_used);
CREATE TABLE replay (chat_id TEXT NOT NULL, message_id TEXT NOT NULL, PRIMARY KEY (chat_id, message_id));
INSERT INTO kv VALUES ('owner', 'u1/pc');
INSERT INTO olm_sessions VALUES ('s1', 'c1', 'pickled', 5);
INSERT INTO replay VALUES ('c1', 'm1'), ('c1', 'm2 🚉');
PRAGMA user_version = 1;
)sql";
    QCOMPARE(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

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
            QCOMPARE(version.integer(0), qint64(2));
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

    // A store written by an earlier version (its first schema) opens with
    // every row kept, brought to the schema whose commits touch fewer pages.
    void olderStoreIsUpgradedWithItsRows()
    {
        SecretHarness h;
        QVERIFY(h.listen());
        const QString path = E2eStore::pathFor("u1");
        QDir().mkpath(QFileInfo(path).absolutePath());
        const E2eKeys keys{QByteArray(32, 'd'), QByteArray(32, 'p')};
        writeFirstSchemaStore(path, keys.databaseKey);

        for (int open = 0; open < 2; ++open) {
            std::unique_ptr<E2eStore> store = E2eStore::openWithKeys(path, keys);
            QCOMPARE(column(*store, "PRAGMA user_version"), QStringList({"2"}));
            // A chat's sessions are found through their index, and a seen id
            // through the replay table's own key, with no second index to
            // write beside it.
            const QString sessions =
                plan(*store, "SELECT session_id, pickle FROM olm_sessions WHERE chat_id = 'c1' "
                             "ORDER BY last_used DESC");
            QVERIFY2(sessions.contains("USING INDEX olm_sessions_chat"), qPrintable(sessions));
            const QString seen =
                plan(*store, "SELECT 1 FROM replay WHERE chat_id = 'c1' AND message_id = 'm1'");
            QVERIFY2(seen.contains("USING PRIMARY KEY"), qPrintable(seen));
            QCOMPARE(store->getKv("owner").value_or("none"), QStringLiteral("u1/pc"));
            QCOMPARE(column(*store, "SELECT session_id || ':' || pickle FROM olm_sessions"),
                     QStringList({"s1:pickled"}));
            QCOMPARE(column(*store, "SELECT chat_id || ':' || message_id FROM replay ORDER BY 1"),
                     QStringList({"c1:m1", "c1:m2 🚉"}));
            // The copied key still refuses a seen id.
            QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                     SqlQuery(store->db(), "INSERT INTO replay VALUES ('c1', 'm1')").run());
        }
    }

    // Statements are kept and reused: one of the same text still running
    // further up gets its own, a reused buffer with other text is compiled
    // anew, and a failed run leaves the kept statement usable.
    void keptStatementsNeverMixUp()
    {
        SecretHarness h;
        QVERIFY(h.listen());
        std::unique_ptr<E2eStore> store = runSync(E2eStore::open("u1", E2eStore::pathFor("u1")));
        store->setKv("a", "1");
        store->setKv("b", "2");
        store->setKv("a", "3");
        static const char kAll[] = "SELECT k || v FROM kv ORDER BY k";
        QStringList outer;
        SqlQuery rows(store->db(), kAll);
        while (rows.next()) {
            outer.append(rows.text(0));
            SqlQuery inner(store->db(), kAll);
            QStringList all;
            while (inner.next())
                all.append(inner.text(0));
            QCOMPARE(all, QStringList({"a3", "b2"}));
        }
        QCOMPARE(outer, QStringList({"a3", "b2"}));

        char text[64];
        for (const char *word : {"first", "second"}) {
            std::snprintf(text, sizeof text, "SELECT '%s'", word);
            SqlQuery query(store->db(), text);
            QVERIFY(query.next());
            QCOMPARE(query.text(0), QString::fromLatin1(word));
        }

        static const char kInsert[] = "INSERT INTO kv (k, v) VALUES (?, ?)";
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 SqlQuery(store->db(), kInsert).bind(1, "a").bind(2, "x").run());
        SqlQuery(store->db(), kInsert).bind(1, "c").bind(2, "4").run();
        QCOMPARE(store->getKv("c").value_or("none"), QStringLiteral("4"));
        QCOMPARE(store->getKv("a").value_or("none"), QStringLiteral("3"));

        // Closed with statements kept, opened again on the same file.
        store->close();
        store = runSync(E2eStore::open("u1", E2eStore::pathFor("u1")));
        QCOMPARE(store->getKv("c").value_or("none"), QStringLiteral("4"));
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

        // An id that would climb out of the store's folders removes nothing:
        // the files its paths would name, and its keys, are left alone.
        h.secure->failRemoves(false);
        QDir().mkpath(h.data.filePath("secret-chats"));
        QDir().mkpath(h.data.filePath("secret-media"));
        QDir().mkpath(h.data.filePath("x"));
        const QStringList outside = {h.data.filePath("x.db"), h.data.filePath("x.db-wal"),
                                     h.data.filePath("x/kept")};
        for (const QString &path : outside) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("kept");
        }
        const QStringList keys = {"e2e.../x.db_key", "e2e.../x.pickle_key"};
        for (const QString &key : keys)
            h.secure->entries().insert(key, "kept");
        runSync(E2eStore::wipeAccount("../x"));
        for (const QString &path : outside)
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        for (const QString &key : keys)
            QVERIFY2(h.secure->entries().contains(key), qPrintable(key));
    }
};

QTEST_GUILESS_MAIN(TestE2eStore)
#include "tst_e2e_store.moc"
