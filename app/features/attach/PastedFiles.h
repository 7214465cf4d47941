#pragma once

#include "services/media/PrivateTempFile.h"

#include <QtCore/QStringList>

#include <optional>

class QMimeData;

// Files and pictures that come by the clipboard or from the input method,
// written where sends may take them.
namespace PastedFiles {

// The local files the data names, in order.
QStringList localFiles(const QMimeData *data);
// The data's picture or other bytes as a file in a private folder of its own:
// picture bytes keep their own format, a picture Qt holds only decoded is
// written as PNG, bytes that are no picture are written as a file of their
// type, never renamed to ".png". None when the data holds no bytes.
std::optional<PrivateTempFile::Written> writeContent(const QMimeData *data);
// Bytes of the given MIME type (from the input method) as "inserted_<ms>.<ext>".
// Raises std::runtime_error on a failed write.
PrivateTempFile::Written writeInserted(const QByteArray &bytes, const QString &mimeType);
// The extension for bytes of a MIME type, reduced to a safe one ("bin" when none).
QString extensionFor(const QByteArray &bytes, const QString &mimeType);

} // namespace PastedFiles
