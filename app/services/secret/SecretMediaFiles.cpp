#include "services/secret/SecretMediaFiles.h"

#include "core/Async.h"
#include "core/storage/EncryptedStore.h"
#include "services/media/CachedImage.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QUuid>

#include <algorithm>

namespace {

// A file-name extension kept in a path: "." and 1 to 7 ASCII letters or digits.
QString safeSecretExtension(const QString &name)
{
    static const QRegularExpression kExtension(QStringLiteral("\\.[A-Za-z0-9]{1,7}$"));
    const QRegularExpressionMatch match = kExtension.match(name);
    return match.hasMatch() ? match.captured(0) : QString();
}

bool safeSecretId(const QString &id)
{
    static const QRegularExpression kId(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return kId.match(id).hasMatch();
}

} // namespace

namespace {

constexpr qsizetype kCachedPictureBytes = 32 * 1024 * 1024;
// What sealing adds to a file of the largest picture, at most.
constexpr qint64 kSealedAllowance = CachedImage::kMaxBytes / 16 + 64 * 1024;

QString pictureKey(const QString &sealedPath, int pixelWidth)
{
    return sealedPath + QLatin1Char('@') + QString::number(pixelWidth);
}

} // namespace

SecretMediaFiles::SecretMediaFiles(QObject *parent) : QObject(parent), m_images(kCachedPictureBytes)
{
}

SecretMediaFiles::~SecretMediaFiles()
{
    for (const QString &copy : std::as_const(m_copies))
        QFile::remove(copy);
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

QImage SecretMediaFiles::image(const QString &sealedPath, int pixelWidth)
{
    const QString key = pictureKey(sealedPath, pixelWidth);
    if (const QImage *found = m_images.object(key))
        return *found;
    if (!sealedPath.isEmpty() && !m_failed.contains(sealedPath) && !m_failed.contains(key) &&
        !m_loading.contains(key)) {
        m_loading.insert(key);
        runDetached(load(sealedPath, pixelWidth), QStringLiteral("secret"),
                    QStringLiteral("picture not read"));
    }
    return {};
}

QCoro::Task<> SecretMediaFiles::load(QString sealedPath, int pixelWidth)
{
    QPointer<SecretMediaFiles> self(this);
    QImage image;
    // A file larger than any picture is not even read.
    if (QFileInfo(sealedPath).size() <= CachedImage::kMaxBytes + kSealedAllowance) {
        const std::optional<QByteArray> bytes = co_await EncryptedStore::readBytes(sealedPath);
        if (self && bytes)
            image = co_await CachedImage::decoded(*bytes, pixelWidth);
    }
    if (!self)
        co_return;
    m_loading.remove(pictureKey(sealedPath, pixelWidth));
    // Views repaint either way: a picture that cannot be shown gets its
    // stand-in at once.
    if (image.isNull()) {
        m_failed.insert(sealedPath);
    } else if (image.sizeInBytes() > kCachedPictureBytes) {
        // Larger than the whole cache, it would push out every other picture:
        // at that width it is neither kept nor read again.
        m_failed.insert(pictureKey(sealedPath, pixelWidth));
    } else {
        const qsizetype cost = image.sizeInBytes();
        m_images.insert(pictureKey(sealedPath, pixelWidth), new QImage(std::move(image)), cost);
    }
    emit imageReady();
}

QCoro::Task<std::optional<QString>> SecretMediaFiles::plainCopy(QString sealedPath, QString messageId,
                                                                QString name)
{
    if (sealedPath.isEmpty() || !safeSecretId(messageId))
        co_return std::nullopt;
    if (m_folder.isEmpty()) {
        const QString folder = EncryptedStore::plainDirectoryFor() + QStringLiteral("/secret-") +
                               QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (!QDir().mkpath(folder))
            co_return std::nullopt;
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_folder = folder;
    }
    // A new name for every use, so two uses of one file never share a copy.
    const QString plain = m_folder + QLatin1Char('/') + messageId + QLatin1Char('-') +
                          QString::number(m_copies.size()) + safeSecretExtension(name);
    QPointer<SecretMediaFiles> self(this);
    const bool opened = co_await EncryptedStore::openFile(sealedPath, plain);
    if (!self) {
        QFile::remove(plain);
        co_return std::nullopt;
    }
    if (!opened) {
        QFile::remove(plain);
        co_return std::nullopt;
    }
    m_copies.append(plain);
    co_return plain;
}

void SecretMediaFiles::discard(const QString &plainPath)
{
    if (m_copies.removeOne(plainPath))
        QFile::remove(plainPath);
}
