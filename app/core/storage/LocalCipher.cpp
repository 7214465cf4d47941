/*
 * Seals and opens data as a header followed by segments, each one ciphertext with its tag behind
 * it. Every call derives a key from the data key and the header's salt, then goes through the
 * segments in order, giving each a nonce made from its index and whether it is the last. The
 * in-memory and file versions must agree on segment bounds and on that last flag, or one could not
 * open what the other sealed. Damaged input ends in LocalCipherException, while random source and
 * key derivation failures raise std::runtime_error.
 */
#include "core/storage/LocalCipher.h"

#include "core/storage/CipherAesGcm.h"
#include "core/storage/SealedFiles.h"
#include "core/storage/SealedHeader.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <QtCore/QFile>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

constexpr qsizetype kTag = SealedHeader::kTagSize;

quint32 segmentIndex(qsizetype index)
{
    // The index must survive the narrowing to 32 bits: a wrapped index would repeat an earlier
    // segment's nonce under the same key, which GCM does not tolerate.
    if (index > qsizetype(std::numeric_limits<quint32>::max()))
        throw std::length_error("sealed input has too many segments");
    return static_cast<quint32>(index);
}

} // namespace

// m_what is built from m_message, not from the moved-out parameter, so m_message has to stay
// declared first. Keeping the UTF-8 text as a member lets what() return a pointer that lives as
// long as the exception.
LocalCipherException::LocalCipherException(QString message)
    : m_message(std::move(message)), m_what(toString().toUtf8())
{
}

QString LocalCipherException::toString() const
{
    return QStringLiteral("LocalCipherException(") + m_message + QStringLiteral(")");
}

LocalCipher::LocalCipher(QByteArray dataKey) : m_key(std::move(dataKey))
{
    // The check reads m_key because dataKey has already been moved from.
    if (m_key.size() != kKeySize)
        throw std::invalid_argument("data key must be 32 bytes");
}

LocalCipher::~LocalCipher()
{
    OPENSSL_cleanse(m_key.data(), m_key.size());
}

QByteArray LocalCipher::newKey()
{
    return randomBytes(kKeySize);
}

QByteArray LocalCipher::randomBytes(int count)
{
    // A negative count is treated as 0 and gives an empty array without touching the random
    // source.
    QByteArray bytes(std::max(count, 0), '\0');
    if (!bytes.isEmpty() &&
        RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(bytes.size())) != 1)
        throw std::runtime_error("secure random source failed");
    return bytes;
}

QByteArray LocalCipher::keyLabel()
{
    // Fixed for ever: files sealed under one label open only under it.
    return QByteArrayLiteral("kestrano-seal-key");
}

QByteArray LocalCipher::fileKey(QByteArrayView salt) const
{
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX *ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    // The context holds its own reference to the KDF, so this one can go at once; freeing null
    // does nothing.
    EVP_KDF_free(kdf);
    if (!ctx)
        throw std::runtime_error("HKDF unavailable");
    QByteArray label = keyLabel();
    QByteArray saltBytes = salt.toByteArray();
    char digest[] = "SHA256";
    // The parameters only point at the key, salt, label and digest name, so those buffers must
    // outlive the derive call. A length of 0 for the digest lets OpenSSL measure the string
    // itself.
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char *>(m_key.constData()),
                                          size_t(m_key.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltBytes.data(), size_t(saltBytes.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, label.data(), size_t(label.size())),
        OSSL_PARAM_construct_end(),
    };
    QByteArray key(kKeySize, '\0');
    const int ok =
        EVP_KDF_derive(ctx, reinterpret_cast<unsigned char *>(key.data()), size_t(key.size()), params);
    EVP_KDF_CTX_free(ctx);
    if (ok != 1)
        throw std::runtime_error("HKDF failed");
    return key;
}

QByteArray LocalCipher::seal(QByteArrayView plaintext) const
{
    const SealedHeader header = SealedHeader::fresh();
    CipherAesGcm aes(fileKey(header.salt()));
    const qsizetype size = plaintext.size();
    const qsizetype step = header.segmentSize();
    // Rounds up, with at least one segment so that empty input still carries a tag. With a step of
    // 4, 0 bytes give 1 segment, 8 give 2 and 9 give 3, the last holding 1 byte.
    const qsizetype pieces = std::max<qsizetype>(1, (size + step - 1) / step);
    QByteArray out(SealedHeader::kSize + size + kTag * pieces, Qt::Uninitialized);
    std::copy_n(header.bytes().constData(), SealedHeader::kSize, out.data());
    char *target = out.data() + SealedHeader::kSize;
    for (qsizetype i = 0; i < pieces; ++i) {
        const qsizetype start = i * step;
        const qsizetype length = std::min(step, size - start);
        aes.seal(header.nonce(segmentIndex(i), i == pieces - 1), header.bytes(), plaintext.data() + start,
                 length, target);
        target += length + kTag;
    }
    return out;
}

QByteArray LocalCipher::open(QByteArrayView sealed) const
{
    // Works on a copy, so the caller's sealed bytes stay as they are.
    return openInPlace(sealed.toByteArray());
}

// Callers should move their array in: if another QByteArray still shares the buffer, data()
// detaches and copies the whole input first.
QByteArray LocalCipher::openInPlace(QByteArray sealed) const
{
    const SealedHeader header = SealedHeader::parse(sealed);
    CipherAesGcm aes(fileKey(header.salt()));
    const qsizetype stride = qsizetype(header.segmentSize()) + kTag;
    // Each segment opens where it lies and its plaintext moves down over the
    // header and the tags before it, so the input's own buffer becomes the
    // plaintext without a second one.
    char *bytes = sealed.data();
    qsizetype offset = SealedHeader::kSize;
    qsizetype plainSize = 0;
    for (qsizetype index = 0;; ++index) {
        const qsizetype remaining = sealed.size() - offset;
        const qsizetype length = std::min(stride, remaining);
        // The segment that reaches the end of the input is taken as the last. If the input was cut
        // at a segment boundary, the segment now at the end was sealed as not last, so its nonce
        // differs and authentication fails. Input that ends right after the header leaves length 0
        // and counts as truncated.
        const bool last = length == remaining;
        if (length < kTag)
            throw LocalCipherException(QStringLiteral("truncated"));
        if (!aes.open(header.nonce(segmentIndex(index), last), header.bytes(), bytes + offset, length,
                      bytes + offset))
            throw LocalCipherException(QStringLiteral("authentication failed"));
        // Source and target may overlap, hence memmove. The target ends before the next segment
        // starts, so sealed bytes still to be opened are not overwritten.
        std::memmove(bytes + plainSize, bytes + offset, length - kTag);
        plainSize += length - kTag;
        if (last)
            break;
        offset += length;
    }
    // Cuts off the stale bytes left behind the joined plaintext.
    sealed.truncate(plainSize);
    return sealed;
}

void LocalCipher::sealFile(const QString &source, const QString &destination) const
{
    QFile in(source);
    SealedFiles::openForReading(in);
    QFile out(destination);
    SealedFiles::openForWriting(out);
    const SealedHeader header = SealedHeader::fresh();
    CipherAesGcm aes(fileKey(header.salt()));
    SealedFiles::writeAll(out, header.bytes().constData(), SealedHeader::kSize);

    // The length is taken once: a file that grows meanwhile is sealed as it was.
    const qint64 total = in.size();
    const qsizetype step = header.segmentSize();
    QByteArray piece(step, Qt::Uninitialized);
    QByteArray segment(step + kTag, Qt::Uninitialized);
    qint64 done = 0;
    for (qsizetype index = 0;; ++index) {
        // An empty file gives wanted 0 and got 0, and done >= total makes that single empty
        // segment the last. A file of exactly two steps ends with its second segment, with no
        // empty third, just as seal() lays it out.
        const qsizetype wanted = qsizetype(std::min<qint64>(step, total - done));
        const qsizetype got = SealedFiles::readUpTo(in, piece.data(), wanted);
        done += got;
        // A file that shrank meanwhile ends where reading ends.
        const bool last = done >= total || got < wanted;
        aes.seal(header.nonce(segmentIndex(index), last), header.bytes(), piece.constData(), got,
                 segment.data());
        SealedFiles::writeAll(out, segment.constData(), got + kTag);
        if (last)
            break;
    }
    SealedFiles::syncAndClose(out);
}

void LocalCipher::openFile(const QString &source, const QString &destination) const
{
    // Both files are declared outside the try so that the handler can close them before it removes
    // the destination.
    QFile in(source);
    QFile out(destination);
    try {
        SealedFiles::openForReading(in);
        SealedFiles::openForWriting(out);
        const qint64 total = in.size();
        QByteArray headerBytes(SealedHeader::kSize, Qt::Uninitialized);
        headerBytes.truncate(SealedFiles::readUpTo(in, headerBytes.data(), SealedHeader::kSize));
        const SealedHeader header = SealedHeader::parse(headerBytes);
        CipherAesGcm aes(fileKey(header.salt()));
        const qsizetype stride = qsizetype(header.segmentSize()) + kTag;
        QByteArray segment(stride, Qt::Uninitialized);
        QByteArray piece(stride, Qt::Uninitialized);
        // total includes the header, so counting starts behind it: with the 31-byte header, a
        // 100-byte file leaves 69 bytes for segments.
        qint64 done = SealedHeader::kSize;
        for (qsizetype index = 0;; ++index) {
            const qsizetype wanted = qsizetype(std::min<qint64>(stride, total - done));
            const qsizetype got = SealedFiles::readUpTo(in, segment.data(), wanted);
            done += got;
            const bool last = done >= total || got < wanted;
            if (got < kTag)
                throw LocalCipherException(QStringLiteral("truncated"));
            if (!aes.open(header.nonce(segmentIndex(index), last), header.bytes(), segment.constData(), got,
                          piece.data()))
                throw LocalCipherException(QStringLiteral("authentication failed"));
            // Each segment is written once it has authenticated, so earlier plaintext is already
            // on disk if a later segment fails; the handler below removes it.
            SealedFiles::writeAll(out, piece.constData(), got - kTag);
            if (last)
                break;
        }
        // Plain output is a working copy, rebuilt from the sealed file at will.
        SealedFiles::flushAndClose(out);
    } catch (...) {
        in.close();
        out.close();
        // No partial plaintext stays behind.
        QFile::remove(destination);
        throw;
    }
}
