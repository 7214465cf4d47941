#pragma once

#include "records/MediaCategory.h"

#include <QtCore/QString>

#include <optional>

// The one MIME table and extension table of the app, and the texts shown for
// sizes, lengths and download progress. Pure functions, no state.
namespace MediaTypes {

// The category whose list holds exactly this MIME type (no case folding).
std::optional<MediaCategory> categoryForMimeType(const QString &mimeType);
// The category's name as the server and the messages use it ("image", …).
QString categoryName(MediaCategory category);
// "application/octet-stream" when the name's extension is not in the table.
QString mimeTypeForFilename(const QString &name);
// The name's own extension when it is 1 to 8 letters or digits, else the
// table's extension for the MIME type ("bin" when none).
QString fileExtension(const std::optional<QString> &name, const std::optional<QString> &mimeType);
QString extensionForUploadType(const std::optional<QString> &mimeType);
// The extension of a file the app names itself. A picture, video or sound
// keeps its name's extension only when the table gives it a type of the same
// kind ("image/", "video/", "audio/"); otherwise it takes its type's, so a
// sender's ".exe" or ".jar" never rides on a media file. Other files keep
// fileExtension (opening them asks first when they could run).
QString storedExtension(const std::optional<QString> &name, const std::optional<QString> &mimeType);
QString formatBytes(qint64 bytes);
QString formatDuration(qint64 seconds);
QString downloadProgressLabel(qint64 received, qint64 expected, qint64 speed);

} // namespace MediaTypes
