#pragma once

#include "services/media/PrivateTempFile.h"

#include <QCoro/QCoroTask>
#include <QtCore/QStringList>

#include <optional>

class QDateTime;
class QMimeData;

// Files and pictures that come by the clipboard or from the input method,
// written where sends may take them.
namespace PastedFiles {

// The local files the data names, in order.
QStringList localFiles(const QMimeData *data);
// The data's picture or other bytes as a file in a private folder of its own,
// named by pastedImageName: PNG, JPEG, GIF and WebP bytes are kept as they
// are, other pictures are encoded as PNG off the UI thread, bytes that are
// no picture are written as a file of their own type, never renamed to
// ".png". None when the data holds no bytes or the write failed (logged).
// The data is read before the first suspension, so it may change afterwards.
QCoro::Task<std::optional<PrivateTempFile::Written>> writeContent(const QMimeData *data);
// Bytes of the given MIME type (from the input method) as "inserted_<ms>.<ext>".
// Raises std::runtime_error on a failed write.
PrivateTempFile::Written writeInserted(const QByteArray &bytes, const QString &mimeType);
// The extension for bytes of a MIME type, reduced to a safe one ("bin" when none).
QString extensionFor(const QByteArray &bytes, const QString &mimeType);
// "png", "jpg", "gif" or "webp" from the leading bytes; none for others.
std::optional<QString> imageKindOf(const QByteArray &bytes);
// "image_2025-03-04_09-05-03.png" for that local time and extension.
QString pastedImageName(const QDateTime &localTime, const QString &extension);

} // namespace PastedFiles
