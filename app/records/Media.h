#pragma once

#include "records/JsonValue.h"

#include <optional>

// One stored file on the server, as messages, stickers, stories and upload answers
// describe it.
struct Media {
    QString id;
    QString mimeType;
    qint64 fileSize = 0;
    QString status; // "ready", "removed", "removed_by_owner" or as sent
    std::optional<QString> url;
    std::optional<QString> thumbnailUrl;
    QString createdAt;
    std::optional<QString> fileName;
    std::optional<QString> audioKind;
    std::optional<QString> audioTitle;
    std::optional<QString> audioPerformer;
    std::optional<qint64> durationSeconds;
    std::optional<QString> videoKind;
    bool spoiler = false;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<QString> sha256;
    bool requestsOpen = false;
    bool requestedByMe = false;
    std::optional<qint64> requestCount;
    bool encrypted = false;

    static Media fromJson(const JsonValue &json, const QString &path = {});
    // The content hash the server announced for a media id (process-wide, kept for
    // the life of the process), so the local index can recognise a file it holds.
    static std::optional<QString> hashOf(const QString &mediaId);

    bool isGif() const;
    bool isRound() const { return videoKind == QLatin1String("round"); }
    bool isMusic() const { return audioKind == QLatin1String("music"); }
    bool isRemoved() const { return status == QLatin1String("removed"); }
    bool isRemovedByOwner() const { return status == QLatin1String("removed_by_owner"); }
    bool isReady() const { return status == QLatin1String("ready"); }
    QString trackTitle() const;
    // The copy put in place when the server reports that the owner removed the file.
    Media asRemovedByOwner(bool requestsOpen) const;

    bool operator==(const Media &) const = default;

private:
    void registerHash() const;
};
