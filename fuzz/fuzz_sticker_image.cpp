// Sticker preparation and the photo compression's reader over arbitrary
// picture bytes, with Qt's decode limits as the app leaves them. The first
// byte picks the file name the sticker came with; the rest is the picture.
// A sticker is either refused with StickerFileError or is at most 1 MB of a
// sticker type, re-encoded stills fitting 512 pixels; a photo frame fits its
// side and holds all its pixels.
#include "services/media/PhotoCompression.h"
#include "services/stickers/StickerFileError.h"
#include "services/stickers/StickerPreparation.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void prepareSticker(const QByteArray &bytes, const QString &name)
{
    PreparedSticker sticker;
    try {
        sticker = prepareStickerBytes(bytes, name);
    } catch (const StickerFileError &) {
        return;
    }
    require(!sticker.bytes.isEmpty() && sticker.bytes.size() <= kMaxStickerBytes);
    require(sticker.mimeType == QLatin1String("image/png") ||
            sticker.mimeType == QLatin1String("image/webp") ||
            sticker.mimeType == QLatin1String("image/gif"));
    if (sticker.bytes != bytes) {
        const QImage made = QImage::fromData(sticker.bytes, "PNG");
        require(!made.isNull() && made.width() <= kStickerSide && made.height() <= kStickerSide);
    }
}

void readPhoto(const QByteArray &bytes)
{
    // A small side keeps the units short; the scaling path is the same.
    constexpr int side = 320;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const std::optional<PhotoCompression::PhotoFrame> frame = PhotoCompression::readPhotoFrame(&buffer, side);
    if (!frame)
        return;
    require(frame->width >= 1 && frame->height >= 1 && frame->width <= side && frame->height <= side);
    require(frame->rgba.size() == qsizetype(frame->width) * frame->height * 4);
    require(!PhotoCompression::encodePhotoJpeg(frame->rgba, frame->width, frame->height).isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const QString names[] = {QStringLiteral("s.png"),  QStringLiteral("s.webp"),
                                    QStringLiteral("s.gif"),  QStringLiteral("s.jpg"),
                                    QStringLiteral("s.JPEG"), QStringLiteral("s")};
    const QString &name = names[data[0] % std::size(names)];
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    prepareSticker(bytes, name);
    readPhoto(bytes);
    return 0;
}
