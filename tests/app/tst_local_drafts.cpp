/*
 * Runs local drafts through the real encrypted storage in a throwaway folder, with the secure
 * store kept in memory. init sets up that storage and empties the preferences, so a test starts
 * without drafts, and cleanup undoes the redirection before the folder goes. The tests mostly
 * write and read through LocalDrafts. They go straight to EncryptedStore or the preferences where
 * they need a malformed record, the raw stored form or an entry in the older layout.
 */
#include "TestUtil.h"
#include "core/config/Preferences.h"
#include "core/storage/EncryptedStore.h"
#include "core/storage/SecureMemoryBackend.h"
#include "core/storage/SecureStore.h"
#include "services/chats/ChatsStore.h"
#include "services/chats/LocalDrafts.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

using Draft = LocalDrafts::Draft;

class TestLocalDrafts : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void draftsSurviveARestart();
    void malformedRecordsReadAsNone_data();
    void malformedRecordsReadAsNone();
    void accountWithoutIdUsesBareNamespace();
    void migrateMovesOlderEntries();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared with SecureStore and kept for the whole test, so whatever is stored in it outlives
    // EncryptedStore::unloadKey, which is what lets a test play a restart.
    std::shared_ptr<SecureMemoryBackend> m_backend;
};

// QtTest calls this before each test function and again for each data row, so one malformed record
// can't be mistaken for the next.
void TestLocalDrafts::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    const QString root = m_dir->path();
    // The path is captured by value because the function is called long after this local is gone.
    EncryptedStore::setDirectoryFor([root] { return root + QStringLiteral("/data"); });
    m_backend = std::make_shared<SecureMemoryBackend>();
    SecureStore::setBackend(m_backend);
    // A key still loaded from earlier would not come from the backend just installed.
    EncryptedStore::unloadKey();
    // The preferences are not redirected here, and migrate takes its entries from them, so
    // leftovers are wiped by hand.
    Preferences::open()->clear();
}

// The key, backend and directory function are let go while the folder still exists; m_dir goes
// last because its destructor deletes the folder.
void TestLocalDrafts::cleanup()
{
    EncryptedStore::unloadKey();
    SecureStore::setBackend(nullptr);
    EncryptedStore::setDirectoryFor({});
    m_dir.reset();
}

void TestLocalDrafts::draftsSurviveARestart()
{
    // Three drafts that differ in one part of their address: u1 in c1, u1 in topic t7 of c1, and
    // u2 in c1. Reading back three different texts shows that neither the topic nor the account is
    // lost from the key.
    const ThreadKey topic = ChatsStore::threadKey(QStringLiteral("c1"), QStringLiteral("t7"));
    runSync(LocalDrafts::write(QStringLiteral("u1"), QStringLiteral("c1"), QStringLiteral("hello"), true));
    runSync(LocalDrafts::write(QStringLiteral("u1"), topic, QStringLiteral("in a topic"), false));
    runSync(LocalDrafts::write(QStringLiteral("u2"), QStringLiteral("c1"), QStringLiteral("other account"),
                               false));

    // A new process: the key is loaded again from the secure store.
    EncryptedStore::unloadKey();
    QCOMPARE(runSync(LocalDrafts::read(QStringLiteral("u1"), QStringLiteral("c1"))),
             std::optional(Draft{QStringLiteral("hello"), true}));
    QCOMPARE(runSync(LocalDrafts::read(QStringLiteral("u1"), topic)),
             std::optional(Draft{QStringLiteral("in a topic"), false}));
    QCOMPARE(runSync(LocalDrafts::read(QStringLiteral("u2"), QStringLiteral("c1"))),
             std::optional(Draft{QStringLiteral("other account"), false}));
    // The record is sealed: the text is nowhere on disk in the clear.
    const QString file =
        EncryptedStore(LocalDrafts::nameSpaceOf(QStringLiteral("u1"))).recordPath(QStringLiteral("c1"));
    QFile sealed(file);
    // The open has to be checked first: a missing file would read as empty and pass the next check
    // without proving anything.
    QVERIFY(sealed.open(QIODevice::ReadOnly));
    QVERIFY(!sealed.readAll().contains("hello"));

    runSync(LocalDrafts::clear(QStringLiteral("u1"), QStringLiteral("c1")));
    QCOMPARE(runSync(LocalDrafts::read(QStringLiteral("u1"), QStringLiteral("c1"))), std::nullopt);
    // Clearing what is not there, or for an id that cannot name a folder, is quiet.
    runSync(LocalDrafts::clear(QStringLiteral("u1"), QStringLiteral("c1")));
    // A write under such an id must finish without failing, and the read after it finds no draft.
    runSync(LocalDrafts::write(QStringLiteral("../x"), QStringLiteral("c1"), QStringLiteral("no"), false));
    QCOMPARE(runSync(LocalDrafts::read(QStringLiteral("../x"), QStringLiteral("c1"))), std::nullopt);
}

// Each row breaks one rule of the record, an object with a text "body" and a boolean "pending". A
// wrong type counts as no draft and isn't converted, so "yes" does not become true or false.
void TestLocalDrafts::malformedRecordsReadAsNone_data()
{
    QTest::addColumn<QJsonValue>("record");
    QTest::newRow("pending missing") << QJsonValue(QJsonObject{{"body", "x"}});
    QTest::newRow("body not text") << QJsonValue(QJsonObject{{"body", 5}, {"pending", true}});
    QTest::newRow("pending not bool") << QJsonValue(QJsonObject{{"body", "x"}, {"pending", "yes"}});
    QTest::newRow("not an object") << QJsonValue(QJsonArray{"x"});
}

void TestLocalDrafts::malformedRecordsReadAsNone()
{
    QFETCH(QJsonValue, record);
    // Writing through EncryptedStore seals the record properly, so the read rejects it for its
    // shape and not because it can't be decrypted.
    runSync(EncryptedStore(LocalDrafts::nameSpaceOf(QStringLiteral("u1")))
                .writeJson(QStringLiteral("c1"), record));
    QCOMPARE(runSync(LocalDrafts::read(QStringLiteral("u1"), QStringLiteral("c1"))), std::nullopt);
}

// An empty account id is still a valid owner for write: the draft lands in the namespace "drafts-"
// with nothing after the dash. Reading it there directly pins the stored name and the "body"
// field.
void TestLocalDrafts::accountWithoutIdUsesBareNamespace()
{
    runSync(LocalDrafts::write(QString(), QStringLiteral("c1"), QStringLiteral("early"), true));
    const std::optional<QJsonValue> stored =
        runSync(EncryptedStore(QStringLiteral("drafts-")).readJson(QStringLiteral("c1")));
    QVERIFY(stored);
    QCOMPARE(stored->toObject().value("body").toString(), QStringLiteral("early"));
}

void TestLocalDrafts::migrateMovesOlderEntries()
{
    {
        std::unique_ptr<QSettings> prefs = Preferences::open();
        // The older key is "draft:", the account, a colon and the thread key, so this one splits
        // into u1 and "c1|t7".
        prefs->setValue(QStringLiteral("draft:u1:c1|t7"),
                        QStringLiteral(R"({"body":"topic","pending":false})"));
        prefs->setValue(QStringLiteral("draft:u1:c2"), QStringLiteral(R"({"body":"main","pending":true})"));
        // With an empty account the entry is dropped, not moved to the bare namespace, as the read
        // of c3 below shows.
        prefs->setValue(QStringLiteral("draft::c3"),
                        QStringLiteral(R"({"body":"no account","pending":true})"));
        prefs->setValue(QStringLiteral("draft:u1"), QStringLiteral(R"({"body":"no thread","pending":true})"));
        // A list where JSON text is expected, and broken JSON in the next entry: neither may stop
        // the good entries from moving.
        prefs->setValue(QStringLiteral("draft:u1:c4"),
                        QStringList{QStringLiteral("not"), QStringLiteral("text")});
        prefs->setValue(QStringLiteral("draft:u1:c5"), QStringLiteral("{broken"));
        prefs->setValue(QStringLiteral("settings_theme"), QStringLiteral("dark"));
        prefs->sync();
    }
    runSync(LocalDrafts::migrate());

    QCOMPARE(runSync(LocalDrafts::read(QStringLiteral("u1"), ThreadKey::fromString(QStringLiteral("c1|t7")))),
             std::optional(Draft{QStringLiteral("topic"), false}));
    QCOMPARE(runSync(LocalDrafts::read(QStringLiteral("u1"), QStringLiteral("c2"))),
             std::optional(Draft{QStringLiteral("main"), true}));
    QCOMPARE(runSync(LocalDrafts::read(QString(), QStringLiteral("c3"))), std::nullopt);
    std::unique_ptr<QSettings> prefs = Preferences::open();
    // Every older entry is gone, moved or not; other preferences stay.
    for (const QString &key : prefs->allKeys())
        QVERIFY2(!key.startsWith(QStringLiteral("draft:")), qPrintable(key));
    QCOMPARE(prefs->value(QStringLiteral("settings_theme")).toString(), QStringLiteral("dark"));
    // A second run finds nothing to do.
    runSync(LocalDrafts::migrate());
    // The draft moved by the first run must survive a run that has no older entry for it.
    QCOMPARE(runSync(LocalDrafts::read(QStringLiteral("u1"), QStringLiteral("c2"))),
             std::optional(Draft{QStringLiteral("main"), true}));
}

QTEST_GUILESS_MAIN(TestLocalDrafts)
#include "tst_local_drafts.moc"
