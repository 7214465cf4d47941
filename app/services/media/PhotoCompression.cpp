/*
 * Turns a photo into a smaller JPEG in a private folder and tells which files qualify for that.
 * compressPhoto() runs the whole path: encodePhoto() has readPhotoFrame() decode and shrink the
 * picture, passes the pixels to encodePhotoJpeg() on a small thread pool, and the result is saved
 * under a folder of its own. The pixels travel as tightly packed, premultiplied RGBA, and the
 * encoder relies on both properties. Failures to read, decode, encode or save come back as an
 * empty result rather than an exception.
 */
#include "services/media/PhotoCompression.h"

#include "core/storage/SecurePrivateFolder.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QThreadPool>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Empty until setCompressedPhotosDir() fills it; compressedPhotosDir() then uses its default.
std::function<QString()> &compressedProvider()
{
    static std::function<QString()> provider;
    return provider;
}

// JPEG encoding is short and CPU-bound: a small pool of its own keeps it off
// the UI thread without crowding the other workers.
QThreadPool &encodingPool()
{
    // The pool is created on first use and never deleted, so no destructor waits for its threads
    // when the program exits.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool();
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

// Creates the folder and its parents; each component under the private root
// is made 0700 as well.
bool makePrivateFolder(const QString &folder)
{
    try {
        // Works from the outside in: for "/r/compressed/17" it ensures "/r", then "/r/compressed",
        // then the folder itself. An exception from any step becomes false.
        const QString root = QFileInfo(folder).absolutePath();
        SecurePrivateFolder::ensure(QFileInfo(root).absolutePath());
        SecurePrivateFolder::ensure(root);
        SecurePrivateFolder::ensure(folder);
        return true;
    } catch (...) {
        return false;
    }
}

// The folder of each photo is named after the moment, to the microsecond.
qint64 microsecondsNow()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

namespace PhotoCompression {

// An exact match against the list; other types, GIF among them, are not re-encoded.
bool compressesAsPhoto(const QString &mimeType)
{
    static const QStringList types = {QStringLiteral("image/jpeg"), QStringLiteral("image/png"),
                                      QStringLiteral("image/webp"), QStringLiteral("image/heic"),
                                      QStringLiteral("image/heif")};
    return types.contains(mimeType);
}

bool isAnimatedWebp(const QByteArray &head)
{
    // The flags byte of a WebP's VP8X chunk is at offset 20, so 21 bytes are the least that can
    // answer.
    if (head.size() < 21)
        return false;
    // Only the extended VP8X layout has the animation flag (0x02), so a plain WebP counts as
    // still.
    return head.startsWith("RIFF") && head.mid(8, 8) == "WEBPVP8X" &&
           (static_cast<quint8>(head.at(20)) & 0x02);
}

bool isAnimatedWebpFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return isAnimatedWebp(file.read(21));
}

// Shrinks to fit but never enlarges. With maxSide 1600, 4000 x 3000 has the scale 0.4 and becomes
// 1600 x 1200.
QSize photoTargetSize(int width, int height, int maxSide)
{
    const int longer = std::max(width, height);
    if (longer <= maxSide)
        return {width, height};
    const double scale = double(maxSide) / longer;
    // The lower bound matters for very narrow pictures: 10000 x 2 with maxSide 1000 would round
    // its height of 0.2 down to 0.
    const int w = std::clamp(int(std::lround(width * scale)), 1, maxSide);
    const int h = std::clamp(int(std::lround(height * scale)), 1, maxSide);
    return {w, h};
}

// Expects premultiplied pixels without gaps between rows. rgba is the function's own copy, so
// changing it leaves the caller's bytes alone.
QByteArray encodePhotoJpeg(QByteArray rgba, int width, int height)
{
    // Too few bytes for the stated size would make the loop below read past the end.
    if (rgba.size() < qsizetype(width) * height * 4)
        return {};
    auto *pixels = reinterpret_cast<quint8 *>(rgba.data());
    const qsizetype count = qsizetype(width) * height;
    for (qsizetype i = 0; i < count; ++i) {
        quint8 *p = pixels + i * 4;
        const quint8 alpha = p[3];
        if (alpha == 255)
            continue;
        // JPEG has no transparency, so the pixel is laid over white. A premultiplied channel is at
        // most alpha, so the sum can't pass 255: black at alpha 128 becomes 127, white at alpha
        // 128 becomes 128 + 127 = 255.
        const quint8 add = 255 - alpha;
        p[0] += add;
        p[1] += add;
        p[2] += add;
        p[3] = 255;
    }
    // The image borrows the buffer without copying it, so rgba must stay alive and unchanged until
    // save() is done.
    const QImage image(pixels, width, height, width * 4, QImage::Format_RGBA8888);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 85))
        return {};
    return jpeg;
}

std::optional<PhotoFrame> readPhotoFrame(QIODevice *device, int maxSide, const QByteArray &format)
{
    QImageReader reader(device, format);
    // Applies the orientation stored in the photo, since the raw pixels written later carry no
    // such mark. A quarter turn swaps the sides but keeps the longer one within maxSide.
    reader.setAutoTransform(true);
    const QSize intrinsic = reader.size();
    // Lets the decoder produce the small picture directly. When the size is not known beforehand,
    // the photo is read in full and scaled below.
    if (intrinsic.isValid())
        reader.setScaledSize(photoTargetSize(intrinsic.width(), intrinsic.height(), maxSide));
    QImage frame = reader.read();
    if (frame.isNull())
        return std::nullopt;
    // A decoder that cannot scale while decoding still gives the target size.
    if (std::max(frame.width(), frame.height()) > maxSide) {
        const QSize target = photoTargetSize(frame.width(), frame.height(), maxSide);
        frame = frame.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Premultiplied, because the blend over white in encodePhotoJpeg() is a plain addition that
    // holds only for such pixels.
    frame = frame.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (frame.isNull())
        return std::nullopt;
    PhotoFrame decoded{frame.width(), frame.height(), {}};
    if (frame.bytesPerLine() == qsizetype(decoded.width) * 4) {
        decoded.rgba = QByteArray(reinterpret_cast<const char *>(frame.constBits()), frame.sizeInBytes());
    } else {
        // Rows padded by the decoder: pack them for the worker.
        decoded.rgba = QByteArray(qsizetype(decoded.width) * decoded.height * 4, Qt::Uninitialized);
        for (int y = 0; y < decoded.height; ++y)
            memcpy(decoded.rgba.data() + qsizetype(y) * decoded.width * 4, frame.constScanLine(y),
                   size_t(decoded.width) * 4);
    }
    return decoded;
}

QCoro::Task<std::optional<EncodedPhoto>> encodePhoto(QString path, int maxSide)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    // Reading and shrinking happen here on the calling thread; only the JPEG encoding goes to the
    // pool.
    std::optional<PhotoFrame> frame =
        readPhotoFrame(&file, maxSide, QFileInfo(path).suffix().toLower().toLatin1());
    file.close();
    if (!frame || frame->rgba.isEmpty())
        co_return std::nullopt;
    const int width = frame->width;
    const int height = frame->height;
    // The job owns the pixels and has its own width and height, so it uses nothing from this
    // coroutine's frame.
    const QByteArray jpeg =
        co_await QtConcurrent::run(&encodingPool(), [rgba = std::move(frame->rgba), width, height]() {
            return encodePhotoJpeg(rgba, width, height);
        });
    if (jpeg.isEmpty())
        co_return std::nullopt;
    co_return EncodedPhoto{width, height, jpeg};
}

QCoro::Task<std::optional<QString>> compressPhoto(QString path)
{
    const std::optional<EncodedPhoto> photo = co_await encodePhoto(path);
    if (!photo)
        co_return std::nullopt;
    const QString folder = compressedPhotosDir() + QLatin1Char('/') + QString::number(microsecondsNow());
    QString unique = folder;
    // Two photos in the same microsecond still get folders of their own.
    for (int n = 1; QFileInfo::exists(unique); ++n)
        unique = folder + QLatin1Char('-') + QString::number(n);
    if (!makePrivateFolder(unique))
        co_return std::nullopt;
    QString name = QFileInfo(path).fileName();
    // Only the last extension goes: "a.b.png" is saved as "a.b.jpg". A dot in first place is part
    // of the name, so ".png" becomes ".png.jpg" instead of losing its whole name.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    const QString target = unique + QLatin1Char('/') + name + QStringLiteral(".jpg");
    // QSaveFile writes to a temporary file and renames it on commit, so a failed or short write
    // leaves no half-written JPEG under the target name.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(photo->jpeg) != photo->jpeg.size() || !file.commit())
        co_return std::nullopt;
    co_return target;
}

QString compressedPhotosDir()
{
    // The provider is asked on each call, so a folder that changes while the app runs is followed.
    const auto &provider = compressedProvider();
    return provider ? provider() : SecurePrivateFolder::defaultRoot() + QStringLiteral("/compressed");
}

void setCompressedPhotosDir(std::function<QString()> provider)
{
    compressedProvider() = std::move(provider);
}

} // namespace PhotoCompression
