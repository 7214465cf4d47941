/*
 * Keeps strings in the desktop keyring by running one QtKeychain job per entry operation and
 * awaiting it as a coroutine. The entry helpers build a job, hand it to finish for the deadline,
 * then turn its error code into a result or a SecureStoreException. The index is itself an
 * ordinary entry, a JSON array of key names, read and written through those same helpers. Updating
 * it and wiping both run in m_indexLane, so neither sees the other half done.
 */
#include "core/storage/SecureKeychainBackend.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>
#include <QCoro/QCoroSignal>

#include <qt6keychain/keychain.h>

namespace {

// Keys the application has always written; wiped even when the index lacks
// them (entries written before the index existed).
const QStringList kFixedKeys = {
    QStringLiteral("kestrano_local_data_key"), QStringLiteral("kestrano_accounts"),
    QStringLiteral("kestrano_active_account"), QStringLiteral("kestrano_passcode_hash"),
    QStringLiteral("kestrano_passcode_salt"), QStringLiteral("settings_proxy"),
};

// The job's own text is filled in last, so a percent sign in it is not taken for a placeholder.
// Code 3 with the text "denied" gives "keychain error 3: denied".
QString errorText(QKeychain::Job *job)
{
    return QStringLiteral("keychain error %1: %2").arg(int(job->error())).arg(job->errorString());
}

} // namespace

SecureKeychainBackend::SecureKeychainBackend(QString service, std::chrono::milliseconds timeout)
    : m_service(std::move(service))
    , m_timeout(timeout)
{
}

QString SecureKeychainBackend::indexKey()
{
    return QStringLiteral("kestrano_secure_index");
}

// Waits for the job and settles who owns it. On a normal return the caller must release the job;
// when this throws, the caller never reaches its owner and the job is left to delete itself.
QCoro::Task<> SecureKeychainBackend::finish(QKeychain::Job *job, QString what)
{
    // Callers read the error and the text after the wait, so the job must outlive its finished
    // signal.
    job->setAutoDelete(false);
    job->start();
    QPointer<QKeychain::Job> guard(job);
    auto done = co_await qCoro(job, &QKeychain::Job::finished, m_timeout);
    if (!done.has_value()) {
        // The job may still answer later; let it clean up after itself then.
        if (guard)
            QObject::connect(guard.data(), &QKeychain::Job::finished, guard.data(), &QObject::deleteLater);
        throw SecureStoreException(what + QStringLiteral(": timed out"));
    }
}

QCoro::Task<std::optional<QString>> SecureKeychainBackend::readEntry(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    const QString what = QStringLiteral("read");
    co_await finish(job, what);
    // The coroutine may be resumed from inside the job's finished signal, so the job is released
    // through the event loop and not deleted on the spot.
    std::unique_ptr<QKeychain::ReadPasswordJob, void (*)(QObject *)> owner(
        job, [](QObject *o) { o->deleteLater(); });
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw SecureStoreException(errorText(job));
    co_return job->textData();
}

QCoro::Task<> SecureKeychainBackend::writeEntry(QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    const QString what = QStringLiteral("write");
    co_await finish(job, what);
    std::unique_ptr<QKeychain::WritePasswordJob, void (*)(QObject *)> owner(
        job, [](QObject *o) { o->deleteLater(); });
    if (job->error() != QKeychain::NoError)
        throw SecureStoreException(errorText(job));
}

QCoro::Task<> SecureKeychainBackend::removeEntry(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    const QString what = QStringLiteral("delete");
    co_await finish(job, what);
    std::unique_ptr<QKeychain::DeletePasswordJob, void (*)(QObject *)> owner(
        job, [](QObject *o) { o->deleteLater(); });
    // An absent entry counts as removed, so wipe can pass over index names whose entries are
    // already gone.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw SecureStoreException(errorText(job));
}

QCoro::Task<QStringList> SecureKeychainBackend::readIndex()
{
    const QString index = indexKey();
    // A keyring error is passed on and not taken for an empty index; otherwise addToIndex would
    // replace the whole list with a single key.
    const auto stored = co_await readEntry(index);
    QStringList keys;
    if (!stored)
        co_return keys;
    // A damaged index is read as empty; the fixed keys are still wiped.
    const auto array = QJsonDocument::fromJson(stored->toUtf8()).array();
    for (const auto &entry : array) {
        if (entry.isString())
            keys.append(entry.toString());
    }
    co_return keys;
}

QCoro::Task<> SecureKeychainBackend::addToIndex(QString key)
{
    // Reading and storing must stay in one lane turn: if writers of a and b both read [x], one
    // would store [x,a], the other [x,b], and a key would be lost.
    std::function<QCoro::Task<>()> update = [this, key]() -> QCoro::Task<> {
        QStringList keys = co_await readIndex();
        if (keys.contains(key))
            co_return;
        keys.append(key);
        const QString index = indexKey();
        const QString listed =
            QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact));
        co_await writeEntry(index, listed);
    };
    co_await m_indexLane.run(update);
}

QCoro::Task<std::optional<QString>> SecureKeychainBackend::read(QString key)
{
    co_return co_await readEntry(key);
}

QCoro::Task<> SecureKeychainBackend::write(QString key, QString value)
{
    // Indexed first, so no entry can exist that wipe does not know about.
    if (!kFixedKeys.contains(key))
        co_await addToIndex(key);
    // Not reached when indexing fails, so the value is then not stored at all.
    co_await writeEntry(key, value);
}

QCoro::Task<> SecureKeychainBackend::remove(QString key)
{
    co_await removeEntry(key);
}

QCoro::Task<> SecureKeychainBackend::wipe()
{
    std::function<QCoro::Task<>()> wipeAll = [this]() -> QCoro::Task<> {
        QStringList keys = kFixedKeys;
        std::optional<SecureStoreException> firstError;
        // A failure is remembered and the loop goes on, so one refused key does not keep the rest
        // from being removed. The first error is the one reported.
        try {
            const QStringList indexed = co_await readIndex();
            for (const auto &extra : indexed) {
                if (!keys.contains(extra))
                    keys.append(extra);
            }
        } catch (const SecureStoreException &indexError) {
            firstError = indexError;
        }
        for (const auto &key : keys) {
            try {
                co_await removeEntry(key);
            } catch (const SecureStoreException &removeError) {
                if (!firstError)
                    firstError = removeError;
            }
        }
        // The index goes last, and only when everything it lists is gone.
        if (firstError)
            throw *firstError;
        const QString index = indexKey();
        co_await removeEntry(index);
    };
    co_await m_indexLane.run(wipeAll);
}
