/*
 * Turns fingerprint bytes into 144 two-bit cells or four hex lines; missing bytes read as zero and
 * bytes past 32 are ignored.
 */
#include "features/secret/SecretFingerprint.h"

namespace SecretFingerprint {

QList<int> cells(const QByteArray &fingerprint)
{
    QList<int> values;
    values.reserve(144);
    for (int i = 0; i < 144; ++i) {
        // Cell 5 starts at bit 10, so it takes byte 1 shifted right by 4. Cell 128 wraps from bit
        // 256 to bit 0.
        const int bit = (2 * i) % 256;
        const int index = bit / 8;
        const auto byte = index < fingerprint.size() ? quint8(fingerprint.at(index)) : quint8(0);
        values.append((byte >> (6 - bit % 8)) & 3);
    }
    return values;
}

QStringList hexLines(const QByteArray &fingerprint)
{
    const QString hex = QString::fromLatin1(fingerprint.left(32).toHex()).leftJustified(64, QLatin1Char('0'));
    QStringList lines;
    for (int line = 0; line < 4; ++line) {
        QStringList groups;
        for (int group = 0; group < 4; ++group)
            groups.append(hex.mid(16 * line + 4 * group, 4));
        lines.append(groups.join(QLatin1Char(' ')));
    }
    return lines;
}

} // namespace SecretFingerprint
