#pragma once

#include "records/Media.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class OneShot;
class QTcpServer;
class QTcpSocket;

// Lets the video player start a remote video at once and seek in it while
// every byte is fetched only once: a small HTTP server on 127.0.0.1 (a port
// the system picks) serves byte ranges of "/v/<token>" from a local file of
// the video's full size, filled in 1 MiB chunks fetched on demand in runs of
// up to four. A download of the same video (fill) completes that file.
// The files live in their own private folder, apart from plain copies, so a
// new entry can never truncate a file a viewer has open.
class StreamCache : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kChunk = 1024 * 1024;
    static constexpr int kRun = 4;

    using Refresh = std::function<QCoro::Task<std::optional<Media>>()>;
    using ProgressListener = std::function<void(qint64 received, qint64 total)>;

    struct Range {
        qint64 start = 0;
        qint64 last = 0;
        bool partial = false;
        bool operator==(const Range &) const = default;
    };

    // origin: the API origin for relative addresses; folder: where the
    // stream files go (the private "stream" folder of the plain files).
    explicit StreamCache(std::function<QString()> origin, std::function<QString()> folder = {},
                         QObject *parent = nullptr);
    ~StreamCache() override;

    static bool accepts(const Media &media);
    static bool isLocal(const QString &address);
    static std::optional<Range> byteRange(const QByteArray &header, qint64 size);
    static QString defaultFolder();

    // "http://127.0.0.1:<port>/v/<token>"; fails when the local file cannot be made.
    QCoro::Task<QString> urlFor(Media media, Refresh refresh);
    // The complete local file. Raises DownloadCancelled and MediaFetchError.
    QCoro::Task<QString> fill(Media media, std::shared_ptr<OneShot> cancel, ProgressListener onProgress,
                              Refresh refresh, AppSettings *settings);
    // The entry's file now lives at path; none when there is no entry.
    std::optional<QString> moved(const QString &mediaId, const QString &path);
    // The port, 0 before the first address was given.
    quint16 port() const;
    // How long a fetch may bring nothing before it fails (ReplyStall::kLimit
    // unless set).
    void setStallLimit(std::chrono::milliseconds limit) { m_stallLimit = limit; }

private:
    struct Entry;
    struct Owner;

    std::shared_ptr<Entry> entry(const Media &media, Refresh refresh);
    QCoro::Task<> ready(std::shared_ptr<Entry> entry);
    void startServer();
    QCoro::Task<> serveConnection(QTcpSocket *socket);
    QCoro::Task<bool> serve(QTcpSocket *socket, QByteArray head);
    QCoro::Task<> ensure(std::shared_ptr<Entry> entry, int chunk, int last, std::shared_ptr<Owner> owner);
    void prefetch(const std::shared_ptr<Entry> &entry, int first, int last,
                  const std::shared_ptr<Owner> &owner);
    QCoro::Task<> fetch(std::shared_ptr<Entry> entry, int first, int last, std::shared_ptr<Owner> owner);

    std::function<QString()> m_origin;
    std::function<QString()> m_folder;
    QHash<QString, std::shared_ptr<Entry>> m_byMedia;
    QHash<QString, std::shared_ptr<Entry>> m_byToken;
    QTcpServer *m_server = nullptr;
    std::chrono::milliseconds m_stallLimit;
};
