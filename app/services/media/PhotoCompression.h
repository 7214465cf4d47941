#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QSize>
#include <QtCore/QString>

#include <functional>
#include <optional>

class QIODevice;

// Photos are re-encoded before they are sent: the first frame, at most
// 2560 pixels on the longer side, flattened onto white, JPEG at quality 85.
// No function here raises: a failure gives nothing.
namespace PhotoCompression {

constexpr int kMaxSide = 2560;

struct EncodedPhoto {
    int width = 0;
    int height = 0;
    QByteArray jpeg;
};

// A decoded first frame: premultiplied RGBA, rows packed.
struct PhotoFrame {
    int width = 0;
    int height = 0;
    QByteArray rgba;
};

// JPEG, PNG, WebP, HEIC and HEIF are re-encoded; other types are sent as picked.
bool compressesAsPhoto(const QString &mimeType);
bool isAnimatedWebp(const QByteArray &head);
bool isAnimatedWebpFile(const QString &path);
// The size to decode to: never enlarged, each side at least 1.
QSize photoTargetSize(int width, int height, int maxSide);
// The first frame of the picture the device holds (the format a hint, else
// read by its content; turned as its metadata says), at most maxSide on the
// longer side; none when it cannot be decoded.
std::optional<PhotoFrame> readPhotoFrame(QIODevice *device, int maxSide, const QByteArray &format = {});
// Runs in a worker: flattens premultiplied RGBA onto white and encodes it.
QByteArray encodePhotoJpeg(QByteArray rgba, int width, int height);
QCoro::Task<std::optional<EncodedPhoto>> encodePhoto(QString path, int maxSide = kMaxSide);
// The re-encoded photo as a new ".jpg" file in a folder of its own under
// compressedPhotosDir.
QCoro::Task<std::optional<QString>> compressPhoto(QString path);

// Where re-encoded photos go: "compressed" in the private (0700) temporary
// folder of the app, never the shared temporary folder. Replaceable (tests).
QString compressedPhotosDir();
void setCompressedPhotosDir(std::function<QString()> provider);

} // namespace PhotoCompression
