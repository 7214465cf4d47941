// Feeds arbitrary bytes to the single-instance hand-off decoder as they would
// arrive over the socket, a piece at a time, and the share payload of a
// message it accepts to the share reader. The decoder must agree with itself
// on every prefix (more bytes never mend a malformed message, and a complete
// one was not complete earlier), and what it accepts must encode back to the
// same bytes.
#include "HandOffMessage.h"
#include "services/links/ShareIntake.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    HandOffMessage message;
    QString error;
    const HandOffMessage::Decoded whole = HandOffMessage::decode(bytes, &message, &error);
    // The socket hands bytes over in pieces of any size; a few cut points
    // stand for all of them.
    for (const qsizetype cut : {qsizetype(0), qsizetype(1), HandOffMessage::kHeaderSize - 1,
                                HandOffMessage::kHeaderSize, bytes.size() / 2, bytes.size() - 1}) {
        if (cut < 0 || cut >= bytes.size())
            continue;
        HandOffMessage early;
        QString earlyError;
        const HandOffMessage::Decoded part = HandOffMessage::decode(bytes.first(cut), &early, &earlyError);
        if (part == HandOffMessage::Decoded::Malformed)
            require(whole == HandOffMessage::Decoded::Malformed);
        if (whole == HandOffMessage::Decoded::Complete)
            require(part == HandOffMessage::Decoded::NeedMore);
    }
    if (whole == HandOffMessage::Decoded::Malformed)
        require(!error.isEmpty());
    if (whole != HandOffMessage::Decoded::Complete)
        return 0;
    require(message.encode() == bytes);
    require(message.text().toUtf8() == message.payload());
    if (message.code() == HandOffMessage::kShareCode) {
        // A file is taken by its full path, whatever folder the later start ran in.
        if (const std::optional<SharedContent> shared = ShareIntake::fromHandOff(message.text()))
            for (const QString &file : shared->files)
                require(QDir::isAbsolutePath(file));
    }
    return 0;
}
