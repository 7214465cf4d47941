/*
 * Feeds bytes into one OpenSSL SHA-256 context that the constructor sets up and hex finalizes.
 * addFile streams a file through add in blocks, so files and loose pieces can go into the same
 * digest, in call order. OpenSSL failures throw, while a file that cannot be opened or read is
 * reported by the return value.
 */
#include "services/media/ContentDigest.h"

#include <QtCore/QFile>

#include <openssl/evp.h>

#include <stdexcept>

namespace {

constexpr qint64 kFileBlock = 1 << 20;

} // namespace

ContentDigest::ContentDigest() : m_context(EVP_MD_CTX_new(), EVP_MD_CTX_free)
{
    if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 unavailable");
}

ContentDigest::~ContentDigest() = default;

void ContentDigest::add(QByteArrayView bytes)
{
    if (!bytes.isEmpty() && EVP_DigestUpdate(m_context.get(), bytes.data(), size_t(bytes.size())) != 1)
        throw std::runtime_error("SHA-256 failed");
}

bool ContentDigest::addFile(const QString &path, qint64 length)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray block(int(kFileBlock), Qt::Uninitialized);
    // A negative length takes the file's size at this moment; a length of 0 reads nothing and
    // succeeds. For 2.5 MiB the reads ask for 1, 1 and 0.5 MiB.
    for (qint64 left = length < 0 ? file.size() : length; left > 0;) {
        const qint64 got = file.read(block.data(), std::min(left, kFileBlock));
        // Blocks read before the failure are already in the digest.
        if (got <= 0)
            return false;
        add(QByteArrayView(block.constData(), got));
        left -= got;
    }
    return true;
}

QString ContentDigest::hex()
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(m_context.get(), out, &size) != 1)
        throw std::runtime_error("SHA-256 failed");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), int(size)).toHex());
}

std::optional<QString> ContentDigest::ofFile(const QString &path)
{
    ContentDigest digest;
    if (!digest.addFile(path))
        return std::nullopt;
    return digest.hex();
}
