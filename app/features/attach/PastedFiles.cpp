/*
 * Turns what the clipboard or the input method hands over into files in private temporary folders.
 * writeContent copies the data out first, through readPasted, then picks one of two routes: bytes
 * in a known picture format are written unchanged, anything else passes through a PNG encoder on
 * the encoders() pool. writeInserted is the plain route for input-method bytes, with the extension
 * found by extensionFor. Kinds are judged from the leading bytes, before any declared type is
 * believed.
 */
#include "features/attach/PastedFiles.h"

#include "core/AppExit.h"
#include "core/Log.h"
#include "features/attach/AttachImages.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QMimeData>
#include <QtCore/QMimeDatabase>
#include <QtCore/QThreadPool>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace PastedFiles {

// Null data or data without links gives an empty list, and web links among the URLs are passed
// over.
QStringList localFiles(const QMimeData *data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.append(url.toLocalFile());
    return files;
}

QString extensionFor(const QByteArray &bytes, const QString &mimeType)
{
    const QMimeDatabase types;
    // What the bytes are wins over what the source claims.
    QMimeType type = types.mimeTypeForData(bytes);
    // The default type is application/octet-stream, meaning the bytes were not recognised; only
    // then does the declared type count.
    if (type.isDefault())
        type = types.mimeTypeForName(mimeType);
    QString extension = type.preferredSuffix();
    // With no registered suffix, the part after the slash serves: "image/x-foo" gives "x-foo". A
    // type without a slash is taken whole, because lastIndexOf returns -1 and mid then starts at
    // 0.
    if (extension.isEmpty())
        extension = mimeType.mid(mimeType.lastIndexOf(QLatin1Char('/')) + 1);
    extension = PrivateTempFile::safeName(extension).remove(QLatin1Char('.')).remove(QLatin1Char(' '));
    // Sixteen characters at most, so an odd MIME type cannot make an overlong file name.
    return extension.isEmpty() ? QStringLiteral("bin") : extension.left(16);
}

std::optional<QString> imageKindOf(const QByteArray &bytes)
{
    if (bytes.startsWith("\x89PNG"))
        return u"png"_s;
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return u"jpg"_s;
    if (bytes.startsWith("GIF8"))
        return u"gif"_s;
    // RIFF is a container shared with WAV and AVI, so the four bytes after its size field must
    // name WEBP too.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return u"webp"_s;
    return std::nullopt;
}

QString pastedImageName(const QDateTime &localTime, const QString &extension)
{
    const QDate day = localTime.date();
    const QTime time = localTime.time();
    // Month, day and time are padded to two digits, so 9:05:03 becomes 09-05-03 and names of the
    // same year sort by time.
    return u"image_%1-%2-%3_%4-%5-%6.%7"_s.arg(day.year())
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'))
        .arg(extension);
}

namespace PastedFilesLocal {

PrivateTempFile::Written writeNamed(const QByteArray &bytes, const QString &stem, const QString &extension)
{
    // The millisecond clock keeps names of successive files apart.
    const QString name =
        stem + QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('.') + extension;
    return PrivateTempFile::write(bytes, name, QStringLiteral("kestrano-paste"));
}

PrivateTempFile::Written writePicture(const QByteArray &bytes, const QString &extension)
{
    return PrivateTempFile::write(bytes, pastedImageName(QDateTime::currentDateTime(), extension),
                                  QStringLiteral("kestrano-paste"));
}

QThreadPool &encoders()
{
    // A picture still being encoded as the process ends would use image
    // plugins that are being unloaded.
    static QThreadPool &pool = AppExit::drainedPool(1);
    return pool;
}

// An empty array means failure, either a null picture or a failed save; writeContent tests for it.
QByteArray encodePng(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG"))
        return {};
    return png;
}

// What a paste holds, read at once: encoded bytes with the type they came
// as, or a picture Qt holds only decoded.
struct Pasted {
    // Empty bytes mark the decoded case: readPasted fills either bytes and format or image, and
    // writeContent branches on bytes alone.
    QByteArray bytes;
    QString format;
    QImage image;
};

std::optional<Pasted> readPasted(const QMimeData *data)
{
    if (!data)
        return std::nullopt;
    // The first image format with usable bytes wins. Empty or oversized entries are skipped rather
    // than ending the search, so a later format or the decoded picture below can still serve.
    for (const QString &format : data->formats()) {
        if (!format.startsWith(QLatin1String("image/")))
            continue;
        QByteArray bytes = data->data(format);
        if (bytes.isEmpty() || bytes.size() > AttachImages::kMaxReadBytes)
            continue;
        return Pasted{std::move(bytes), format, {}};
    }
    if (data->hasImage()) {
        QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull())
            return Pasted{{}, {}, std::move(image)};
    }
    return std::nullopt;
}

} // namespace PastedFilesLocal

QCoro::Task<std::optional<PrivateTempFile::Written>> writeContent(const QMimeData *data)
{
    using namespace PastedFilesLocal;
    const std::optional<Pasted> pasted = readPasted(data);
    if (!pasted)
        co_return std::nullopt;
    try {
        if (pasted->bytes.isEmpty()) {
            // The lambda takes its own QImage, which shares the pixels by reference count, so the
            // worker does not depend on this coroutine's frame.
            const QImage image = pasted->image;
            const QByteArray png =
                co_await QtConcurrent::run(&encoders(), [image] { return encodePng(image); });
            if (png.isEmpty())
                co_return std::nullopt;
            co_return writePicture(png, u"png"_s);
        }
        if (const std::optional<QString> kind = imageKindOf(pasted->bytes))
            co_return writePicture(pasted->bytes, *kind);
        // Other pictures become PNG. Bytes the codec cannot read were still
        // offered as a picture: they are kept as they came, under the same
        // picture name, so nothing pasted is lost.
        const QByteArray bytes = pasted->bytes;
        const QByteArray png = co_await QtConcurrent::run(&encoders(), [bytes] {
            return AttachImages::isDecodable(bytes) ? encodePng(QImage::fromData(bytes)) : QByteArray();
        });
        co_return writePicture(png.isEmpty() ? bytes : png, u"png"_s);
    } catch (const std::exception &error) {
        // Failed writes throw. Here they are logged and become an empty result, while
        // writeInserted lets the exception reach its caller.
        logLine(QStringLiteral("attach"), QStringLiteral("pasted content not written"),
                QString::fromLocal8Bit(error.what()));
    }
    co_return std::nullopt;
}

PrivateTempFile::Written writeInserted(const QByteArray &bytes, const QString &mimeType)
{
    return PastedFilesLocal::writeNamed(bytes, QStringLiteral("inserted_"), extensionFor(bytes, mimeType));
}

} // namespace PastedFiles
