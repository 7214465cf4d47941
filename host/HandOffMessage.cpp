/*
 * Packs a hand-off into bytes and unpacks it again. Decoding takes the whole buffer from its first
 * byte and keeps nothing between calls, so after NeedMore the caller passes the same bytes again
 * with the new ones added. The output message is written only once the header, the length and the
 * payload have all passed.
 */
#include "HandOffMessage.h"

#include <QtCore/QStringDecoder>
#include <QtCore/QtEndian>

HandOffMessage::HandOffMessage(quint32 code, QByteArray payload) : m_code(code), m_payload(std::move(payload))
{
}

QByteArray HandOffMessage::encode() const
{
    QByteArray bytes(kHeaderSize, Qt::Uninitialized);
    qToBigEndian<quint32>(m_code, bytes.data());
    qToBigEndian<quint32>(quint32(m_payload.size()), bytes.data() + 4);
    bytes.append(m_payload);
    return bytes;
}

HandOffMessage::Decoded HandOffMessage::decode(const QByteArray &buffer, HandOffMessage *message,
                                               QString *error)
{
    if (buffer.size() < kHeaderSize)
        return Decoded::NeedMore;
    const quint32 code = qFromBigEndian<quint32>(buffer.constData());
    const quint32 length = qFromBigEndian<quint32>(buffer.constData() + 4);
    // Judged from the header alone, so a payload that is too long is refused without waiting for
    // it. Links and files may take 98301 bytes, shares 1048576; an unknown code gets the smaller
    // limit and is refused later by check().
    if (length > quint32(code == kShareCode ? kMaxSharePayload : kMaxPayload)) {
        *error = QStringLiteral("payload of %1 bytes is too long").arg(length);
        return Decoded::Malformed;
    }
    // With a length of 3 the total is 11: 10 bytes need more, 12 are malformed.
    const qsizetype total = kHeaderSize + qsizetype(length);
    if (buffer.size() < total)
        return Decoded::NeedMore;
    if (buffer.size() > total) {
        *error = QStringLiteral("unexpected bytes after the message");
        return Decoded::Malformed;
    }
    QByteArray payload = buffer.mid(kHeaderSize);
    if (const QString problem = check(code, payload); !problem.isEmpty()) {
        *error = problem;
        return Decoded::Malformed;
    }
    *message = HandOffMessage(code, std::move(payload));
    return Decoded::Complete;
}

QString HandOffMessage::check(quint32 code, const QByteArray &payload)
{
    if (code == kBringForwardCode)
        return payload.isEmpty() ? QString() : QStringLiteral("bring-forward with a payload");
    if (code != kLinkCode && code != kFileCode && code != kShareCode)
        return QStringLiteral("unknown code 0x%1").arg(code, 8, 16, QLatin1Char('0'));
    if (payload.isEmpty())
        return QStringLiteral("empty link, file or share");
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the result is stored in a QString, so this must stay before
    // hasError().
    const QString decoded = decoder.decode(payload);
    if (decoder.hasError())
        return QStringLiteral("payload is not UTF-8");
    return {};
}
