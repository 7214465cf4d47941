/*
 * Turns one picture chosen from disk into a stored photo file. pickAndCropPhoto() drives the path:
 * the file is read into memory and its first bytes decide the branch. A GIF is measured by
 * gifSeconds() and stored byte for byte, while a still picture goes through boundedForCrop() and
 * the crop screen first. A cancelled step, a failed read or a GIF that is too long ends the path
 * with no file.
 */
#include "features/attach/PhotoPicking.h"

#include "features/attach/AttachImages.h"
#include "features/attach/FilePicking.h"
#include "features/viewers/PhotoCropScreen.h"
#include "services/media/PrivateTempFile.h"
#include "widgets/frame/SnackBarHost.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtGui/QImageReader>
#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace PhotoPicking {

// Both GIF signatures, GIF87a and GIF89a, begin with these four bytes. The content decides, so a
// GIF with another extension is still found.
bool isGif(const QByteArray &bytes)
{
    return bytes.size() > 6 && bytes.startsWith("GIF8");
}

std::optional<double> gifSeconds(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    qint64 milliseconds = 0;
    int frames = 0;
    // The delays of the decoded frames add up: 20 frames of 100 ms give 2.0. A frame that fails to
    // decode ends the loop, but the frames before it still count.
    while (reader.canRead()) {
        const QImage frame = reader.read();
        if (frame.isNull())
            break;
        milliseconds += std::max(0, reader.nextImageDelay());
        ++frames;
    }
    if (frames == 0)
        return std::nullopt;
    return milliseconds / 1000.0;
}

QByteArray boundedForCrop(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || (size.width() <= kCropSide && size.height() <= kCropSide))
        return bytes;
    // A 4000 x 3000 picture gets a scale of 0.256 and becomes 1024 x 768. For 10000 x 2 the height
    // would round to 0, so each side is kept at 1 or more.
    const double scale = double(kCropSide) / std::max(size.width(), size.height());
    reader.setScaledSize(
        QSize(std::max(1, qRound(size.width() * scale)), std::max(1, qRound(size.height() * scale))));
    const QImage scaled = reader.read();
    if (scaled.isNull())
        return bytes;
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!scaled.save(&out, "PNG") || png.isEmpty())
        return bytes;
    return png;
}

QCoro::Task<std::optional<QString>> pickAndCropPhoto(QWidget *context)
{
    const QPointer<QWidget> caller(context);
    const QStringList picked = co_await FilePicking::pick(
        context,
        FilePicking::Request{false, {u"jpg"_s, u"jpeg"_s, u"png"_s, u"gif"_s, u"webp"_s, u"bmp"_s}, true});
    if (picked.isEmpty() || !caller)
        co_return std::nullopt;
    // The size is checked before the file is read whole.
    const std::optional<QByteArray> read = AttachImages::readWhole(picked.first());
    if (!read) {
        showSnackBar(context, u"Couldn't read that picture."_s);
        co_return std::nullopt;
    }
    QByteArray bytes = *read;
    if (isGif(bytes)) {
        const std::optional<double> seconds = gifSeconds(bytes);
        // A length of exactly 3.0 seconds still passes.
        if (!seconds || *seconds > kMaxGifSeconds) {
            showSnackBar(context, seconds ? u"A GIF profile photo can be up to %1 seconds long."_s.arg(
                                                int(kMaxGifSeconds))
                                          : u"Couldn't read that GIF."_s);
            co_return std::nullopt;
        }
        co_return PrivateTempFile::write(bytes, u"photo.gif"_s, u"avatar"_s).file;
    }
    bytes = boundedForCrop(bytes);
    if (!caller)
        co_return std::nullopt;
    // Avatars are shown round everywhere: the crop screen cuts a square.
    const std::optional<QByteArray> cropped = co_await PhotoCropScreen::ask(context, bytes);
    if (!cropped)
        co_return std::nullopt;
    // JPEG data starts with the bytes FF D8; anything else is named as PNG.
    const bool jpeg = cropped->size() > 2 && quint8(cropped->at(0)) == 0xFF && quint8(cropped->at(1)) == 0xD8;
    co_return PrivateTempFile::write(*cropped, jpeg ? u"photo.jpg"_s : u"photo.png"_s, u"avatar"_s).file;
}

} // namespace PhotoPicking
