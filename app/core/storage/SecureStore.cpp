/*
 * Routes the application's secrets to one shared backend and handles leftovers in the older
 * preferences store. Each call takes its own reference to the backend, awaits it, and then either
 * passes a platform error on or logs it, depending on the call. Plain reads can also be answered
 * through a future, for callers that do not await a coroutine.
 */
#include "core/storage/SecureStore.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/storage/SecretServiceBackend.h"
#include "core/storage/SecureStoreThread.h"

#include "core/config/Preferences.h"

#include <QtCore/QPromise>

namespace {

// An empty slot means no backend has been chosen yet; backend() fills it on the next call.
std::shared_ptr<SecureStoreBackend> &backendSlot()
{
    static std::shared_ptr<SecureStoreBackend> slot;
    return slot;
}

// The preferences store where older versions kept some of these values.
std::unique_ptr<QSettings> preferences()
{
    return Preferences::open();
}

// A read on this thread, its answer handed to a future.
QFuture<SecureStoreAnswer> answerOf(SecureStoreBackend *backend, QString key)
{
    auto promise = std::make_shared<QPromise<SecureStoreAnswer>>();
    promise->start();
    QFuture<SecureStoreAnswer> answer = promise->future();
    // Everything the coroutine needs comes in as parameters, which are copied into its frame.
    // Captures would live in the lambda object, which is gone once answerOf returns while the read
    // may still be waiting.
    auto give = [](SecureStoreBackend *from, QString entry,
                   std::shared_ptr<QPromise<SecureStoreAnswer>> to) -> QCoro::Task<> {
        SecureStoreAnswer outcome;
        try {
            outcome.value.emplace(co_await from->read(entry));
        } catch (...) {
            outcome.error = std::current_exception();
        }
        to->addResult(std::move(outcome));
        to->finish();
    };
    runDetached(give(backend, std::move(key), std::move(promise)), QStringLiteral("secure store"),
                QStringLiteral("read"));
    return answer;
}

} // namespace

// m_what is built from toString(), which reads m_cause, so m_cause must stay declared before
// m_what.
SecureStoreException::SecureStoreException(QString cause)
    : m_cause(std::move(cause)), m_what(toString().toUtf8())
{
}

QString SecureStoreException::toString() const
{
    return QStringLiteral("SecureStoreException(") + m_cause + QStringLiteral(")");
}

QFuture<SecureStoreAnswer> SecureStoreBackend::readAnswer(QString key)
{
    return answerOf(this, std::move(key));
}

QString SecureStore::serviceName()
{
    return QStringLiteral("kestrano");
}

std::shared_ptr<SecureStoreBackend> SecureStore::backend()
{
    auto &slot = backendSlot();
    if (!slot)
        slot = std::make_shared<SecureStoreThread>(
            [] { return std::make_unique<SecretServiceBackend>(serviceName()); });
    return slot;
}

void SecureStore::setBackend(std::shared_ptr<SecureStoreBackend> backend)
{
    backendSlot() = std::move(backend);
}

QCoro::Task<std::optional<QString>> SecureStore::read(QString key, bool migrateFromPrefs)
{
    // The backend is held for the whole call, even if a test swaps it.
    auto store = backend();
    std::optional<QString> secure = co_await store->read(key);
    // A value in the secure store wins, and any preferences copy is then left alone. A failed
    // secure read has already raised, so the older copy never hides a keyring error.
    if (secure || !migrateFromPrefs)
        co_return secure;

    const std::optional<QString> stored = Preferences::readString(*preferences(), key);
    if (!stored)
        co_return std::nullopt;
    const QString value = *stored;
    try {
        co_await store->write(key, value);
        // Removed only once the secure write has succeeded, so the value is at no moment missing
        // from both stores.
        preferences()->remove(key);
    } catch (const SecureStoreException &error) {
        // The value stays where it was; the next read tries the move again.
        logLine(QStringLiteral("secure store"), QStringLiteral("could not move ") + key, error.toString());
    }
    co_return value;
}

QCoro::Task<> SecureStore::write(QString key, QString value)
{
    auto store = backend();
    co_await store->write(key, value);
}

QCoro::Task<> SecureStore::remove(QString key)
{
    auto store = backend();
    try {
        co_await store->remove(key);
    } catch (const SecureStoreException &error) {
        logLine(QStringLiteral("secure store"), QStringLiteral("could not delete ") + key, error.toString());
    }
    // Runs even after a refused delete. A copy left here would be moved back into the secure store
    // by a later read with migrateFromPrefs.
    preferences()->remove(key);
}

QCoro::Task<> SecureStore::removeChecked(QString key)
{
    auto store = backend();
    // Holds the error back until the preferences copy has been removed.
    std::optional<SecureStoreException> refused;
    try {
        co_await store->remove(key);
    } catch (const SecureStoreException &error) {
        refused = error;
    }
    preferences()->remove(key);
    if (refused)
        throw *refused;
}

QFuture<SecureStoreAnswer> SecureStore::readAnswer(QString key)
{
    // The backend is held until it has answered, even if a test swaps it.
    const std::shared_ptr<SecureStoreBackend> store = backend();
    // The continuation's capture is what keeps the backend alive. With Sync it runs on the thread
    // that finishes the answer, or at once if the answer is already there, and so needs no event
    // loop of the caller.
    return store->readAnswer(std::move(key)).then(QtFuture::Launch::Sync, [store](SecureStoreAnswer answer) {
        return answer;
    });
}

QCoro::Task<> SecureStore::wipe()
{
    auto store = backend();
    try {
        co_await store->wipe();
    } catch (const SecureStoreException &error) {
        logLine(QStringLiteral("secure store"), QStringLiteral("could not wipe"), error.toString());
    }
}
