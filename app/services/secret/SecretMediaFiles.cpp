#include "services/secret/SecretMediaFiles.h"

#include "core/Async.h"
#include "core/storage/EncryptedStore.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QUuid>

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

SecretMediaFiles::SecretMediaFiles(QObject *parent) : QObject(parent)
{
}

SecretMediaFiles::~SecretMediaFiles()
{
    for (const QString &copy : std::as_const(m_copies))
        QFile::remove(copy);
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

QImage SecretMediaFiles::image(const QString &sealedPath)
{
    if (const auto found = m_images.constFind(sealedPath); found != m_images.constEnd())
        return *found;
    if (!sealedPath.isEmpty() && !m_failed.contains(sealedPath) && !m_loading.contains(sealedPath)) {
        m_loading.insert(sealedPath);
        runDetached(load(sealedPath), QStringLiteral("secret"), QStringLiteral("picture not read"));
    }
    return {};
}

QCoro::Task<> SecretMediaFiles::load(QString sealedPath)
{
    QPointer<SecretMediaFiles> self(this);
    const std::optional<QByteArray> bytes = co_await EncryptedStore::readBytes(sealedPath);
    if (!self)
        co_return;
    m_loading.remove(sealedPath);
    QImage image;
    if (bytes)
        image = QImage::fromData(*bytes);
    if (image.isNull()) {
        m_failed.insert(sealedPath);
        co_return;
    }
    m_images.insert(sealedPath, image);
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
