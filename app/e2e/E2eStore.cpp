#include "e2e/E2eStore.h"

#include "core/Log.h"
#include "core/storage/EncryptedStore.h"
#include "core/storage/SecureStore.h"
#include "e2e/E2eStoreException.h"
#include "e2e/SecretPaths.h"
#include "e2e/SerialLock.h"
#include "e2e/SqlQuery.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <map>

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sqlite3.h>

namespace E2eStoreKeys {

constexpr int kKeyBytes = 32;

QByteArray randomKey()
{
    QByteArray key(kKeyBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), kKeyBytes) != 1)
        throw E2eStoreException(QStringLiteral("no secure random source"));
    return key;
}

std::optional<QByteArray> decodeKey(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kKeyBytes)
        return std::nullopt;
    return decoded.decoded;
}

const char kSchema[] = R"sql(
CREATE TABLE kv (k TEXT PRIMARY KEY, v TEXT NOT NULL);
CREATE TABLE olm_sessions (session_id TEXT PRIMARY KEY, chat_id TEXT NOT NULL, pickle TEXT NOT NULL,
                           last_used INTEGER NOT NULL);
CREATE INDEX olm_sessions_chat ON olm_sessions (chat_id);
CREATE TABLE replay (chat_id TEXT NOT NULL, message_id TEXT NOT NULL, PRIMARY KEY (chat_id, message_id))
    WITHOUT ROWID;
CREATE TABLE secret_chats (id TEXT PRIMARY KEY, data TEXT NOT NULL);
CREATE TABLE secret_messages (chat_id TEXT NOT NULL, id TEXT NOT NULL, ts INTEGER NOT NULL, data TEXT NOT NULL,
                              PRIMARY KEY (chat_id, id));
CREATE INDEX secret_messages_ts ON secret_messages (chat_id, ts);
CREATE VIRTUAL TABLE message_index USING fts4(body, message_id, chat_id, notindexed=message_id,
                                              notindexed=chat_id, tokenize=unicode61 "remove_diacritics=1");
)sql";

constexpr qint64 kSchemaVersion = 2;

// Stores made before version 2 wrote two index pages more in every commit of
// a message: the time of use sat in the sessions' index (rewritten at each
// ratchet step) and seen payload ids had a rowid table beside their key.
const char kToVersion2[] = R"sql(
DROP INDEX olm_sessions_chat;
CREATE INDEX olm_sessions_chat ON olm_sessions (chat_id);
CREATE TABLE replay_keys (chat_id TEXT NOT NULL, message_id TEXT NOT NULL, PRIMARY KEY (chat_id, message_id))
    WITHOUT ROWID;
INSERT INTO replay_keys (chat_id, message_id) SELECT chat_id, message_id FROM replay;
DROP TABLE replay;
ALTER TABLE replay_keys RENAME TO replay;
)sql";

// Opens and wipes of one user's store run one at a time: two first opens
// (an account switch away and back while the keyring is slow) would each make
// a key pair, and the file would be made with one while the other is kept.
SerialLock &userLock(const QString &userId)
{
    static std::map<QString, SerialLock> locks;
    return locks[userId];
}

} // namespace E2eStoreKeys

using namespace E2eStoreKeys;

E2eStore::E2eStore(sqlite3 *db, QByteArray pickleKey) : m_db(db), m_pickleKey(std::move(pickleKey))
{
}

E2eStore::~E2eStore()
{
    close();
}

QString E2eStore::pathFor(const QString &userId)
{
    SecretPaths::requireSafeUserId(userId);
    return EncryptedStore::directoryFor() + QStringLiteral("/secret-chats/") + userId + QStringLiteral(".db");
}

QString E2eStore::keyEntry(const QString &userId, const char *name)
{
    return QStringLiteral("e2e.") + userId + QLatin1Char('.') + QLatin1String(name);
}

QCoro::Task<std::optional<E2eKeys>> E2eStore::readKeys(QString userId)
{
    // A secure store that cannot answer raises here: only a definite
    // "absent" counts as missing keys.
    const std::optional<QString> db = co_await SecureStore::read(keyEntry(userId, "db_key"));
    const std::optional<QString> pickle = co_await SecureStore::read(keyEntry(userId, "pickle_key"));
    const std::optional<QByteArray> dbKey = decodeKey(db);
    const std::optional<QByteArray> pickleKey = decodeKey(pickle);
    if (!dbKey || !pickleKey)
        co_return std::nullopt;
    co_return E2eKeys{*dbKey, *pickleKey};
}

QCoro::Task<std::unique_ptr<E2eStore>> E2eStore::open(QString userId, QString path)
{
    SecretPaths::requireSafeUserId(userId);
    co_return co_await userLock(userId).run<std::unique_ptr<E2eStore>>(
        [userId, path] { return openAlone(userId, path); });
}

QCoro::Task<std::unique_ptr<E2eStore>> E2eStore::openAlone(QString userId, QString path)
{
    std::optional<E2eKeys> keys = co_await readKeys(userId);
    if (!keys) {
        if (QFileInfo::exists(path))
            throw E2eStoreException(QStringLiteral("keys for this store are missing"));
        keys = E2eKeys{randomKey(), randomKey()};
        co_await SecureStore::write(keyEntry(userId, "db_key"),
                                    QString::fromLatin1(keys->databaseKey.toBase64()));
        co_await SecureStore::write(keyEntry(userId, "pickle_key"),
                                    QString::fromLatin1(keys->pickleKey.toBase64()));
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    co_return openWithKeys(path, *keys);
}

std::unique_ptr<E2eStore> E2eStore::openWithKeys(const QString &path, const E2eKeys &keys)
{
    sqlite3 *db = nullptr;
    const int rc =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close(db);
        throw E2eStoreException(QStringLiteral("cannot open: ") + message);
    }
    auto fail = [db](const QString &message) {
        SqlQuery::forget(db);
        // Closes once a query still running here has ended.
        sqlite3_close_v2(db);
        throw E2eStoreException(message);
    };
    QByteArray pragma = "PRAGMA key = \"x'" + keys.databaseKey.toHex() + "'\";";
    const int keyed = sqlite3_exec(db, pragma.constData(), nullptr, nullptr, nullptr);
    OPENSSL_cleanse(pragma.data(), size_t(pragma.size()));
    if (keyed != SQLITE_OK)
        fail(QStringLiteral("SQLCipher is not linked"));
    try {
        // Plain SQLite answers no row here: never go on unencrypted.
        SqlQuery version(db, "PRAGMA cipher_version");
        if (!version.next() || version.text(0).isEmpty())
            fail(QStringLiteral("SQLCipher is not linked"));
    } catch (const std::runtime_error &) {
        fail(QStringLiteral("SQLCipher is not linked"));
    }
    try {
        SqlQuery(db, "SELECT count(*) FROM sqlite_master").run();
    } catch (const std::runtime_error &) {
        fail(QStringLiteral("wrong database key"));
    }
    try {
        SqlQuery(db, "PRAGMA journal_mode = WAL").run();
        // Every commit reaches the disk before it returns. A page of the
        // to-device queue is acknowledged (and gone from the server) right
        // after its commit; with less, a power cut could take back both the
        // messages and the ratchet states that came after them.
        SqlQuery(db, "PRAGMA synchronous = FULL").run();
        const qint64 version = schemaVersion(db);
        if (version >= 0 && version < kSchemaVersion)
            upgradeSchema(db);
    } catch (const std::runtime_error &e) {
        fail(QString::fromUtf8(e.what()));
    }
    return std::unique_ptr<E2eStore>(new E2eStore(db, keys.pickleKey));
}

qint64 E2eStore::schemaVersion(sqlite3 *db)
{
    SqlQuery userVersion(db, "PRAGMA user_version");
    return userVersion.next() ? userVersion.integer(0) : -1;
}

void E2eStore::upgradeSchema(sqlite3 *db)
{
    SqlQuery::exec(db, "BEGIN IMMEDIATE");
    try {
        // Read again under the write lock: another connection may have
        // upgraded the file since.
        const qint64 version = schemaVersion(db);
        if (version == 0)
            SqlQuery::exec(db, kSchema);
        else if (version == 1)
            SqlQuery::exec(db, kToVersion2);
        if (version < kSchemaVersion)
            SqlQuery::exec(
                db, QByteArray("PRAGMA user_version = " + QByteArray::number(kSchemaVersion)).constData());
        SqlQuery::exec(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

QCoro::Task<> E2eStore::wipe(QString userId, QString path)
{
    co_await userLock(userId).run<void>([userId, path] { return wipeAlone(userId, path); });
}

QCoro::Task<> E2eStore::wipeAlone(QString userId, QString path)
{
    for (const QString &file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
        QFile::remove(file);
    co_await SecureStore::remove(keyEntry(userId, "db_key"));
    co_await SecureStore::remove(keyEntry(userId, "pickle_key"));
}

QCoro::Task<> E2eStore::wipeAccount(QString userId)
{
    try {
        co_await wipe(userId, pathFor(userId));
        QDir(SecretPaths::mediaRootFor(userId)).removeRecursively();
    } catch (...) {
        // Leaving the device must not fail on a clean-up step.
    }
}

void E2eStore::transaction(const std::function<void()> &body)
{
    if (!m_db)
        throw std::runtime_error("database: closed");
    if (!sqlite3_get_autocommit(m_db)) {
        body();
        return;
    }
    SqlQuery(m_db, "BEGIN IMMEDIATE").run();
    try {
        body();
        SqlQuery(m_db, "COMMIT").run();
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::optional<QString> E2eStore::getKv(const QString &key)
{
    SqlQuery query(m_db, "SELECT v FROM kv WHERE k = ?");
    query.bind(1, key);
    if (!query.next())
        return std::nullopt;
    return query.text(0);
}

void E2eStore::setKv(const QString &key, const QString &value)
{
    // Changed in place where the key is there: a replacing insert would also
    // move the row in the key's index, one more page in every commit.
    SqlQuery update(m_db, "UPDATE OR FAIL kv SET v = ? WHERE k = ?");
    update.bind(1, value).bind(2, key).run();
    if (update.changes() == 0)
        SqlQuery(m_db, "INSERT INTO kv (k, v) VALUES (?, ?)").bind(1, key).bind(2, value).run();
}

void E2eStore::checkpoint()
{
    if (m_db)
        sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

void E2eStore::close()
{
    if (m_db) {
        SqlQuery::forget(m_db);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}
