/*
 * Draws 128 random bits, stamps the version and variant into them and writes them as grouped hex.
 */
#include "records/Uuid.h"

#include <QtCore/QRandomGenerator>

#include <array>

QString uuidV4()
{
    std::array<quint32, 4> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    std::array<quint8, 16> bytes;
    for (int i = 0; i < 16; ++i)
        bytes[i] = quint8(words[i / 4] >> (8 * (i % 4)));
    // The high half of byte 6 is the version: 0xAB becomes 0x4B.
    bytes[6] = quint8((bytes[6] & 0x0F) | 0x40);
    // The top two bits of byte 8 become 10: 0xFF becomes 0xBF.
    bytes[8] = quint8((bytes[8] & 0x3F) | 0x80);
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(bytes.data()), 16).toHex();
    const QString text = QString::fromLatin1(hex);
    return text.mid(0, 8) + u'-' + text.mid(8, 4) + u'-' + text.mid(12, 4) + u'-' + text.mid(16, 4) + u'-'
        + text.mid(20, 12);
}
