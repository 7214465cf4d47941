#pragma once

#include "records/Media.h"
#include "records/MediaCategory.h"
#include "records/UploadState.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPair>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ApiService;

// The one client of the server's media upload protocol: checks a picked file,
// re-encodes photos, measures videos, uploads up to 20 MiB in one request and
// larger files in resumable parts (three at a time), and gives the server's
// media record. What must survive a failed attempt lives in the caller's
// UploadState, passed again on the next attempt.
class MediaUploader {
public:
    static constexpr qint64 kSingleLimit = 20 * 1024 * 1024;
    static constexpr qint64 kDefaultPartSize = 10 * 1024 * 1024;
    static constexpr qint64 kPhotoLimit = 40 * 1024 * 1024;
    static constexpr qint64 kOtherLimit = 200LL * 1024 * 1024 * 1024;

    struct Options {
        bool asFile = false;
        std::optional<QString> audioKind;
        std::optional<qint64> durationSeconds;
        std::function<bool()> isCancelled;
        std::function<void(double)> onProgress;
        std::optional<QString> purpose; // "avatar", "drive", "story"
        std::optional<QString> secretChatId;
        // Shared with the caller, who keeps it across attempts; made when null.
        std::shared_ptr<UploadState> state;
    };

    using DurationProbe = std::function<QCoro::Task<std::optional<qint64>>(QString)>;

    explicit MediaUploader(ApiService &api) : m_api(&api) {}

    // The category and MIME type of a picked file; raises MediaValidationError
    // for an empty or too large file.
    static QPair<MediaCategory, QString> inspect(const QString &path, bool asFile = false);

    // Raises MediaValidationError, UploadCancelled, ApiException, TransferTimeout
    // ("Upload stalled"), TransferConnectionError and file errors.
    QCoro::Task<Media> upload(QString path, QString mimeType, Options options);
    QCoro::Task<Media> upload(QString path, QString mimeType);

    // The duration of a video in whole seconds, or none. Replaceable (tests);
    // an empty function restores the platform player.
    static DurationProbe probeDuration();
    static void setProbeDuration(DurationProbe probe);
    // The base wait between attempts of one part (one second).
    static std::chrono::milliseconds retryDelay();
    static void setRetryDelay(std::chrono::milliseconds delay);
    // Milliseconds to the nearest whole second; below 1 second is none.
    static std::optional<qint64> secondsOf(qint64 milliseconds);

private:
    QCoro::Task<Media> uploadSingle(QString path, QString mimeType, const Options &options,
                                    std::function<void(qint64)> report);
    QCoro::Task<Media> uploadMultipart(QString path, QString mimeType, const Options &options, qint64 size,
                                       std::function<void(qint64)> report);

    ApiService *m_api;
};
