#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

// The attachment cipher over files and byte arrays. Files stream in chunks,
// so a file of any size never sits in memory whole. The record holds the
// cipher's texts "key", "iv" and "sha256".
class SecretAttachments {
public:
    SecretAttachments() = delete;

    // Raises on any error; a partial destination is the caller's to delete.
    static QJsonObject encryptFile(const QString &plainPath, const QString &destination);
    // Decrypts through destination + ".part" and renames it into place only
    // after the SHA-256 matched; the ".part" file never survives an error.
    static void decryptFile(const QString &cipherPath, const QJsonObject &record, const QString &destination);
    static QByteArray encryptBytes(const QByteArray &plain, QJsonObject *record);
    static QByteArray decryptBytes(const QByteArray &cipher, const QJsonObject &record);
};
