// The sealed file reader, both ways the app opens a sealed file: in memory
// and streamed from disk to a plain copy. Arbitrary bytes must be refused
// with LocalCipherException, the same way both ways, and leave no plain
// copy behind. Inputs whose
// first byte is odd are sealed instead (padded to the lengths around whole
// segments that the second byte picks), then damaged as the rest says (cut,
// a byte changed or one added): every damaged file must be refused, never
// opened as a shorter or different whole, and an undamaged one opens to
// what was sealed.
#include "core/storage/LocalCipher.h"
#include "core/storage/SealedFileError.h"
#include "core/storage/SealedHeader.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

const LocalCipher &cipher()
{
    static const LocalCipher made(QByteArray(LocalCipher::kKeySize, '\x5a'));
    return made;
}

const QTemporaryDir &folder()
{
    static const QTemporaryDir made;
    return made;
}

// The plaintext, or none when the input was refused.
std::optional<QByteArray> openInMemory(const QByteArray &sealed)
{
    try {
        const QByteArray plain = cipher().open(sealed);
        require(cipher().openInPlace(sealed) == plain);
        return plain;
    } catch (const LocalCipherException &) {
        bool refused = false;
        try {
            (void)cipher().openInPlace(sealed);
        } catch (const LocalCipherException &) {
            refused = true;
        }
        require(refused);
        return std::nullopt;
    }
}

std::optional<QByteArray> openFromDisk(const QByteArray &sealed)
{
    const QString source = folder().filePath(QStringLiteral("sealed"));
    const QString plain = folder().filePath(QStringLiteral("plain"));
    QFile file(source);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(sealed) == sealed.size());
    file.close();
    try {
        cipher().openFile(source, plain);
    } catch (const LocalCipherException &) {
        require(!QFile::exists(plain));
        return std::nullopt;
    }
    QFile opened(plain);
    require(opened.open(QIODevice::ReadOnly));
    const QByteArray bytes = opened.readAll();
    opened.close();
    QFile::remove(plain);
    return bytes;
}

std::optional<QByteArray> openBothWays(const QByteArray &sealed)
{
    const std::optional<QByteArray> inMemory = openInMemory(sealed);
    require(openFromDisk(sealed) == inMemory);
    return inMemory;
}

char byteAt(const QByteArray &bytes, qsizetype at)
{
    return at < bytes.size() ? bytes[at] : '\0';
}

quint32 numberAt(const QByteArray &bytes, qsizetype at)
{
    quint32 value = 0;
    for (qsizetype i = at; i < at + 4 && i < bytes.size(); ++i)
        value = (value << 8) | quint8(bytes[i]);
    return value;
}

void sealAndDamage(const QByteArray &input)
{
    // Lengths around the segment size find the seams between segments; most
    // inputs stay short, so the run still tries many damages.
    constexpr qsizetype step = SealedHeader::kSegmentSize;
    const qsizetype lengths[] = {0, 0, 0, 0, 0, step - 1, step, step + 1, 2 * step};
    const qsizetype wanted = lengths[quint8(byteAt(input, 1)) % std::size(lengths)];
    QByteArray plain = input.mid(10);
    if (plain.size() < wanted)
        plain += QByteArray(wanted - plain.size(), plain.isEmpty() ? '\0' : plain.back());
    const QByteArray sealed = cipher().seal(plain);
    QByteArray damaged = sealed;
    const quint32 where = numberAt(input, 2) % quint32(sealed.size() + 1);
    switch (quint8(byteAt(input, 6)) % 4) {
    case 0:
        damaged.truncate(where);
        break;
    case 1:
        if (where < sealed.size())
            damaged[where] = char(damaged[where] ^ (byteAt(input, 7) | 1));
        break;
    case 2:
        damaged.insert(where, byteAt(input, 7));
        break;
    default:
        break;
    }
    const std::optional<QByteArray> opened = openBothWays(damaged);
    if (damaged == sealed)
        require(opened == plain);
    else
        require(!opened);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!input.isEmpty() && (quint8(input[0]) & 1))
        sealAndDamage(input);
    else
        // Mostly refused, but a file sealed by an earlier run (the fuzzer
        // learns whole ones from comparisons) opens: the two ways must agree.
        (void)openBothWays(input.mid(1));
    return 0;
}
