/*
 * Turns the bytes of a picked picture into something that can be uploaded as a sticker, or refuses
 * them with a message for the person. The file name's extension picks the path: GIF and animated
 * WebP go through undecoded, while still pictures are decoded and, where needed, scaled and
 * encoded again. The size limit is checked last, on the result. The background version runs the
 * same function on a pool of one thread and turns a refusal into a value.
 */
#include "services/stickers/StickerPreparation.h"

#include "core/AppExit.h"
#include "services/media/MediaTypes.h"
#include "services/media/PhotoCompression.h"
#include "services/stickers/StickerFileError.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QThreadPool>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

namespace {

QString lowerExtensionOf(const QString &fileName)
{
    // Only the part after the last dot counts: "cat.old.PNG" gives "png". A name without a dot
    // gives an empty string, which prepareStickerBytes refuses.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
}

bool isStillExtension(const QString &extension)
{
    static const QStringList still = {QStringLiteral("png"), QStringLiteral("webp"), QStringLiteral("jpg"),
                                      QStringLiteral("jpeg")};
    return still.contains(extension);
}

// Decodes by content, within Qt's allocation limit, so a picture whose
// header claims a huge size is refused instead of allocated.
QImage decode(const QByteArray &bytes)
{
    // The data has to be set before the buffer is opened, as QBuffer ignores setData while open. A
    // failed read comes back as a null image, which stillSticker turns into a refusal.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

QByteArray encodePng(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw StickerFileError(QStringLiteral("Couldn't read this picture."));
    return png;
}

PreparedSticker stillSticker(const QByteArray &bytes, const QString &extension)
{
    const QImage image = decode(bytes);
    if (image.isNull())
        throw StickerFileError(QStringLiteral("Couldn't read this picture."));
    // Both sides have to fit: 512×300 keeps its size, 513×300 is scaled. A JPEG that fits is still
    // encoded again, as PNG.
    const bool fits = image.width() <= kStickerSide && image.height() <= kStickerSide;
    if (fits && extension == QLatin1String("png"))
        return {bytes, QStringLiteral("image/png")};
    if (fits && extension == QLatin1String("webp"))
        return {bytes, QStringLiteral("image/webp")};
    if (fits)
        return {encodePng(image), QStringLiteral("image/png")};
    // IgnoreAspectRatio makes the result exactly the target size, so the picture's proportions
    // rest on photoTargetSize alone.
    const QSize target = PhotoCompression::photoTargetSize(image.width(), image.height(), kStickerSide);
    return {encodePng(image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
            QStringLiteral("image/png")};
}

QThreadPool &preparers()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        // One thread prepares pictures one after another, so several picks never hold several
        // decoded pictures in this pool at once.
        made->setMaxThreadCount(1);
        // A picture still being encoded as the process ends would use image
        // plugins that are being unloaded.
        AppExit::drainAtTeardown(*made);
        return made;
    }();
    return *pool;
}

} // namespace

PreparedSticker prepareStickerBytes(const QByteArray &bytes, const QString &fileName)
{
    if (bytes.isEmpty())
        throw StickerFileError(QStringLiteral("That file is empty."));
    const QString extension = lowerExtensionOf(fileName);
    PreparedSticker sticker;
    // The animated cases come before the still one: "webp" is a still extension too, and decoding
    // there reads a single frame, so a large animation would lose its movement.
    if (extension == QLatin1String("gif")) {
        sticker = {bytes, QStringLiteral("image/gif")};
    } else if (extension == QLatin1String("webp") && PhotoCompression::isAnimatedWebp(bytes)) {
        sticker = {bytes, QStringLiteral("image/webp")};
    } else if (isStillExtension(extension)) {
        sticker = stillSticker(bytes, extension);
    } else {
        throw StickerFileError(QStringLiteral("A sticker has to be a PNG, WebP, GIF or JPEG picture."));
    }
    // The limit applies to the result, not the picked file: a larger JPEG passes if its PNG is
    // small enough. Exactly 1,048,576 bytes is accepted.
    if (sticker.bytes.size() > kMaxStickerBytes)
        throw StickerFileError(
            QStringLiteral("This sticker is ") + MediaTypes::formatBytes(sticker.bytes.size()) +
            QStringLiteral(". Stickers can be at most 1 MB — try a smaller or shorter picture."));
    return sticker;
}

QCoro::Task<StickerPreparation> prepareStickerInBackground(QByteArray bytes, QString fileName)
{
    // The worker gets its own copies and hands a value back; a refusal comes
    // back as its message, anything else is raised here.
    co_return co_await QtConcurrent::run(&preparers(), [bytes, fileName]() -> StickerPreparation {
        try {
            return {prepareStickerBytes(bytes, fileName), std::nullopt};
        } catch (const StickerFileError &refused) {
            return {std::nullopt, refused.message()};
        }
    });
}
