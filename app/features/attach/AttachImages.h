#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <optional>

// Reading pictures that a person picked or pasted: never past Qt's image
// allocation limit, and a file's size is checked before it is read whole.
namespace AttachImages {

// The largest picture file read whole (the photo limit of uploads).
constexpr qint64 kMaxReadBytes = 40LL * 1024 * 1024;

// The first frame, scaled to the width (never enlarged); null on failure.
QImage decodeScaled(const QString &path, int width);
// The first frame at full size; null on failure.
QImage decodeFull(const QString &path);
// The bytes of a file up to limit; none when missing, unreadable or larger.
std::optional<QByteArray> readWhole(const QString &path, qint64 limit = kMaxReadBytes);
// True when the bytes hold a picture Qt can decode.
bool isDecodable(const QByteArray &bytes);

} // namespace AttachImages
