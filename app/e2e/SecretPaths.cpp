/*
 * Joins ids and file names into the paths of secret-chat files. Each id is checked before it is
 * joined, and a bad one throws, so a caller gets a whole path or none. EncryptedStore supplies the
 * base folders, while mediaPath() and directPath() take the media root as the caller passes it.
 */
#include "e2e/SecretPaths.h"

#include "core/storage/EncryptedStore.h"
#include "core/storage/PathSafety.h"

#include <stdexcept>

void SecretPaths::requireSafeUserId(const QString &userId)
{
    if (!isSafePathComponent(userId))
        throw std::invalid_argument("unsafe user id for a path");
}

QString SecretPaths::mediaRootFor(const QString &userId)
{
    requireSafeUserId(userId);
    return EncryptedStore::directoryFor() + QStringLiteral("/secret-media/") + userId;
}

QString SecretPaths::keptExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    const QString extension = fileName.mid(dot + 1);
    // Too long an extension is dropped whole, not cut: "a.jpeg" keeps ".jpeg", "a.tar.gz" keeps
    // ".gz", and "a." keeps nothing.
    if (extension.isEmpty() || extension.size() > 7)
        return {};
    for (QChar c : extension) {
        if (!isAsciiAlnum(c))
            return {};
    }
    return QLatin1Char('.') + extension;
}

QString SecretPaths::mediaPath(const QString &mediaRoot, const QString &chatId, const QString &baseName,
                               const QString &fileName)
{
    requirePathSafe(chatId, "chat id");
    requirePathSafe(baseName, "message id");
    // Chat "c1", base name "m1" and file "a.jpg" give "c1/m1.jpg.kse" under the root; with no kept
    // extension it is "c1/m1.kse".
    return mediaRoot + QLatin1Char('/') + chatId + QLatin1Char('/') + baseName + keptExtension(fileName) +
           QStringLiteral(".kse");
}

QString SecretPaths::directPath(const QString &mediaRoot, const QString &chatId, const QString &messageId)
{
    requirePathSafe(chatId, "chat id");
    requirePathSafe(messageId, "message id");
    return mediaRoot + QLatin1Char('/') + chatId + QLatin1Char('/') + messageId +
           QStringLiteral("_direct.enc");
}

QString SecretPaths::tempPath(const QString &messageId, const QString &suffix)
{
    requirePathSafe(messageId, "message id");
    return EncryptedStore::plainDirectoryFor() + QLatin1Char('/') + messageId + suffix;
}
