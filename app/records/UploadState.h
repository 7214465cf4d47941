#pragma once

#include <QtCore/QString>

#include <optional>

// What a first upload attempt learnt, kept so a retry resumes instead of starting
// over. The media upload client fills it.
struct UploadState {
    std::optional<QString> preparedFile; // the re-encoded JPEG of a photo
    std::optional<qint64> probedDurationSeconds;
    std::optional<QString> mediaId; // multipart upload in progress
    std::optional<qint64> partSize;

    // Forget the multipart upload so the next attempt starts a fresh one.
    void closeMultipart();
    // Deletes the re-encoded copy (and its folder, once empty) and forgets
    // it: for uploads that keep no copy, and sends that end without one.
    void discardPrepared();
};
