/*
 * Builds, checks and serves the fixed-size header in front of a sealed file. fresh makes one for
 * writing and parse rebuilds one from input, both with kSize bytes in m_bytes, which salt and
 * nonce rely on when they cut fields out by offset.
 */
#include "core/storage/SealedHeader.h"

#include "core/storage/LocalCipher.h"

#include <QtCore/QtEndian>

#include <cstring>

namespace {
constexpr char kMagic[] = "KSE1";
}

SealedHeader::SealedHeader(QByteArray bytes, quint32 segmentSize)
    : m_bytes(std::move(bytes))
    , m_segmentSize(segmentSize)
{
}

SealedHeader SealedHeader::fresh()
{
    QByteArray bytes(kSize, '\0');
    std::memcpy(bytes.data(), kMagic, 4);
    qToBigEndian<quint32>(kSegmentSize, bytes.data() + 4);
    // One draw of 23 bytes fills both fields, as the prefix starts where the salt ends (8 + 16 =
    // 24).
    const QByteArray random = LocalCipher::randomBytes(kSaltSize + kPrefixSize);
    std::memcpy(bytes.data() + kSaltOffset, random.constData(), random.size());
    return SealedHeader(bytes, kSegmentSize);
}

SealedHeader SealedHeader::parse(QByteArrayView input)
{
    // Length comes first, since the magic and size reads below need those bytes to exist.
    if (input.size() < kSize)
        throw LocalCipherException(QStringLiteral("too short"));
    if (std::memcmp(input.data(), kMagic, 4) != 0)
        throw LocalCipherException(QStringLiteral("not sealed"));
    const quint32 segmentSize = qFromBigEndian<quint32>(input.data() + 4);
    if (segmentSize < kMinSegmentSize || segmentSize > kMaxSegmentSize)
        throw LocalCipherException(QStringLiteral("bad segment size"));
    return SealedHeader(input.first(kSize).toByteArray(), segmentSize);
}

std::array<unsigned char, SealedHeader::kNonceSize> SealedHeader::nonce(quint32 index, bool last) const
{
    std::array<unsigned char, kNonceSize> nonce{};
    std::memcpy(nonce.data(), m_bytes.constData() + kPrefixOffset, kPrefixSize);
    // Index 2 as the last segment gives the prefix, 00 00 00 02, then 01: 7 + 4 + 1 = 12 bytes.
    qToBigEndian<quint32>(index, nonce.data() + kPrefixSize);
    nonce[11] = last ? 1 : 0;
    return nonce;
}
