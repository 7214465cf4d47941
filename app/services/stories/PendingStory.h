#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>

// One story waiting to be posted. The queue writes the media id, progress and
// error into it in place, and the Updates tab keys its row on the object, so
// it is always held by pointer.
struct PendingStory {
    QString type; // "text", "image" or "video"
    // The photo or video to upload (a full path); none for a text story.
    std::optional<QString> file;
    std::optional<QString> mimeType;
    // The text of a text story or a media story's caption; none rather than empty.
    std::optional<QString> body;
    // A text story's background name; none for media.
    std::optional<QString> background;
    QString privacy = QStringLiteral("connections"); // or "public"; not sent for channels
    std::optional<QString> channelId;
    // Set as soon as the upload finishes, so a later attempt posts at once.
    std::optional<QString> mediaId;
    QDateTime createdAt = QDateTime::currentDateTime();
    // Neither is stored.
    std::optional<double> progress;
    std::optional<QString> error;
};
