#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

struct sqlite3;

// The two 32-byte keys of one account's secret-chat database.
struct E2eKeys {
    QByteArray databaseKey;
    QByteArray pickleKey;
};

// One account's encrypted secret-chat database (SQLCipher, WAL): chats,
// messages, the Olm account and sessions, seen payload ids and a full-text
// table of message texts. Its keys live in the OS secure store as
// "e2e.<user id>.db_key" and ".pickle_key". One connection, UI thread only.
class E2eStore {
public:
    ~E2eStore();
    E2eStore(const E2eStore &) = delete;
    E2eStore &operator=(const E2eStore &) = delete;

    // app data + "/secret-chats/" + user id + ".db"; the id must be path-safe.
    static QString pathFor(const QString &userId);
    // Opens the store, creating keys, folder and file on first use; opens and
    // wipes of one user wait for each other. Raises
    // E2eStoreException when the store cannot be used with its keys, and
    // SecureStoreException when the secure store could not be asked (that is
    // never a reason to start afresh).
    static QCoro::Task<std::unique_ptr<E2eStore>> open(QString userId, QString path);
    static std::unique_ptr<E2eStore> openWithKeys(const QString &path, const E2eKeys &keys);
    // The keys, or none when either entry is absent or not 32 bytes of base64.
    // A secure store that cannot be read raises SecureStoreException.
    static QCoro::Task<std::optional<E2eKeys>> readKeys(QString userId);
    // Deletes the database files and both keys.
    static QCoro::Task<> wipe(QString userId, QString path);
    // wipe() and the account's secret media; never fails.
    static QCoro::Task<> wipeAccount(QString userId);
    static QString keyEntry(const QString &userId, const char *name);

    // Runs body in one transaction ("BEGIN IMMEDIATE"); inside an open one it
    // joins it. A failure rolls back and reaches the caller.
    void transaction(const std::function<void()> &body);
    std::optional<QString> getKv(const QString &key);
    void setKv(const QString &key, const QString &value);
    // Moves the WAL's pages into the database file and empties it, so rows
    // removed for good leave no copy behind.
    void checkpoint();
    void close();
    bool isOpen() const { return m_db != nullptr; }

    sqlite3 *db() const { return m_db; }
    const QByteArray &pickleKey() const { return m_pickleKey; }

private:
    E2eStore(sqlite3 *db, QByteArray pickleKey);
    static QCoro::Task<std::unique_ptr<E2eStore>> openAlone(QString userId, QString path);
    static QCoro::Task<> wipeAlone(QString userId, QString path);
    // Makes the schema of a new store, or brings an older one up to date,
    // in one transaction.
    static void upgradeSchema(sqlite3 *db);
    // PRAGMA user_version: 0 for a new file, -1 when it gives no answer.
    static qint64 schemaVersion(sqlite3 *db);

    sqlite3 *m_db;
    QByteArray m_pickleKey;
};
