/*
 * Percent-encodes text byte by byte for request paths; segment() and queryComponent() share one
 * encoder and differ only in how a blank is written and in which input is refused.
 */
#include "core/net/ApiPath.h"

#include "core/net/ApiException.h"

#include <QtCore/QByteArray>

namespace {

bool unreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

QString encode(const QString &text, bool blankAsPlus)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (char c : utf8) {
        if (unreserved(c)) {
            out += QLatin1Char(c);
        } else if (blankAsPlus && c == ' ') {
            // Stays unambiguous because a literal "+" in the text is not unreserved and becomes
            // "%2B".
            out += QLatin1Char('+');
        } else {
            // Where char is signed, a byte above 0x7F would give a negative index into hex; "é" is
            // C3 A9 and becomes "%C3%A9".
            const auto b = static_cast<unsigned char>(c);
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0xF]);
        }
    }
    return out;
}

} // namespace

QString ApiPath::segment(const QString &id)
{
    // URLs treat "%2E" as ".", so a dot segment cannot be encoded away: it
    // would climb to another endpoint. No real id is "." or "..".
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        throw ApiException::ofCode(0, ApiException::kUnknownError);
    return encode(id, false);
}

QString ApiPath::queryComponent(const QString &value)
{
    return encode(value, true);
}

QString ApiPath::qs(const Query &entries)
{
    QString out;
    for (const auto &[name, value] : entries) {
        if (!value || value->isEmpty())
            continue;
        // Tests the output, not the entry's position, so "?" still comes first when leading
        // entries were skipped.
        out += out.isEmpty() ? QLatin1Char('?') : QLatin1Char('&');
        out += name + QLatin1Char('=') + queryComponent(*value);
    }
    return out;
}

QString ApiPath::chat(const QString &chatId)
{
    return QStringLiteral("/api/v1/chats/") + segment(chatId);
}
