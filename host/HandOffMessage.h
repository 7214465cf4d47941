#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

// A four-character code as a 32-bit value, the first character the most
// significant byte.
constexpr quint32 handOffCode(const char (&code)[5])
{
    return (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16) |
           (quint32(quint8(code[2])) << 8) | quint32(quint8(code[3]));
}

// One message from a later start to the running instance over the local
// socket: an 8-byte header (the 32-bit code, then the payload length, both
// big-endian) followed by the payload. Codes: `KSLK` a link and `KSVD` a file,
// each with its UTF-8 bytes; `KSSH` content to share, as UTF-8 JSON
// {"cwd": the later start's folder, "args": what followed "--share"}; the
// bring-forward code with no payload.
class HandOffMessage {
public:
    static constexpr quint32 kLinkCode = handOffCode("KSLK");
    static constexpr quint32 kFileCode = handOffCode("KSVD");
    static constexpr quint32 kShareCode = handOffCode("KSSH");
    // The number of the bring-forward window message the desktop build used
    // (WM_APP + 2), kept so both kinds of hand-off share one numbering.
    static constexpr quint32 kBringForwardCode = 0x8002;
    static constexpr qsizetype kHeaderSize = 8;
    // A link or path is at most 32767 UTF-16 units, so at most three times
    // that in UTF-8; anything longer is not from a start of ours.
    static constexpr qsizetype kMaxPayload = 3 * 32767;
    // A share names many files at once.
    static constexpr qsizetype kMaxSharePayload = 1024 * 1024;

    enum class Decoded { NeedMore, Complete, Malformed };

    HandOffMessage() = default;
    HandOffMessage(quint32 code, QByteArray payload);

    quint32 code() const { return m_code; }
    const QByteArray &payload() const { return m_payload; }
    // The payload as text (valid UTF-8 for every message decode() accepts).
    QString text() const { return QString::fromUtf8(m_payload); }

    QByteArray encode() const;

    // Reads one message from the bytes received so far. Malformed: an unknown
    // code, a payload too long or present where none belongs, an empty link
    // or file, bytes that are not UTF-8, or bytes after the message; *error
    // then says which.
    static Decoded decode(const QByteArray &buffer, HandOffMessage *message, QString *error);

private:
    static QString check(quint32 code, const QByteArray &payload);

    quint32 m_code = kBringForwardCode;
    QByteArray m_payload;
};
