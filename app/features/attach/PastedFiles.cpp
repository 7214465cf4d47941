#include "features/attach/PastedFiles.h"

#include "core/Log.h"
#include "features/attach/AttachImages.h"

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QMimeData>
#include <QtCore/QMimeDatabase>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <stdexcept>

namespace PastedFiles {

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
    if (type.isDefault())
        type = types.mimeTypeForName(mimeType);
    QString extension = type.preferredSuffix();
    if (extension.isEmpty())
        extension = mimeType.mid(mimeType.lastIndexOf(QLatin1Char('/')) + 1);
    extension = PrivateTempFile::safeName(extension).remove(QLatin1Char('.')).remove(QLatin1Char(' '));
    return extension.isEmpty() ? QStringLiteral("bin") : extension.left(16);
}

namespace PastedFilesLocal {

PrivateTempFile::Written writeNamed(const QByteArray &bytes, const QString &stem, const QString &extension)
{
    const QString name =
        stem + QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('.') + extension;
    return PrivateTempFile::write(bytes, name, QStringLiteral("kestrano-paste"));
}

} // namespace PastedFilesLocal

using PastedFilesLocal::writeNamed;

std::optional<PrivateTempFile::Written> writeContent(const QMimeData *data)
{
    if (!data)
        return std::nullopt;
    try {
        // Encoded picture bytes first, in their own format.
        for (const QString &format : data->formats()) {
            if (!format.startsWith(QLatin1String("image/")))
                continue;
            const QByteArray bytes = data->data(format);
            if (bytes.isEmpty() || bytes.size() > AttachImages::kMaxReadBytes)
                continue;
            if (AttachImages::isDecodable(bytes))
                return writeNamed(bytes, QStringLiteral("pasted-"), extensionFor(bytes, format));
            return writeNamed(bytes, QStringLiteral("pasted-"), extensionFor(bytes, QString()));
        }
        if (data->hasImage()) {
            const QImage image = qvariant_cast<QImage>(data->imageData());
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (!image.isNull() && image.save(&buffer, "PNG"))
                return writeNamed(png, QStringLiteral("pasted-"), QStringLiteral("png"));
        }
    } catch (const std::exception &error) {
        logLine(QStringLiteral("attach"), QStringLiteral("pasted content not written"),
                QString::fromLocal8Bit(error.what()));
    }
    return std::nullopt;
}

PrivateTempFile::Written writeInserted(const QByteArray &bytes, const QString &mimeType)
{
    return writeNamed(bytes, QStringLiteral("inserted_"), extensionFor(bytes, mimeType));
}

} // namespace PastedFiles
