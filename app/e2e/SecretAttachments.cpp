/*
 * Encrypts and decrypts attachments, either as files or as whole byte arrays, with the ciphers of
 * the kolm library. Both file methods open their output and hand it to streamThrough(), which
 * feeds the input chunk by chunk through the cipher object they captured. The cipher is finalized
 * once, after the last chunk: encryption gets its record from that call, decryption its verdict on
 * the data. Errors leave as exceptions.
 */
#include "e2e/SecretAttachments.h"

#include <api/kestrano_olm.h>

#include <QtCore/QFile>

#include <stdexcept>

namespace SecretAttachmentsFiles {
// 1 << 20 is 1,048,576 bytes, the size of both buffers and so the most one pass can read.
constexpr qint64 kAttachmentChunk = 1 << 20;

std::runtime_error attachmentFileError(const QFile &file)
{
    return std::runtime_error(
        QStringLiteral("%1: %2").arg(file.fileName(), file.errorString()).toStdString());
}

QJsonObject attachmentRecord(const kolm::EncryptedFileInfo &info)
{
    return QJsonObject{{QStringLiteral("key"), QString::fromStdString(info.key)},
                       {QStringLiteral("iv"), QString::fromStdString(info.iv)},
                       {QStringLiteral("sha256"), QString::fromStdString(info.sha256)}};
}

std::string recordText(const QJsonObject &record, const char *key)
{
    // A missing key or a value that is not a string comes back as an empty text, not as an error.
    return record.value(QLatin1String(key)).toString().toStdString();
}

// Streams source through transform into destination.
template <typename Transform>
void streamThrough(const QString &sourcePath, QFile &destination, Transform transform)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        throw attachmentFileError(source);
    QByteArray in(kAttachmentChunk, Qt::Uninitialized);
    QByteArray out(kAttachmentChunk, Qt::Uninitialized);
    // The buffers are reused on each pass, and only the n bytes just read are transformed and
    // written, so the output is as long as the input. A file of 2,500,000 bytes, read in full
    // chunks, gives 1,048,576, 1,048,576 and 402,848 bytes, then 0, which ends the loop. An empty
    // source never calls transform.
    for (;;) {
        const qint64 n = source.read(in.data(), kAttachmentChunk);
        if (n < 0)
            throw attachmentFileError(source);
        if (n == 0)
            break;
        transform(in.constData(), std::size_t(n), out.data());
        if (destination.write(out.constData(), n) != n)
            throw attachmentFileError(destination);
    }
}
} // namespace SecretAttachmentsFiles

using namespace SecretAttachmentsFiles;

QJsonObject SecretAttachments::encryptFile(const QString &plainPath, const QString &destination)
{
    QFile out(destination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw attachmentFileError(out);
    kolm::AttachmentEncryptor encryptor;
    streamThrough(plainPath, out,
                  [&](const char *in, std::size_t n, char *o) { encryptor.updateInto(in, n, o); });
    // Written bytes may still sit in QFile's buffer; flushing here turns a late write error, such
    // as a full disk, into an exception before the record is handed out.
    if (!out.flush())
        throw attachmentFileError(out);
    out.close();
    return attachmentRecord(encryptor.finalize());
}

void SecretAttachments::decryptFile(const QString &cipherPath, const QJsonObject &record,
                                    const QString &destination)
{
    const QString part = destination + QStringLiteral(".part");
    // Declared outside the try block so that the handler can still close it.
    QFile out(part);
    try {
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw attachmentFileError(out);
        kolm::AttachmentDecryptor decryptor(recordText(record, "key"), recordText(record, "iv"),
                                            recordText(record, "sha256"));
        streamThrough(cipherPath, out,
                      [&](const char *in, std::size_t n, char *o) { decryptor.updateInto(in, n, o); });
        if (!out.flush())
            throw attachmentFileError(out);
        out.close();
        // Must come before the old destination is removed: when this throws, the file already
        // there stays untouched.
        decryptor.finalize();
        // QFile::rename refuses to overwrite an existing file, so the old one has to go first.
        QFile::remove(destination);
        if (!QFile::rename(part, destination))
            throw std::runtime_error("cannot move the decrypted file into place");
    } catch (...) {
        // Closed before removal, because Windows does not delete a file that is still open.
        out.close();
        QFile::remove(part);
        throw;
    }
}

QByteArray SecretAttachments::encryptBytes(const QByteArray &plain, QJsonObject *record)
{
    const kolm::EncryptedAttachment sealed =
        kolm::encryptAttachment(std::string_view(plain.constData(), std::size_t(plain.size())));
    // The record carries the key, and a caller that passes null gets only the ciphertext.
    if (record)
        *record = attachmentRecord(sealed.info);
    return QByteArray::fromStdString(sealed.data);
}

QByteArray SecretAttachments::decryptBytes(const QByteArray &cipher, const QJsonObject &record)
{
    const kolm::EncryptedFileInfo info{recordText(record, "key"), recordText(record, "iv"),
                                       recordText(record, "sha256")};
    return QByteArray::fromStdString(
        kolm::decryptAttachment(std::string_view(cipher.constData(), std::size_t(cipher.size())), info));
}
