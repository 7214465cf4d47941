#pragma once

#include "core/SharedResult.h"
#include "core/storage/TokenWriteChain.h"
#include "records/Media.h"
#include "services/media/CachedImage.h"
#include "services/media/MediaSaver.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class DownloadsStore;
class OneShot;
class StreamCache;

// The registry of the media files on this machine for one account: media id
// to the local file that holds it (a copy with the same declared content
// counts), the chat it came from, its declared hash and the copy saved to
// the Downloads folder. Kept downloads and own sent files live sealed (up to
// 100 MiB) under the application-support folder, with plain copies made for
// viewers on demand. It also runs the download queue (three transfers at a
// time) and the storage accounting and clearing of the settings.
class MediaIndex : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kSealLimit = 100 * 1024 * 1024;
    static constexpr int kSlots = 3;

    using Lookup = std::function<QCoro::Task<Media>(QString)>;

    struct Progress {
        qint64 received = 0;
        qint64 speed = 0; // bytes per second, 0 until measured
        qint64 total = 0;
    };

    // lookup: a fresh media record by id; origin: the API origin for relative
    // addresses; account: the signed-in user, whose index file and folders
    // are apart from other accounts' (none: the machine-wide ones).
    MediaIndex(Lookup lookup, StreamCache *stream, std::function<QString()> origin,
               std::optional<QString> account = std::nullopt, QObject *parent = nullptr);
    ~MediaIndex() override;

    // Reads the account's index file into the entries recorded so far (they
    // win over the file's); only the first call reads. A write before it
    // reads the file first, so what the file held is never lost.
    QCoro::Task<> load();
    void adopt(const QHash<QString, QString> &paths);
    void record(const QString &mediaId, const QString &path,
                const std::optional<QString> &chatId = std::nullopt);
    QCoro::Task<std::optional<QString>> keep(QString mediaId, QString file, QString folder, QString name,
                                             std::optional<QString> chatId);
    std::optional<QString> fileFor(const QString &mediaId);
    QCoro::Task<std::optional<QString>> reveal(QString mediaId);
    bool isLocal(const QString &mediaId);
    std::optional<QString> pathFor(const QString &mediaId) const;
    QStringList paths() const { return m_paths.values(); }
    std::optional<QString> exportedPath(const QString &mediaId) const;
    std::optional<QString> savedCopyOf(const QString &mediaId) const;
    QCoro::Task<std::optional<QString>> exportMedia(Media media, QString file);
    QCoro::Task<std::optional<Media>> fresh(Media media);
    QCoro::Task<std::optional<QString>> freshUrl(Media media);
    // A media address made absolute against the server's origin.
    QString resolve(const QString &address) const;
    QCoro::Task<QString> streamUrl(Media media);

    // A media's thumbnail as CachedImage fetches it: the absolute address and
    // a renewal that asks the index for a fresh record when the address was
    // refused.
    struct Thumbnail {
        QString url;
        CachedImage::RefreshUrl refresh;
        QCoro::Task<QImage> load(int pixelWidth = 0) const
        {
            return CachedImage::load(url, pixelWidth, refresh);
        }
    };
    // None when the media has no thumbnail address.
    std::optional<Thumbnail> thumbnailOf(const Media &media);
    // The store lets this index go with its account (sign-out, switch): its
    // entries are dropped, and nothing it finishes afterwards is written.
    void forget();
    void dispose();

    // --- download queue ---------------------------------------------------------------
    QCoro::Task<QString> download(Media media, AppSettings *settings = nullptr,
                                  std::optional<QString> chatId = std::nullopt,
                                  DownloadsStore *downloads = nullptr);
    void cancel(const QString &mediaId);
    std::optional<Progress> progressOf(const QString &mediaId) const;
    bool isStopped(const QString &mediaId) const { return m_stopped.contains(mediaId); }

    // --- storage ----------------------------------------------------------------------
    // Deletes own files not used within the age; the bytes freed.
    QCoro::Task<qint64> purgeOlderThan(std::chrono::seconds age);
    // Own indexed files per chat id ("" for media without a chat).
    QCoro::Task<QHash<QString, qint64>> bytesByChat();
    QCoro::Task<qint64> ownBytes();
    // The bytes actually freed.
    QCoro::Task<qint64> clearChat(QString chatId);
    QCoro::Task<> clearOwnCopies();

    // The application-support folder (replaceable, tests).
    static QString directoryFor();
    static void setDirectoryFor(std::function<QString()> provider);
    // The own folder of that name ("downloads", "sent-media") of this index.
    QString ownFolder(const QString &name) const;
    QString indexFile() const;
    // The same for an account (none: the machine-wide ones); empty when the
    // support folder cannot be found.
    static QString ownFolderOf(const QString &name, const std::optional<QString> &account);
    static QString indexFileOf(const std::optional<QString> &account);

    // The account leaves this machine: its index file and its own folders of
    // kept media are deleted, and an index of that account still alive
    // writes and keeps nothing from then on (a download or save finishing
    // later must not bring them back). Another account's files stay. Never
    // fails.
    static void wipeAccount(const QString &userId);

signals:
    void changed();

private:
    struct Transfer;

    QString same(const QString &mediaId) const;
    bool held(const QString &mediaId) const;
    void touch(const QString &key, const QString &path);
    bool isOwn(const QString &path) const;
    bool plainHere(const QString &path);
    void dropPlain(const QString &mediaId);
    void notify();
    // Whether this index may no longer write its file or keep files: it was
    // forgotten, or its account was wiped since it was made.
    bool writesBarred() const;
    void readFile();
    QCoro::Task<> persist();
    QCoro::Task<> dropMissing(QHash<QString, QString> loaded);
    std::optional<QString> savedCopy(const Media &media);
    void forgetEntry(const QString &mediaId);
    QCoro::Task<std::optional<QString>> revealNow(QString key, QString path);
    static QCoro::Task<std::optional<QString>> freshThumbnailUrl(QPointer<MediaIndex> self, Media media);

    // Below download, the settings and the downloads list are held weakly:
    // either may go (with its account, or the app) while a body arrives.
    QCoro::Task<QString> startDownload(Media media, QPointer<AppSettings> settings,
                                       std::optional<QString> chatId, QPointer<DownloadsStore> downloads);
    QCoro::Task<QString> run(Media media, std::optional<QString> chatId, QPointer<DownloadsStore> downloads,
                             QPointer<AppSettings> settings);
    QCoro::Task<QString> transfer(Media media, std::shared_ptr<OneShot> cancel,
                                  std::shared_ptr<Transfer> state, QPointer<AppSettings> settings);
    void reportProgress(const QString &mediaId, Transfer &state, qint64 received, qint64 expected);
    void wakeNext();
    QCoro::Task<> listDownload(DownloadsStore *downloads, const Media &media, const QString &path,
                               const std::optional<QString> &chatId);
    QCoro::Task<qint64> purgeFolder(QString folder, QDateTime cutOff, QSet<QString> &deleted);

    Lookup m_lookup;
    StreamCache *m_stream;
    std::function<QString()> m_origin;
    std::optional<QString> m_account;
    MediaSaver m_saver;

    QHash<QString, QString> m_paths;
    QHash<QString, QString> m_chats;
    QHash<QString, QString> m_hashes;
    QHash<QString, QString> m_hashOwners;
    QHash<QString, QString> m_exported;
    QHash<QString, QString> m_plainCopies;
    QSet<QString> m_presentPlain;
    QSet<QString> m_confirmed;
    mutable QSet<QString> m_verifiedExports;
    QSet<QString> m_mismatched;
    QHash<QString, std::shared_ptr<SharedResult<std::optional<QString>>>> m_reveals;
    struct FreshEntry {
        QElapsedTimer since;
        std::shared_ptr<SharedResult<std::optional<Media>>> result;
        std::optional<std::optional<Media>> answer;
    };
    QHash<QString, std::shared_ptr<FreshEntry>> m_fresh;
    TokenWriteChain m_writes;
    bool m_disposed = false;
    bool m_forgotten = false;
    bool m_loaded = false;
    // How many times the account had been wiped when this index was made.
    quint64 m_wipeMark = 0;
    std::optional<QString> m_support;

    // The queue.
    QHash<QString, std::shared_ptr<SharedResult<QString>>> m_inFlight;
    QHash<QString, Progress> m_progress;
    QHash<QString, std::shared_ptr<OneShot>> m_cancels;
    QSet<QString> m_stopped;
    int m_active = 0;
    QList<std::shared_ptr<OneShot>> m_waiters;
};
