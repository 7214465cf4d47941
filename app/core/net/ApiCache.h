#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "core/storage/EncryptedStore.h"

#include <functional>
#include <memory>
#include <optional>

// Sealed local copies of selected GET answers of one account, so the app can
// start and show its lists while the server cannot be reached. One sealed
// JSON file per request path under "api-cache/<user id>/", named by the
// SHA-256 of the path. Nothing here raises: a copy that cannot be made, read
// or unsealed counts as no copy. Work already started finishes even when the
// cache object is dropped meanwhile.
class ApiCache {
public:
    // A user id that is not one safe path component gets no folder (and so
    // never stores anything): an id from the server must not pick the path.
    explicit ApiCache(QString userId);
    ~ApiCache();
    ApiCache(const ApiCache &) = delete;
    ApiCache &operator=(const ApiCache &) = delete;

    const QString &userId() const;
    // The account's folder (empty when the user id is unusable).
    QString folderPath() const;
    // The file of a key in the folder.
    QString filePath(const QString &key) const;
    // SHA-256 of the key's UTF-8 bytes in lower-case hex, then ".kse".
    static QString fileName(const QString &key);

    // The stored value, or none.
    QCoro::Task<std::optional<QJsonValue>> read(QString key);
    // The stored copy's bytes handed to `read` in a worker (see
    // EncryptedStore::readFileWith); none when there is no copy, it cannot be
    // opened, or `read` raises.
    template <typename T>
    QCoro::Task<std::optional<T>> readWith(QString key, std::function<std::optional<T>(QByteArray)> read);
    // Seals and writes the value; undefined or null writes nothing.
    QCoro::Task<> write(QString key, QJsonValue value);
    // Writes the "data" of an answer's JSON envelope as the key's value; the
    // body is read in a worker. A body without data writes nothing.
    QCoro::Task<> writeDataOf(QString key, QByteArray body);
    // Writes a page answer's "data" list and "meta" as the key's value, the
    // copy a page request reads when offline; the body is read in a worker. A
    // body whose data is no list of objects writes nothing.
    QCoro::Task<> writePageOf(QString key, QByteArray body);

    // Queues a stored message into the cached first page of its chat (and of
    // its topic); upserts that arrive before the patch runs share it.
    QCoro::Task<> upsertMessage(QJsonObject message);
    // Removes from the cached first pages of the chat and of the listed
    // topics every message whose "sequence" is at most `sequence`.
    QCoro::Task<> dropThrough(QString chatId, qint64 sequence, QStringList topicIds);
    // Removes these messages from the chat's cached first page.
    QCoro::Task<> removeMessages(QString chatId, QSet<QString> messageIds);

    // Waits for every write started so far, then deletes the folder.
    QCoro::Task<> clear();
    // Keeps nothing more: answers still on their way for an account that has
    // signed out must not bring its copies back.
    void close();
    // Keeps the 200 most recently modified files.
    QCoro::Task<> prune();
    // Waits until every write and patch of any cache that was running at the
    // time of the call has finished.
    static QCoro::Task<> settle();

    static constexpr int kMaxFiles = 200;
    static constexpr int kMaxPageMessages = 100;

    // The first message page of a chat, or of one of its topics.
    static QString messagePageKey(const QString &chatId,
                                  const std::optional<QString> &topicId = std::nullopt);

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};

template <typename T>
QCoro::Task<std::optional<T>> ApiCache::readWith(QString key,
                                                 std::function<std::optional<T>(QByteArray)> read)
{
    const QString path = filePath(key);
    if (path.isEmpty())
        co_return std::nullopt;
    try {
        std::optional<T> value = co_await EncryptedStore::readFileWith<T>(path, std::move(read));
        co_return value;
    } catch (...) {
        co_return std::nullopt;
    }
}
