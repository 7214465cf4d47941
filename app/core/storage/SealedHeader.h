#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

#include <array>
#include <cstdint>

// The 31-byte header of a sealed file: magic "KSE1", the segment size
// (32-bit big-endian), the 16-byte key salt and the 7-byte nonce prefix.
class SealedHeader {
public:
    static constexpr int kSize = 31;
    static constexpr int kSaltOffset = 8;
    static constexpr int kSaltSize = 16;
    static constexpr int kPrefixOffset = 24;
    static constexpr int kPrefixSize = 7;
    static constexpr quint32 kSegmentSize = 262144;
    static constexpr quint32 kMinSegmentSize = 1024;
    static constexpr quint32 kMaxSegmentSize = 4194304;
    static constexpr int kNonceSize = 12;
    static constexpr int kTagSize = 16;

    // A header for a new file: fresh random salt and nonce prefix.
    static SealedHeader fresh();
    // Checks the first bytes of a sealed input; raises LocalCipherException
    // ("too short", "not sealed", "bad segment size").
    static SealedHeader parse(QByteArrayView input);

    const QByteArray &bytes() const { return m_bytes; }
    quint32 segmentSize() const { return m_segmentSize; }
    QByteArrayView salt() const { return QByteArrayView(m_bytes).sliced(kSaltOffset, kSaltSize); }
    // The nonce of segment index: prefix, index big-endian, last flag.
    std::array<unsigned char, kNonceSize> nonce(quint32 index, bool last) const;

private:
    SealedHeader(QByteArray bytes, quint32 segmentSize);

    QByteArray m_bytes;
    quint32 m_segmentSize;
};
