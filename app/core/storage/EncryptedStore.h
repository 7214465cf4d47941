#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CipherLane;

// User data sealed at rest under one local data key (kept in the secure
// store): whole byte arrays and JSON documents at paths the caller chooses,
// namespaced JSON records under "local-store", and streamed large files with
// plain copies for viewers. All cipher work runs in background workers, at
// most two byte-array jobs and one file job at a time. A sealed file that
// cannot be opened counts as missing. Called from the UI thread only.
class EncryptedStore {
public:
    // The namespace becomes a folder name: it must be one safe path component
    // (raises std::invalid_argument otherwise).
    explicit EncryptedStore(QString nameSpace);

    const QString &nameSpace() const { return m_nameSpace; }

    // The stored value, or nothing on any failure.
    QCoro::Task<std::optional<QJsonValue>> readJson(QString key) const;
    // Failures reach the caller.
    QCoro::Task<> writeJson(QString key, QJsonValue value) const;
    // Deletes the record if present; errors are ignored.
    QCoro::Task<> remove(QString key) const;
    // Where the record of key lives.
    QString recordPath(const QString &key) const;

    // The local data key: loaded (or created) once per process, shared by
    // concurrent first callers, until forget. While the keyring cannot be
    // read it raises SecureStoreException (no throwaway key: a file sealed
    // under one could not be opened at the next start) and LocalKeyStatus
    // says so; the read is retried on a growing schedule from 5 seconds to
    // 5 minutes. Meanwhile sealed files read as missing and sealed writes
    // raise.
    static QCoro::Task<QByteArray> key();
    // Loads the key, then empties the plain-copies folder. Awaited at start;
    // never raises for an unreadable keyring.
    static QCoro::Task<> init();
    // Drops the key and deletes everything sealed with it.
    static QCoro::Task<> forget();
    // Drops the key from memory only, as a new start of the process would;
    // the stored key stays and the next request loads it again.
    static void unloadKey();
    // The first delay of the key retry schedule (tests shorten it).
    static void setFirstKeyRetryDelay(std::chrono::milliseconds delay);
    // Deletes the plain-copies folder; errors are ignored.
    static QCoro::Task<> wipePlain();

    // The opened bytes, or nothing when the file is missing or unreadable.
    static QCoro::Task<std::optional<QByteArray>> readBytes(QString path);
    // Seals and replaces path atomically; errors reach the caller.
    static QCoro::Task<> writeBytes(QString path, QByteArray bytes);
    static QCoro::Task<std::optional<QJsonValue>> readJsonFile(QString path);
    // Opens the sealed file in a worker and hands its plaintext to `read`
    // there, so a large copy is opened and turned into what the caller keeps
    // off the UI thread (no parsed tree crosses threads). Nothing when the
    // file is missing or cannot be opened; what `read` raises reaches the
    // caller. `read` must be safe to run in a worker.
    template <typename T>
    static QCoro::Task<std::optional<T>> readFileWith(QString path,
                                                      std::function<std::optional<T>(QByteArray)> read);
    static QCoro::Task<> writeJsonFile(QString path, QJsonValue value);
    // Streams a plain file into a sealed destination; errors reach the caller.
    static QCoro::Task<> sealFile(QString source, QString destination);
    // Streams a sealed file into a plain destination; false when it could not.
    static QCoro::Task<bool> openFile(QString source, QString destination);
    // A plain file for path: path itself when not sealed, else a copy in the
    // plain-copies folder (made once, reused); nothing on failure.
    static QCoro::Task<std::optional<QString>> plainCopyOf(QString path);
    static bool isSealed(const QString &path);

    // The application-support folder and the plain-copies folder. Replaceable
    // (tests); an empty function restores the default.
    static QString directoryFor();
    static QString plainDirectoryFor();
    static void setDirectoryFor(std::function<QString()> provider);
    static void setPlainDirectoryFor(std::function<QString()> provider);

    // The secure-store entry of the key.
    static QString keyEntry();
    // The worker lanes, for observation.
    static const CipherLane &pictureLane();
    static const CipherLane &fileLane();

private:
    // readFileWith without its result: false when nothing was handed over.
    static QCoro::Task<bool> openWith(QString path, std::function<void(QByteArray)> use);
    static QCoro::Task<std::optional<QByteArray>> keyIfReadable();
    static void scheduleKeyRetry(quint64 generation);
    static QCoro::Task<> retryKey();

    QString m_nameSpace;
};

template <typename T>
QCoro::Task<std::optional<T>> EncryptedStore::readFileWith(QString path,
                                                           std::function<std::optional<T>(QByteArray)> read)
{
    // Written in the worker, read here once the worker is done with it.
    auto result = std::make_shared<std::optional<T>>();
    const std::function<void(QByteArray)> use = [result, read = std::move(read)](QByteArray plain) {
        *result = read(std::move(plain));
    };
    if (!co_await openWith(std::move(path), use))
        co_return std::nullopt;
    co_return std::move(*result);
}
