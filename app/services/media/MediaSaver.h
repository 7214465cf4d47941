#pragma once

#include "records/Media.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class OneShot;

// Fetches the plain media of messages, drive files and shares into the
// plain-downloads folder: through a ".part" file that an interrupted download
// resumes with HTTP ranges, renewing an expired address once and restarting
// once when the server refuses the resumption, hashing while it writes.
class MediaSaver {
public:
    using Refresh = std::function<QCoro::Task<std::optional<Media>>()>;
    using HashListener = std::function<void(const QString &)>;
    using ProgressListener = std::function<void(qint64 received, qint64 total)>;

    // The most an answer brings when the media announces no size (a drive
    // or share item of size 0): nobody fills the disk through one such item.
    static constexpr qint64 kUnannouncedLimit = 4LL * 1024 * 1024 * 1024;

    // origin: the API origin that relative addresses are resolved against.
    explicit MediaSaver(std::function<QString()> origin, std::function<QString()> folder = {});

    // Replaces kUnannouncedLimit for this saver.
    void setUnannouncedLimit(qint64 bytes) { m_unannouncedLimit = bytes; }
    // How long an answer may bring nothing before the download fails
    // (ReplyStall::kLimit unless set).
    void setStallLimit(std::chrono::milliseconds limit) { m_stallLimit = limit; }

    // The final file. Raises DownloadCancelled, MediaFetchError ("download
    // failed: 403"), TransferConnectionError (also "Download stalled") and
    // file errors.
    QCoro::Task<QString> download(Media media, std::shared_ptr<OneShot> cancel, HashListener onHash,
                                  ProgressListener onProgress, Refresh refresh, AppSettings *settings);

    // The final file name of a media in the folder: the id (which must pass
    // the path-safe check) and the extension of its name or type.
    static QString finalName(const Media &media);
    // The plain-downloads folder (private, 0700), created when missing.
    static QString plainDownloadsDir();
    // An address made absolute against the origin.
    static QString resolve(const QString &origin, const QString &address);

private:
    std::function<QString()> m_origin;
    std::function<QString()> m_folder;
    qint64 m_unannouncedLimit = kUnannouncedLimit;
    std::chrono::milliseconds m_stallLimit;
};
