#pragma once

#include "records/Gif.h"
#include "records/Media.h"
#include "records/MediaCategory.h"
#include "records/TextEntity.h"
#include "records/UploadState.h"
#include "records/Uuid.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>

#include <exception>
#include <functional>
#include <optional>

// One pending own file, photo, video, audio, GIF or album item with its upload
// progress. The chat store creates it and alone changes the mutable fields.
struct OutgoingMedia {
    QString id; // "outgoing-" and the store's counter
    QString chatId;
    std::optional<QString> topicId;
    QString file; // local path; for a GIF first where it will be downloaded to
    MediaCategory category = MediaCategory::Document;
    QString mimeType;
    std::optional<QString> audioKind;
    std::optional<qint64> durationSeconds;
    std::optional<QString> replyToMessageId;
    QDateTime createdAt = QDateTime::currentDateTime();
    double progress = 0;
    std::optional<QString> error;
    std::exception_ptr failure;
    bool cancelled = false;
    bool waiting = false;
    std::optional<Media> media;
    UploadState uploadState;
    QString clientMessageId = uuidV4();
    std::optional<Gif> gif;
    // Fetches the file before the upload (downloads a GIF); cleared once it ran.
    std::function<QCoro::Task<QString>()> fetch;
    // Asks the server for a ready media record instead of uploading; cleared once it ran.
    std::function<QCoro::Task<Media>()> resolveMedia;
    bool spoiler = false;
    bool silent = false;
    std::optional<QString> videoKind;
    std::optional<QString> caption;
    QList<TextEntity> captionEntities;
    std::optional<QString> albumId;

    // The last segment of the file's path.
    QString fileName() const;
    // The file's length on disk now; 0 when it cannot be read.
    qint64 size() const;
};
